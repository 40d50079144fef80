#!/usr/bin/env bash
# Checks that every C++ file of the checkout follows .clang-format; lists those that do not.
# With --fix it formats them instead.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
mapfile -t files < <(git ls-files '*.h' '*.cpp')
if [[ "${1:-}" == "--fix" ]]; then
    clang-format -i "${files[@]}"
    exit 0
fi
# clang-format names every file that differs from the layout in its warnings; 64 files go to
# each run, the runs spread over every core. A run that fails naming no file fails the check.
status=0
output="$(printf '%s\0' "${files[@]}" | xargs -0 -n 64 -P "$(nproc)" clang-format --dry-run --Werror 2>&1)" ||
    status=$?
mapfile -t bad < <(sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' <<<"$output" | sort -u)
if ((status != 0 && ${#bad[@]} == 0)); then
    echo "$output" >&2
    echo "clang-format failed." >&2
    exit 1
fi
if ((${#bad[@]} > 0)); then
    echo "Not formatted as .clang-format says (scripts/check-format.sh --fix formats them):"
    printf '  %s\n' "${bad[@]}"
    exit 1
fi
echo "All ${#files[@]} C++ files follow .clang-format."
