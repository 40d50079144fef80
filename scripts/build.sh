#!/usr/bin/env bash
# Configures and builds one build folder: build.sh <folder> [cmake options...]
# SONORELL_TARGETS="a b" limits the build to those targets (default: everything).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="$1"; shift
jobs="$(nproc)"
# A new folder is made for Ninja where it is installed: unlike make, it compiles a program's
# own files while the libraries it links are still being built, which keeps every core busy.
# A folder made earlier keeps the generator it was made with (cmake refuses to switch).
generator=()
if [[ ! -f "$root/$dir/CMakeCache.txt" ]] && command -v ninja >/dev/null; then
    generator=(-G Ninja)
fi
cmake -S "$root" -B "$root/$dir" "${generator[@]}" "$@" >/dev/null
targets=()
for target in ${SONORELL_TARGETS:-}; do targets+=(--target "$target"); done
cmake --build "$root/$dir" --parallel "$jobs" "${targets[@]}"
