#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole test suite:
#  1. the release build with every test (GUI tests under a virtual display),
#  2. the non-GUI tests again under AddressSanitizer and UndefinedBehaviorSanitizer,
#  3. the threading tests under ThreadSanitizer.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
"$root/scripts/install-deps.sh"
jobs="$(nproc)"
export CCACHE_BASEDIR="$root"

echo "== release build and tests"
scripts/build.sh build -DCMAKE_BUILD_TYPE=Release -DSONORELL_WERROR=ON
xvfb-run -a ctest --test-dir build --output-on-failure --parallel "$jobs"

# The sanitizer lanes build the test programs only.
tests="sonorell_dsp_tests sonorell_engine_tests sonorell_core_tests sonorell_toolkit_tests"

echo "== address and undefined-behaviour sanitizers"
SONORELL_TARGETS="$tests" scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSONORELL_WERROR=ON \
    -DSONORELL_SANITIZE=address,undefined -DSONORELL_BUILD_GUI_TESTS=OFF
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure --parallel "$jobs" --label-exclude gui

echo "== thread sanitizer (threading tests)"
SONORELL_TARGETS="$tests" scripts/build.sh build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSONORELL_WERROR=ON \
    -DSONORELL_SANITIZE=thread -DSONORELL_BUILD_GUI_TESTS=OFF
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    ctest --test-dir build-tsan --output-on-failure --parallel "$jobs" --tests-regex 'Thread|Concurren|Worker|JobList|Core'
