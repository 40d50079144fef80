#!/usr/bin/env bash
# sonorell-bench watches a folder while its wall clock is stepped an hour back, then an hour
# forward (a preload of the test's own shifts only the wall clock, a second after the start):
# each run ends on time, with exit code 0, and prints the finished job's line of the file
# that waited in its input.
# Usage: bench-wall-clock-step.sh <path of sonorell-bench> <path of the wall-clock preload>
set -euo pipefail
bench="$1"
preload="$2"
watch_seconds=10
# The run's own time plus the start, the last job's end and a loaded machine's slowness.
limit_seconds=$((watch_seconds + 40))

work="$(mktemp -d "${TMPDIR:-/tmp}/sonorell-clock-test.XXXXXX")"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

for step in -3600 3600; do
    rm -rf "$work/in" "$work/out" "$work/home"
    mkdir -p "$work/in" "$work/out" "$work/home"
    sox -n -r 48000 -b 24 -c 2 "$work/in/take.wav" synth 2 sine 997 gain -20
    started="$(date +%s%N)"   # this shell's clock is not shifted
    status=0
    env HOME="$work/home" TMPDIR="$work/home" LD_PRELOAD="$preload" \
        SONORELL_TEST_WALL_CLOCK_STEP_SECONDS="$step" SONORELL_TEST_WALL_CLOCK_STEP_AFTER_MS=1000 \
        timeout --signal=KILL "$limit_seconds" "$bench" --mode scan --watch "$work/in" "$work/out" \
        --seconds "$watch_seconds" >"$work/stdout" 2>"$work/stderr" || status=$?
    elapsed=$((($(date +%s%N) - started) / 1000000000))
    [[ "$status" != 137 ]] || fail "step $step s: still running after $limit_seconds s (of $watch_seconds s asked for)"
    [[ "$status" == 0 ]] || fail "step $step s: exit code $status: $(cat "$work/stderr")"
    grep -q '^{.*take\.wav' "$work/stdout" || fail "step $step s: no job line of take.wav: $(cat "$work/stdout" "$work/stderr")"
    grep '^{.*take\.wav' "$work/stdout" | grep -q '"error": null' || fail "step $step s: the job failed: $(cat "$work/stdout")"
    echo "step $step s: ended after $elapsed s with the job's line"
done
echo "wall clock steps: all checks passed"
