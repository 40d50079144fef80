#!/usr/bin/env bash
# Memory and time per job of sonorell-bench over thousands of real takes (0.5-3 s at 22.05,
# 32, 44.1 and 48 kHz, mono and stereo, WAV, FLAC and MP3; the third take an hour long), three
# workers: "Scan" batches of 1,000, 4,000, 16,000 and 48,000 takes, a "Scan & Normalize" batch
# of 16,000, then a watch input into which 8,000 takes are moved at once. Prints one line per
# run: the time and CPU time per job (the batch's whole command, import included), the peak
# RSS (as /usr/bin/time -v gives it) and the RSS after the import (when the first job's line
# came); for the watch input the times until half and all of the takes have left it.
# usage: bench/sonorell-bench/many-takes.sh [SONORELL_BENCH]   (needs sox, lame and python3)
# TAKES=DIR makes the takes there once (about 300 MB) and keeps them for the next run; COUNTS,
# NORMALIZE_COUNTS and WATCH_TAKES set the sizes ("" skips them). TRICKLE_SECONDS=3600 with
# WATCH_TAKES=32000 measures the watch run's memory over a flood and an hour's trickle after it.
set -euo pipefail
bench="$(realpath "${1:-build/bench/sonorell-bench/sonorell-bench}")"
here="$(dirname "$(realpath "$0")")"
work="$(mktemp -d)"
takes="${TAKES:-$work/takes}"
trap 'rm -rf "$work"' EXIT
mkdir -p "$takes"
python3 "$here/takes.py" pool "$takes"

batch() {
    local mode="$1" n="$2"
    python3 "$here/takes.py" batch "$takes" "$n" "$work/batch"
    python3 "$here/takes.py" run "$work/lines.jsonl" "$bench" --mode "$mode" --workers 3 --output "$work/out" "$work/batch" |
        python3 -c 'import json, sys
n, mode = int(sys.argv[1]), sys.argv[2]
r = json.load(sys.stdin)
print("%-9s %6d takes: %d jobs, %.1f s, %.3f ms per job, %.3f ms CPU per job, peak RSS %.0f MB, after the import %.0f MB"
      % (mode, n, r["jobs"], r["wallSeconds"], r["wallSeconds"] * 1000 / n, r["cpuSeconds"] * 1000 / n,
         r["peakRssMb"], r["rssAfterImportMb"] or 0))' "$n" "$mode"
    rm -rf "$work/batch" "$work/out"
}

for n in ${COUNTS-1000 4000 16000 48000}; do batch scan "$n"; done
for n in ${NORMALIZE_COUNTS-16000}; do batch normalize "$n"; done
for n in ${WATCH_TAKES-8000}; do
    python3 "$here/takes.py" watch "$takes" "$bench" "$n" "${TRICKLE_SECONDS:-0}" |
        python3 -c 'import json, sys
r = json.load(sys.stdin)
print("watch %d takes: half left the input in %s s, all in %s s, %d left; RSS after 1,000 takes %s MB, after all %s MB%s"
      % (r["takes"], r.get("halfSeconds"), r.get("allSeconds"), r["left"], r.get("rssAfter1000Mb"), r.get("rssAfterFloodMb"),
         ", after %d more in %s s of trickle %s MB" % (r["trickleTakes"], sys.argv[1], r["rssAfterTrickleMb"]) if "trickleTakes" in r else ""))' "${TRICKLE_SECONDS:-0}"
done
