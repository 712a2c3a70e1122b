#!/usr/bin/env bash
# The demo: makes a self-extractor of samples/demo, shows its configuration, tests it with
# unzip, and runs it under Wine (on a private Xvfb display when there is no DISPLAY).
#
# Environment: TORVEX_BIN_DIR (default build/bin) holds sfxbuild and sfxstub.exe;
# DEMO_WINE_SECONDS (default 20) is how long the self-extractor may run.
# Exits non-zero on any failure; every process it starts is ended by its id when it ends.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
bin=${TORVEX_BIN_DIR:-$root/build/bin}
sfxbuild=$bin/sfxbuild
stub=$bin/sfxstub.exe
samples=$root/samples/demo
wine_seconds=${DEMO_WINE_SECONDS:-20}

say() { printf 'demo: %s\n' "$*"; }
fail() { printf 'demo: FAILED: %s\n' "$*" >&2; exit 1; }

for tool in unzip wine wineserver timeout diff; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (run tools/setup.sh)"
done
[ -x "$sfxbuild" ] || fail "$sfxbuild is missing (run make build)"
[ -f "$stub" ] || fail "$stub is missing (run make build)"

work=$(mktemp -d "${TMPDIR:-/tmp}/torvex-demo.XXXXXX")
xvfb_pid=""
export WINEPREFIX=$work/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="

cleanup() {
  # Only what this script started: the Wine processes of its own prefix and its own Xvfb.
  if [ -d "$WINEPREFIX" ]; then wineserver -k >/dev/null 2>&1 || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# 1. Build the self-extractor from the sample folder's contents. It stays in build/demo, so
# that the same file can be run by hand afterwards.
mkdir -p "$root/build/demo"
image=$root/build/demo/demo.exe
say "building $image from samples/demo"
"$sfxbuild" create "$image" "$samples/" --stub "$stub" \
  --caption "Torvex demo" --info "A demonstration self-extractor made from samples/demo." \
  || fail "sfxbuild create"

# 2. What is in it, and whether the checks the stub makes at start-up hold.
"$sfxbuild" info "$image" || fail "sfxbuild info"
"$sfxbuild" verify "$image" || fail "sfxbuild verify"

# 3. A standard zip tool reads it as a ZIP archive.
unzip -t "$image" || fail "unzip -t"

# 4. Wine, on a display of our own when there is none.
start_xvfb() {
  command -v Xvfb >/dev/null || fail "Xvfb is not installed and there is no DISPLAY"
  local n
  for n in $(seq 87 140); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
    Xvfb ":$n" -nolisten tcp -screen 0 1024x768x24 >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 50); do
      [ -e "/tmp/.X11-unix/X$n" ] && { export DISPLAY=":$n"; say "Xvfb on display :$n"; return; }
      kill -0 "$xvfb_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
  done
  fail "no free display for Xvfb"
}
[ -n "${DISPLAY:-}" ] || start_xvfb

say "preparing a fresh Wine prefix"
timeout 300 wineboot --init >"$work/wineboot.log" 2>&1 || fail "wineboot (see its log above)"

# Automatic mode unpacks into the folder named behind -auto and closes by itself. The folder
# is not created beforehand: its existence afterwards is what shows that the unzip ran.
out=$work/unpacked
win_out="Z:${out//\//\\}"
say "running: wine demo.exe -auto $win_out (for at most $wine_seconds s)"
timeout "$wine_seconds" wine "$image" -auto "$win_out" >"$work/wine.log" 2>&1 &
wine_pid=$!
window=""
while kill -0 "$wine_pid" 2>/dev/null; do
  # The title of the first window of ours, when xdotool is there to find it.
  if [ -z "$window" ] && command -v xdotool >/dev/null; then
    window=$(xdotool search --name 'Torvex' getwindowname %@ 2>/dev/null | head -n 1) || true
    [ -n "$window" ] && say "the self-extractor shows the window '$window'"
  fi
  sleep 0.5
done
status=0
wait "$wine_pid" || status=$?

if [ -d "$out" ]; then
  # The self-extractor unpacked: the result must equal the sample folder, byte for byte.
  diff -r "$samples" "$out" || fail "the unpacked folder differs from samples/demo"
  [ "$status" -eq 0 ] || fail "the self-extractor unpacked but did not close by itself (status $status)"
  say "the unpacked folder equals samples/demo ($(find "$out" -type f | wc -l) files)"
else
  cat "$work/wine.log" >&2
  case $status in
    124) fail "the self-extractor was still running after $wine_seconds s and unpacked nothing" ;;
    *) fail "the self-extractor ended (status $status) without unpacking anything" ;;
  esac
fi
say "done"
