#!/usr/bin/env bash
# Configures and builds one build folder: build.sh <folder> [cmake options...]
# SONORELL_TARGETS="a b" limits the build to those targets (default: everything).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="$1"; shift
jobs="$(nproc)"
cmake -S "$root" -B "$root/$dir" "$@" >/dev/null
targets=()
for target in ${SONORELL_TARGETS:-}; do targets+=(--target "$target"); done
cmake --build "$root/$dir" --parallel "$jobs" "${targets[@]}"
