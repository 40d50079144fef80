#!/usr/bin/env bash
# Installs what is missing, checks the C++ layout (.clang-format) and each folder's includes
# (its README's "May include:" line), builds and runs the whole test suite:
#  1. the release build with every test (GUI tests under a virtual display),
#  2. the non-GUI tests again under AddressSanitizer and UndefinedBehaviorSanitizer,
#  3. the threading tests under ThreadSanitizer.
# The crash-reporter tests (label "crash") crash programs on purpose; the sanitizers own
# the same signals, so they run in the release lane only.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
"$root/scripts/install-deps.sh"
jobs="$(nproc)"
export CCACHE_BASEDIR="$root"

echo "== layout of the C++ files"
scripts/check-format.sh

echo "== includes of each folder"
scripts/check-includes.sh

echo "== release build and tests"
scripts/build.sh build -DCMAKE_BUILD_TYPE=Release -DSONORELL_WERROR=ON
# -noreset: by default Xvfb resets when its last client leaves, and the reset drops a client
# that has connected but not yet been answered, so a test starting just then died of SIGPIPE.
xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" ctest --test-dir build --output-on-failure --parallel "$jobs"

# The sanitizer lanes build the test programs only, optimised lightly and with line
# tables alone: enough for the sanitizers' stack traces at a third less build time.
tests="sonorell_dsp_tests sonorell_engine_tests sonorell_core_tests sonorell_toolkit_tests sonorell_ui_tests sonorell_app_tests sonorell_shell_tests sonorell_import_tests sonorell_menubar_tests"
# The damaged-input program runs in the AddressSanitizer lane only (its names match none
# of the thread sanitizer's patterns).
asan_tests="$tests sonorell_fuzz_tests"
sanitizer_build=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG"
                 -DSONORELL_WERROR=ON -DSONORELL_BUILD_GUI_TESTS=OFF -DSONORELL_BUILD_CRASH_TESTS=OFF)

echo "== address and undefined-behaviour sanitizers"
# Each program runs as eight processes here, each with its share of the tests: a process of
# its own per test (as in the release lane) would double the lane's time in starting and
# ending processes under the sanitizer.
SONORELL_TARGETS="$asan_tests" scripts/build.sh build-asan "${sanitizer_build[@]}" -DSONORELL_SANITIZE=address,undefined \
    -DSONORELL_TEST_SHARDS=8
# A damaged input's case counts as hung past SONORELL_FUZZ_SLOW_SECONDS (10 s by default);
# a case that starts a job core takes longer than that under this sanitizer.
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 LSAN_OPTIONS="suppressions=$root/tests/lsan.supp" SONORELL_FUZZ_SLOW_SECONDS=40 \
    ctest --test-dir build-asan --output-on-failure --parallel "$jobs" --label-exclude 'gui|crash'

echo "== thread sanitizer (threading tests)"
# Only the test files whose text matches the pattern are compiled here (a test's name is
# written in its file); the release folder, which has every test, confirms that none is lost.
tsan_regex='Thread|Concurren|Worker|JobList|Core|CancellationToken'
count_threading_tests() {
    ctest --test-dir "$1" -N --label-exclude crash --tests-regex "$tsan_regex" --show-only=json-v1 |
        python3 -c 'import json, os, sys
programs = set(sys.argv[1].split())
tests = json.load(sys.stdin)["tests"]
print(sum(1 for test in tests if os.path.basename(test.get("command", [""])[0]) in programs))' "$tests"
}
SONORELL_TARGETS="$tests" scripts/build.sh build-tsan "${sanitizer_build[@]}" -DSONORELL_SANITIZE=thread \
    "-DSONORELL_TEST_SOURCE_FILTER=$tsan_regex"
expected="$(count_threading_tests build)"
found="$(count_threading_tests build-tsan)"
if [[ "$found" != "$expected" ]]; then
    echo "The thread sanitizer's programs hold $found threading tests, the release programs $expected." >&2
    exit 1
fi
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    ctest --test-dir build-tsan --output-on-failure --parallel "$jobs" --label-exclude crash --tests-regex "$tsan_regex"
