#!/usr/bin/env bash
# The window program watching an input folder on a share that stopped answering (the tests'
# FUSE file system, its server stopped with SIGSTOP): Ctrl+Q ends the process within a few
# seconds with exit code 0, and the next start opens its window (the single-instance lock
# went with the process). Runs on a virtual display of its own, as root (the FUSE mount).
# Usage: quit-on-stopped-share.sh <path of Sonorell> <path of sonorell_test_fs> <version text>
# Exit code 77: skipped (not root, or no FUSE device).
set -euo pipefail

if [[ "${1:-}" != "--inner" ]]; then
    exec xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" "$0" --inner "$@"
fi
program="$2"
test_fs="$3"
version="$4"
title="Sonorell  v${version}"
title_pattern="^$(sed 's/[.+]/\\&/g' <<<"$title")\$"

if [[ "$(id -u)" != 0 || ! -c /dev/fuse ]]; then
    echo "skipped: mounting the test file system needs root and /dev/fuse"
    exit 77
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/sonorell-stopped-share.XXXXXX")"
chmod 755 "$work"
export HOME="$work/home" XDG_CONFIG_HOME="$work/config"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$work/served" "$work/share" "$work/out"
settings="$XDG_CONFIG_HOME/quorix/Sonorell/Sonorell.settings"
pids=()
server=""
cleanup() {
    for pid in "${pids[@]}"; do kill -9 "$pid" 2>/dev/null || true; done
    if [[ -n "$server" ]]; then
        kill -CONT "$server" 2>/dev/null || true
        umount -l "$work/share" 2>/dev/null || true
        kill "$server" 2>/dev/null || true
        wait "$server" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAILED: $*" >&2
    if [[ -n "${pid:-}" && -d "/proc/$pid" ]]; then
        for task in /proc/"$pid"/task/*; do
            echo "thread $(cat "$task/comm"): $(tr '\n' ' ' <"$task/stack" 2>/dev/null)" >&2
        done
    fi
    for f in "$work"/stderr-*; do echo "--- $f" >&2; cat "$f" >&2; done
    exit 1
}

# Waits (at most $2 tenths of a second) until the command in the rest succeeds.
wait_for() {
    local tenths="$1"; shift
    for ((i = 0; i < tenths; ++i)); do
        if "$@" >/dev/null 2>&1; then return 0; fi
        sleep 0.1
    done
    return 1
}

find_windows() { xdotool search --name "$title_pattern"; }

# Whether the program has an inotify watch on the share: all it keeps of its input folder
# while it has no take of it in hand (fdinfo names the inode and the kernel's device number,
# major << 20 | minor, in hexadecimal).
watches_share() {
    local wanted
    wanted="$(stat -c '%i %Hd %Ld' "$work/share" | awk '{ printf "ino:%x sdev:%x ", $1, $2 * 1048576 + $3 }')"
    grep -qsF "$wanted" /proc/"$pid"/fdinfo/*
}

start_program() {
    "$program" >"$work/stdout-$1" 2>"$work/stderr-$1" &
    pid=$!
    pids+=("$pid")
    wait_for 100 find_windows || fail "no window named \"$title\" within 10 s"
    window="$(find_windows | head -1)"
}

# Ctrl+Q; the process must end within $1 tenths of a second with exit code 0.
quit_with_ctrl_q() {
    xdotool windowfocus --sync "$window" || true
    xdotool key --clearmodifiers ctrl+q
    wait_for "$1" bash -c "! kill -0 $pid" || fail "Ctrl+Q did not end the program within $(($1 / 10)) s"
    local status=0
    wait "$pid" || status=$?
    [[ "$status" == 0 ]] || fail "exit code $status after Ctrl+Q"
}

# Points the stored settings' watch folder at the share and switches it on, without the
# question before quitting.
watch_the_share() {
    python3 - "$settings" "$work/share" "$work/out" <<'PY'
import re, struct, sys, zlib
path, share, out = sys.argv[1:]
data = open(path, "rb").read()
raw = zlib.decompress(data[4:])
count = struct.unpack("<i", raw[:4])[0]
fields = raw[4:].split(b"\0")
props = {fields[2 * i].decode(): fields[2 * i + 1].decode() for i in range(count)}
tree = props["Sonorell"]
tree = re.sub(r'WatchfolderInputDir="[^"]*"', 'WatchfolderInputDir="%s"' % share, tree)
tree = re.sub(r'WatchfolderOutputDir="[^"]*"', 'WatchfolderOutputDir="%s"' % out, tree)
tree = re.sub(r'watchfolderEnabled="[^"]*"', 'watchfolderEnabled="1"', tree)
props["Sonorell"] = tree
props["warnOnShutDownIfWatchfolderEnabled"] = "0"
body = struct.pack("<i", len(props)) + b"".join(k.encode() + b"\0" + v.encode() + b"\0" for k, v in props.items())
open(path, "wb").write(b"CPRP" + zlib.compress(body))
PY
}

# 1. A first start writes the settings, which then name the share.
start_program first
quit_with_ctrl_q 100
[[ -f "$settings" ]] || fail "no settings file"
watch_the_share

# 2. The share, served by the tests' FUSE file system.
"$test_fs" "$work/served" "$work/share" -f -o allow_other,default_permissions >"$work/fs.log" 2>&1 &
server=$!
wait_for 200 bash -c "stat -f -c %T '$work/share' | grep -qi fuse" || fail "the test file system was not mounted: $(cat "$work/fs.log")"

# 3. The program watches it, then the share stops answering.
start_program watching
wait_for 200 watches_share || fail "the watch folder did not start on the share"
# The kernel waits out a FLUSH (sent when a file of the share is closed) whatever signal
# comes, so a share that answers them and stops holds up any process's end. The test's file
# system answers none (ENOSYS): one close tells the kernel so, and it sends none after.
echo probe >"$work/served/probe.txt"
cat "$work/share/probe.txt" >/dev/null
kill -STOP "$server"

# 4. Quitting ends the process: the listing (2 s) and the workers (3 s) are waited for a
# bounded time, the lock file's release (where a take is in hand) not at all; 15 s allow for a
# loaded machine.
quit_with_ctrl_q 150

# 5. The next start works (the share answers again).
kill -CONT "$server"
start_program next
grep -qF "Sonorell is already running." "$work/stderr-next" && fail "the next start found the program still running"
quit_with_ctrl_q 100
echo "quit on a stopped share: all checks passed"
