#!/bin/sh
# Runs one fuzz target for a bounded time: run_fuzzer.sh BINARY SECONDS WORKDIR [SEEDSCRIPT] [CORPUS]
# TORVEX_FUZZ_SECONDS in the environment overrides SECONDS. A crash, a sanitizer report or a
# failed check in the target makes the run (and the test) fail; the input is kept in WORKDIR.
set -e
binary=$1
seconds=${TORVEX_FUZZ_SECONDS:-$2}
work=$3
seed_script=$4
committed=$5

mkdir -p "$work/corpus" "$work/seeds" "$work/artifacts"
dirs="$work/corpus"
if [ -n "$seed_script" ]; then
  rm -rf "$work/seeds" && mkdir -p "$work/seeds"
  python3 "$seed_script" "$work/seeds"
  dirs="$dirs $work/seeds"
fi
if [ -n "$committed" ]; then
  dirs="$dirs $committed"
fi
echo "fuzzing $(basename "$binary") for $seconds s"
# shellcheck disable=SC2086
exec "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$work/artifacts/" $dirs
