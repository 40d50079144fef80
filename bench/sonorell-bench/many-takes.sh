#!/usr/bin/env bash
# Time per job of sonorell-bench with thousands of tiny takes (0.1 s mono, 8 kHz), three
# workers, "Scan" mode: batches of 1,000, 8,000 and 32,000 takes, then a watch input into
# which 8,000 takes are dropped at once. Prints one line per run.
# usage: bench/sonorell-bench/many-takes.sh [SONORELL_BENCH]   (needs sox and python3)
set -euo pipefail
bench="$(realpath "${1:-build/bench/sonorell-bench/sonorell-bench}")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

sox -n -r 8000 -b 16 -c 1 "$work/take.wav" synth 0.1 sine 440 vol 0.5

# Copies of the one take, as many as asked: hard links for a batch (no bytes written), real
# copies for the watch input (deleting one link of a file changes the others, which the watch
# folder then takes for files being written). One process, not one per file.
makeTakes() {
    python3 -c 'import os, shutil, sys
os.makedirs(sys.argv[3], exist_ok=True)
make = os.link if sys.argv[4] == "link" else shutil.copyfile
for i in range(int(sys.argv[1])):
    make(sys.argv[2], os.path.join(sys.argv[3], "take%06d.wav" % i))' "$1" "$work/take.wav" "$2" "$3"
}

now() { date +%s.%N; }

for n in 1000 8000 32000; do
    makeTakes "$n" "$work/batch$n" link
    start="$(now)"
    "$bench" --mode scan --workers 3 --output "$work/out$n" "$work/batch$n" >"$work/batch$n.jsonl"
    end="$(now)"
    jobs="$(($(wc -l <"$work/batch$n.jsonl") - 1))"
    awk -v n="$n" -v j="$jobs" -v s="$start" -v e="$end" \
        'BEGIN { printf "batch %d takes: %d jobs, %.1f s, %.3f ms per job\n", n, j, e - s, (e - s) * 1000 / n }'
    rm -rf "$work/batch$n" "$work/out$n"
done

# The watch input: every take renamed in at once; the times until half and all have left it.
n=8000
makeTakes "$n" "$work/stage" copy
mkdir -p "$work/in" "$work/watch-out"
"$bench" --mode scan --workers 3 --watch "$work/in" "$work/watch-out" --seconds 300 >"$work/watch.jsonl" &
benchPid=$!
sleep 2
start="$(now)"
find "$work/stage" -name '*.wav' -exec mv -t "$work/in" {} +
half=""
while :; do
    left="$(find "$work/in" -maxdepth 1 -name '*.wav' | wc -l)"
    [[ -z "$half" && "$left" -le $((n / 2)) ]] && half="$(now)"
    [[ "$left" -eq 0 ]] && break
    kill -0 "$benchPid" 2>/dev/null || break
    sleep 0.2
done
end="$(now)"
kill -TERM "$benchPid" 2>/dev/null || true
wait "$benchPid" || true
awk -v n="$n" -v l="$left" -v s="$start" -v h="${half:-$end}" -v e="$end" \
    'BEGIN { printf "watch %d takes: half left the input in %.1f s, %d left after %.1f s, %.3f ms per job\n", n, h - s, l, e - s, (e - s) * 1000 / (n - l) }'
