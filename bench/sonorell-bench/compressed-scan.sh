#!/usr/bin/env bash
# Scan cost of ten-minute compressed files with two builds of sonorell-bench side by side in
# one run: an MP3 without CRCs, one with them (lame -p) and a WMA (WMA 2), each scanned by
# both builds in turn (one worker, "Scan" mode), five times. Prints per file the least CPU
# time (user + system) of each build and their ratio, and the bytes each build's process
# read (the kernel's count, /proc/PID/io rchar) against the file's size.
# usage: bench/sonorell-bench/compressed-scan.sh [SONORELL_BENCH] OTHER_SONORELL_BENCH
#        (needs sox, lame, ffmpeg and python3)
set -euo pipefail
if (($# == 1)); then
    set -- build/bench/sonorell-bench/sonorell-bench "$1"
fi
if (($# != 2)); then
    echo "usage: $0 [SONORELL_BENCH] OTHER_SONORELL_BENCH" >&2
    exit 2
fi
this="$(realpath "$1")"
other="$(realpath "$2")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

sox -R -n -r 44100 -c 2 -b 16 "$work/source.wav" synth 600 pinknoise gain -8
lame --quiet -b 192 "$work/source.wav" "$work/ten-minutes.mp3"
lame --quiet -p -b 192 "$work/source.wav" "$work/ten-minutes-crc.mp3"
ffmpeg -nostdin -v error -y -i "$work/source.wav" -c:a wmav2 -b:a 128k "$work/ten-minutes.wma"
rm "$work/source.wav"

# One run: the CPU time of the process and everything it waited for, and the bytes it read,
# taken from /proc before the process is reaped.
python3 - "$this" "$other" "$work" <<'EOF'
import os, sys, resource

this, other, work = sys.argv[1:4]
builds = [("this", this), ("other", other)]
files = ["ten-minutes.mp3", "ten-minutes-crc.mp3", "ten-minutes.wma"]

def scan(program, path):
    pid = os.fork()
    if pid == 0:
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, 1)
        os.dup2(devnull, 2)
        os.execv(program, [program, "--mode", "scan", "--workers", "1", path])
    os.waitid(os.P_PID, pid, os.WEXITED | os.WNOWAIT)
    with open("/proc/%d/io" % pid) as io:
        rchar = int(next(line for line in io if line.startswith("rchar:")).split()[1])
    _, status, usage = os.wait4(pid, 0)
    if status != 0:
        sys.exit("%s failed on %s" % (program, path))
    return usage.ru_utime + usage.ru_stime, rchar

print("%-22s %9s %10s %10s %7s %12s %12s" % ("file", "MB", "this s", "other s", "ratio", "this read", "other read"))
for name in files:
    path = os.path.join(work, name)
    size = os.path.getsize(path)
    best = {label: (float("inf"), 0) for label, _ in builds}
    for _ in range(5):
        for label, program in builds:
            seconds, rchar = scan(program, path)
            if seconds < best[label][0]:
                best[label] = (seconds, rchar)
    print("%-22s %9.1f %10.3f %10.3f %7.3f %11.3fx %11.3fx" % (
        name, size / 1e6, best["this"][0], best["other"][0], best["this"][0] / best["other"][0],
        best["this"][1] / size, best["other"][1] / size))
EOF
