#!/usr/bin/env bash
# Installs what is missing, builds, and runs the program's main job.
# The window does not exist yet: this runs the job core headless (sonorell-bench) on a
# generated one-minute tone, once in "Scan" and once in "Scan & Normalize" mode, and
# prints one JSON line per job and a summary line per run.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
"$root/scripts/install-deps.sh"
# Only the program it runs; run-tests.sh later builds the rest in the same folder with the
# same flags, so nothing built here is compiled twice.
SONORELL_TARGETS=sonorell-bench scripts/build.sh build -DCMAKE_BUILD_TYPE=Release -DSONORELL_WERROR=ON

work="$(mktemp -d "${TMPDIR:-/tmp}/sonorell-run.XXXXXX")"
trap 'rm -rf "$work"' EXIT
# One minute of a 997 Hz stereo sine at -20 dBFS peak (about -20 LUFS), 48 kHz, 24 bit.
sox -n -r 48000 -b 24 -c 2 "$work/tone.wav" synth 60 sine 997 vol 0.1

bench="$root/build/bench/sonorell-bench/sonorell-bench"
echo "== Scan of $work/tone.wav against \"EBU R128 (2011)\""
"$bench" --mode scan "$work/tone.wav"
echo "== Scan & Normalize of the same file; output into $work/out"
"$bench" --mode normalize --output "$work/out" "$work/tone.wav"
