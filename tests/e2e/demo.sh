#!/usr/bin/env bash
# The demo: makes a self-extractor of samples/demo, shows its configuration, tests it with
# unzip, and runs it under Wine (on a private Xvfb display when there is no DISPLAY).
#
# Which stub: the 32-bit one (sfxstub.exe, under wine) where the machine runs 32-bit programs,
# else the 64-bit one (sfxstub64.exe, under wine64); see tools/machine_kind.sh.
# Environment: TORVEX_BIN_DIR (default build/bin) holds sfxbuild and the stubs;
# DEMO_STUB=x86 or x64 picks the stub (x86 on a machine without 32-bit support runs under QEMU
# user-mode emulation: a few minutes); DEMO_WINE_SECONDS is how long the self-extractor may run
# (default 20, 300 under emulation).
# Exits non-zero on any failure; every process it starts is ended by its id when it ends.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
bin=${TORVEX_BIN_DIR:-$root/build/bin}
sfxbuild=$bin/sfxbuild
samples=$root/samples/demo

say() { printf 'demo: %s\n' "$*"; }
# The tail of a log that a failure points to, so that nobody has to go looking for it.
show_log() { [ -s "$1" ] && { printf 'demo: last lines of %s:\n' "$1" >&2; tail -n 25 "$1" | sed 's/^/  /' >&2; }; return 0; }
fail() { printf 'demo: FAILED: %s\n' "$*" >&2; exit 1; }

kind=$(sh "$root/tools/machine_kind.sh" --kind)
arch=${DEMO_STUB:-$([ "$kind" = native32 ] && echo x86 || echo x64)}
emulated=""
case $arch in
  x86)
    stub=$bin/sfxstub.exe
    unset TORVEX_NO_I386
    if [ "$(TORVEX_MACHINE= sh "$root/tools/machine_kind.sh" --kind)" = no32 ]; then
      # A 64-bit prefix, as on 64-bit Windows: Wine's own programs run at full speed and only
      # the stub and the prefix's 32-bit half go through the emulation.
      emulated=1
      loader=$(command -v wine64 || echo /usr/lib/wine/wine64)
      export WINEARCH=win64
    else
      loader=wine
      export WINEARCH=win32
    fi ;;
  x64)
    stub=$bin/sfxstub64.exe
    loader=$(command -v wine64 || echo /usr/lib/wine/wine64)
    export WINEARCH=win64
    # Where i386 programs run only under emulation, the prefix's optional 32-bit half is refused.
    export TORVEX_NO_I386=1 ;;
  *) fail "DEMO_STUB is x86 or x64, not '$arch'" ;;
esac
wine_seconds=${DEMO_WINE_SECONDS:-$([ -n "$emulated" ] && echo 300 || echo 20)}
if [ -n "$emulated" ]; then
  say "stub: $(basename "$stub") (32-bit) under wine, through QEMU user-mode emulation; this takes a few minutes"
else
  say "stub: $(basename "$stub") ($arch) under $(basename "$loader")"
fi

for tool in unzip "$loader" wineserver timeout diff; do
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

say "preparing a fresh Wine prefix ($WINEARCH)${emulated:+; its 32-bit half under emulation takes several minutes}"
if ! timeout "$([ -n "$emulated" ] && echo 900 || echo 300)" "$loader" wineboot --init >"$work/wineboot.log" 2>&1; then
  show_log "$work/wineboot.log"
  fail "wineboot (the end of its log is above)"
fi

# Automatic mode unpacks into the folder named behind -auto and closes by itself. The folder
# is not created beforehand: its existence afterwards is what shows that the unzip ran.
out=$work/unpacked
win_out="Z:${out//\//\\}"
say "running: $(basename "$loader") demo.exe -auto $win_out (for at most $wine_seconds s)"
timeout "$wine_seconds" "$loader" "$image" -auto "$win_out" >"$work/wine.log" 2>&1 &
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
  show_log "$work/wine.log"
  case $status in
    124) fail "the self-extractor was still running after $wine_seconds s and unpacked nothing" ;;
    *) fail "the self-extractor ended (status $status) without unpacking anything" ;;
  esac
fi
say "done"
