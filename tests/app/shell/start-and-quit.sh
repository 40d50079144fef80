#!/usr/bin/env bash
# Starts the built program as a user would, on a virtual 1920 x 1080 display of its own,
# with HOME and XDG_CONFIG_HOME in a temporary folder, and checks from outside: the window
# and its place, the start line, the second start, Ctrl+Q, the settings file written at
# the end, a stored window position restored at the next start, and SIGTERM.
# Usage: start-and-quit.sh <path of Sonorell> <version text such as 1.0.0+a1b2c3d>
set -euo pipefail

if [[ "${1:-}" != "--inner" ]]; then
    exec xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" "$0" --inner "$@"
fi
program="$2"
version="$3"
revision="${version#*+}"
title="Sonorell  v${version}"
# xdotool matches names as regular expressions: escape the version's "." and "+".
title_pattern="^$(sed 's/[.+]/\\&/g' <<<"$title")\$"

work="$(mktemp -d "${TMPDIR:-/tmp}/sonorell-shell-test.XXXXXX")"
export HOME="$work/home" XDG_CONFIG_HOME="$work/config"
mkdir -p "$HOME" "$XDG_CONFIG_HOME"
settings="$XDG_CONFIG_HOME/quorix/Sonorell/Sonorell.settings"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill -9 "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAILED: $*" >&2; exit 1; }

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

start_program() {
    "$program" >"$work/stdout-$1" 2>"$work/stderr-$1" &
    pid=$!
    pids+=("$pid")
    wait_for 100 find_windows || fail "no window named \"$title\" within 10 s"
    window="$(find_windows | head -1)"
}

check_geometry() {
    local expected_position="$1" expected_size="$2" geometry
    # The frame may still be moving into place when the window first maps.
    for ((i = 0; i < 50; ++i)); do
        geometry="$(xdotool getwindowgeometry "$window")"
        if grep -q "Position: ${expected_position} " <<<"$geometry" && grep -q "Geometry: ${expected_size}\$" <<<"$geometry"; then
            return 0
        fi
        sleep 0.1
    done
    fail "window geometry: expected $expected_position $expected_size, got: $geometry"
}

quit_with_ctrl_q() {
    xdotool windowfocus --sync "$window" || true
    xdotool key --clearmodifiers ctrl+q
    wait_for 50 bash -c "! kill -0 $pid" || fail "Ctrl+Q did not end the program within 5 s"
    local status=0
    wait "$pid" || status=$?
    [[ "$status" == 0 ]] || fail "exit code $status after Ctrl+Q"
}

# Prints the tree "Sonorell" of the compressed properties file, or rewrites its window state.
settings_tool() {
    python3 - "$@" <<'PY'
import re, struct, sys, zlib
path, action = sys.argv[1], sys.argv[2]
data = open(path, "rb").read()
assert data[:4] == b"CPRP", "not a compressed properties file"
raw = zlib.decompress(data[4:])
count = struct.unpack("<i", raw[:4])[0]
fields = raw[4:].split(b"\0")
props = {fields[2 * i].decode(): fields[2 * i + 1].decode() for i in range(count)}
if action == "print":
    print(props["Sonorell"])
else:
    props["Sonorell"] = re.sub(r'mainWindowState="[^"]*"', 'mainWindowState="%s"' % action, props["Sonorell"])
    body = struct.pack("<i", len(props)) + b"".join(k.encode() + b"\0" + v.encode() + b"\0" for k, v in props.items())
    open(path, "wb").write(b"CPRP" + zlib.compress(body))
PY
}

check_tree() {
    python3 - "$1" "$version.$revision" <<'PY'
import sys
import xml.etree.ElementTree as ET
tree = ET.fromstring(sys.argv[1])
assert tree.tag == "Sonorell", tree.tag
assert tree.get("propertiesFileCreatedWithAppVersion") == sys.argv[2], tree.get("propertiesFileCreatedWithAppVersion")
assert tree.get("mainWindowState"), "no mainWindowState"
children = [child.tag for child in tree]
assert children == ["Core", "IOProvider", "Peer", "Session"], children
peer = [c.tag for c in tree.find("Peer")]
assert peer == ["TableModel", "AccessManager"], peer
PY
}

# 1. First start: window, place, start line.
start_program first
first_pid="$pid"; first_window="$window"
check_geometry "50,50" "1820x980"
wait_for 50 grep -qF "Sonorell v${version}.${revision}" "$work/stderr-first" || fail "no start line on stderr"

# 2. A second start ends at once and leaves the first as it was.
second_status=0
timeout 5 "$program" >"$work/stdout-second" 2>"$work/stderr-second" || second_status=$?
[[ "$second_status" == 0 ]] || fail "second start: exit code $second_status"
grep -qF "Sonorell is already running." "$work/stderr-second" || fail "second start: no notice on stderr"
kill -0 "$first_pid" || fail "the first program ended after the second start"
[[ "$(find_windows | wc -l)" == 1 ]] || fail "not exactly one window after the second start"

# 3. Ctrl+Q quits; the settings hold the whole tree.
pid="$first_pid"; window="$first_window"
quit_with_ctrl_q
[[ -f "$settings" ]] || fail "no settings file"
check_tree "$(settings_tool "$settings" print)" || fail "settings tree"

# 4. A stored window position is restored at the next start.
settings_tool "$settings" "200 150 900 700"
start_program restored
check_geometry "200,150" "900x700"
quit_with_ctrl_q

# 5. SIGTERM (logout, kill) quits the same orderly way: exit code 0, settings written.
rm -f "$settings"
start_program terminated
kill -TERM "$pid"
wait_for 50 bash -c "! kill -0 $pid" || fail "SIGTERM did not end the program within 5 s"
status=0
wait "$pid" || status=$?
[[ "$status" == 0 ]] || fail "exit code $status after SIGTERM"
check_tree "$(settings_tool "$settings" print)" || fail "settings tree after SIGTERM"
echo "start and quit: all checks passed"
