#!/usr/bin/env bash
# Installs what is missing, builds, and runs the program's main job.
# The window does not exist yet: this measures a generated programme with the
# signal library's benchmarks instead.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
"$root/scripts/install-deps.sh"
scripts/build.sh build -DCMAKE_BUILD_TYPE=Release
for bench in build/bench/*Bench; do
    [[ -x "$bench" ]] && "$bench"
done
