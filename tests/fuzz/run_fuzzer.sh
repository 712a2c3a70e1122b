#!/bin/sh
# Runs one fuzz target for a bounded time: run_fuzzer.sh BINARY SECONDS WORKDIR [SEEDSCRIPT] [CORPUS]
# TORVEX_FUZZ_SECONDS in the environment overrides SECONDS. A crash, a sanitizer report or a
# failed check in the target makes the run (and the test) fail; the input is kept in WORKDIR.
#
# With TORVEX_FUZZ_CORPUS set (make fuzz sets it), the working corpus is
# $TORVEX_FUZZ_CORPUS/<name> instead of WORKDIR/corpus, so it lives outside the repository and
# grows from run to run; after a clean run it is merged down (libFuzzer's -merge=1) to the
# inputs that keep its coverage, and the run's figures are added to
# $TORVEX_FUZZ_CORPUS/campaign.log (date, target, seconds, executions).
set -e
binary=$1
seconds=${TORVEX_FUZZ_SECONDS:-$2}
work=$3
seed_script=$4
committed=$5
name=$(basename "$work")

corpus="$work/corpus"
if [ -n "$TORVEX_FUZZ_CORPUS" ]; then
  corpus="$TORVEX_FUZZ_CORPUS/$name"
fi
mkdir -p "$corpus" "$work/seeds" "$work/artifacts"
dirs="$corpus"
if [ -n "$seed_script" ]; then
  rm -rf "$work/seeds" && mkdir -p "$work/seeds"
  python3 "$seed_script" "$work/seeds"
  dirs="$dirs $work/seeds"
fi
if [ -n "$committed" ]; then
  dirs="$dirs $committed"
fi
echo "fuzzing $(basename "$binary") for $seconds s, corpus $corpus"
log="$work/last-run.log"
status=0
# shellcheck disable=SC2086
# One input may be many runs (the extraction fuzzer runs a spanned set once per cut): under
# sanitizers on a loaded machine that takes seconds, so only a minute counts as a hang.
"$binary" -max_total_time="$seconds" -timeout=60 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$work/artifacts/" $dirs >"$log" 2>&1 || status=$?
cat "$log"
if [ "$status" -ne 0 ]; then
  # The reason again at the end, where a shortened log still shows it.
  echo "$name failed (exit $status):"
  grep -E 'ERROR|SUMMARY|^fuzz_|Test unit written|timeout|deadly|==[0-9]+==' "$log" | tail -n 20
fi
if [ "$status" -ne 0 ] || [ -z "$TORVEX_FUZZ_CORPUS" ]; then
  exit "$status"
fi

executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
echo "$(date -u +%Y-%m-%dT%H:%M:%SZ) $name $seconds ${executions:-0}" >>"$TORVEX_FUZZ_CORPUS/campaign.log"
merged="$corpus.merging"
rm -rf "$merged" && mkdir -p "$merged"
# shellcheck disable=SC2086
if "$binary" -merge=1 -timeout=60 -rss_limit_mb=2048 "$merged" $dirs >"$work/merge.log" 2>&1; then
  rm -rf "$corpus" && mv "$merged" "$corpus"
  echo "merged corpus: $(ls "$corpus" | wc -l) inputs"
else
  rm -rf "$merged"
  echo "merging the corpus failed (see $work/merge.log); the corpus is kept as it was"
fi
