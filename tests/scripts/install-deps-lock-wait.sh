#!/usr/bin/env bash
# scripts/install-deps.sh beside another apt run that holds the package lists' lock: with a
# packages list of the test's own, a dpkg-query that finds the package missing and an
# apt-get that fails with apt's lock message while the test holds its lock, the script says
# once that it waits, goes on when the lock is released and ends with 0; with the lock never
# released it fails after its wait, naming the holder.
# Usage: install-deps-lock-wait.sh <path of install-deps.sh>
set -euo pipefail
script="$1"
work="$(mktemp -d "${TMPDIR:-/tmp}/sonorell-install-test.XXXXXX")"
holder_pid=""
script_pid=""
cleanup() {
    touch "$work/release"
    for pid in $script_pid $holder_pid; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

mkdir "$work/bin"
echo "sonorell-test-package" >"$work/packages.txt"
cat >"$work/bin/dpkg-query" <<'STUB'
#!/bin/sh
echo "dpkg-query: no packages found matching $*" >&2
exit 1
STUB
cat >"$work/bin/apt-get" <<STUB
#!/bin/sh
echo "\$*" >>"$work/apt-calls"
if ! flock --nonblock "$work/lists-lock" true; then
    echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 1234 (apt-get)" >&2
    echo "N: Be aware that removing the lock file is not a solution and may break your system." >&2
    exit 100
fi
exit 0
STUB
chmod +x "$work/bin/dpkg-query" "$work/bin/apt-get"
export PATH="$work/bin:$PATH" SONORELL_PACKAGES_LIST="$work/packages.txt"

# Holds the lock until the file "release" appears or the test's folder goes (or at most two
# minutes). Its output is not the test's: a holder left running would keep ctest waiting on it.
hold_lock() {
    rm -f "$work/release" "$work/held"
    flock "$work/lists-lock" sh -c "touch '$work/held'; i=0; while [ ! -e '$work/release' ] && [ -d '$work' ] && [ \$i -lt 1200 ]; do sleep 0.1; i=\$((i + 1)); done" \
        >/dev/null 2>&1 &
    holder_pid=$!
    for ((i = 0; i < 100; ++i)); do [[ -e "$work/held" ]] && return 0; sleep 0.1; done
    fail "the test could not take its lock"
}

# Waits (at most $1 tenths of a second) until the command in the rest succeeds.
wait_for() {
    local tenths="$1"; shift
    for ((i = 0; i < tenths; ++i)); do
        if "$@" >/dev/null 2>&1; then return 0; fi
        sleep 0.1
    done
    return 1
}
tried_at_least() { [[ -f "$work/apt-calls" ]] && (($(wc -l <"$work/apt-calls") >= $1)); }

# 1. The lock is released while the script waits: it goes on and succeeds.
hold_lock
"$script" >"$work/out" 2>&1 &
script_pid=$!
# Three refused updates: the script has retried, not given up.
wait_for 300 tried_at_least 3 || fail "apt-get was not tried again while the lock was held: $(cat "$work/out")"
kill -0 "$script_pid" 2>/dev/null || fail "the script ended while the lock was held: $(cat "$work/out")"
touch "$work/release"
wait "$holder_pid" || true
holder_pid=""
status=0
wait "$script_pid" || status=$?
script_pid=""
[[ "$status" == 0 ]] || fail "exit code $status: $(cat "$work/out")"
[[ "$(grep -c "Waiting for another apt run" "$work/out")" == 1 ]] || fail "not told exactly once that it waits: $(cat "$work/out")"
grep -q "/var/lib/apt/lists/lock is held by process 1234 (apt-get)" "$work/out" || fail "the holder is not named: $(cat "$work/out")"
grep -q " install .*sonorell-test-package" "$work/apt-calls" || fail "the package was not installed: $(cat "$work/apt-calls")"
grep -q "All 1 packages are installed." "$work/out" || fail "no closing line: $(cat "$work/out")"

# 2. The lock stays held: the script fails after its (shortened) wait, naming the holder.
rm -f "$work/apt-calls"
hold_lock
status=0
SONORELL_APT_LOCK_WAIT_SECONDS=4 timeout 60 "$script" >"$work/out" 2>&1 || status=$?
[[ "$status" == 1 ]] || fail "exit code $status with the lock held throughout: $(cat "$work/out")"
grep -q "Failed: Updating the package lists: /var/lib/apt/lists/lock is still held by process 1234 (apt-get) after 4 s" "$work/out" \
    || fail "the failure does not name the lock and its holder: $(cat "$work/out")"
[[ "$(grep -c "Waiting for another apt run" "$work/out")" == 1 ]] || fail "not told exactly once that it waits: $(cat "$work/out")"
echo "install-deps lock wait: all checks passed"
