#!/usr/bin/env bash
# Installs the Debian packages listed in packages.txt that are not installed yet.
# SONORELL_PACKAGES_LIST names another list; SONORELL_APT_LOCK_WAIT_SECONDS shortens the wait
# for another apt run (600 s by default).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
packages_list="${SONORELL_PACKAGES_LIST:-$here/packages.txt}"
mapfile -t wanted < <(grep -v '^\s*#' "$packages_list" | sed '/^\s*$/d')

missing=()
for pkg in "${wanted[@]}"; do
    status="$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)"
    [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
done

if ((${#missing[@]} == 0)); then
    echo "All ${#wanted[@]} packages are installed."
    exit 0
fi

sudo_cmd=()
if [[ "$(id -u)" != 0 ]]; then sudo_cmd=(sudo); fi
# apt waits for dpkg's lock itself (up to 10 minutes), but not for the package lists' lock,
# which another apt run (unattended upgrades, the update a fresh machine starts at boot, a
# second terminal) holds while it updates the lists: step retries while a lock is taken.
lock_wait_seconds="${SONORELL_APT_LOCK_WAIT_SECONDS:-600}"
apt_options=(-o "DPkg::Lock::Timeout=$lock_wait_seconds" -o Acquire::Retries=3 -qq)
log="$(mktemp "${TMPDIR:-/tmp}/sonorell-install.XXXXXX")"
trap 'rm -f "$log"' EXIT

# Seconds since boot: a wall clock stepped while waiting changes nothing.
uptime_seconds() { local up _; read -r up _ </proc/uptime; echo "${up%.*}"; }
wait_started="$(uptime_seconds)"
told_waiting=0

# The lock apt could not get, from its message ("E: Could not get lock /var/lib/apt/lists/lock.
# It is held by process 1234 (apt-get)"); empty when the step failed for another reason.
taken_lock() { sed -n 's/.*Could not get lock \([^ ]*[^ .]\)\.\{0,1\}\( .*\)\{0,1\}$/\1/p' "$log" | head -1; }

# Who holds the lock: apt's own words, else the process /proc/locks names for the file.
lock_holder() {
    local lock="$1" held inode pid
    held="$(grep -o 'held by process [0-9]* ([^)]*)' "$log" | head -1 || true)"
    if [[ -n "$held" ]]; then echo "${held#held by }"; return; fi
    inode="$(stat -c %i "$lock" 2>/dev/null || true)"
    pid="$(awk -v inode="$inode" '$6 ~ ":" inode "$" { print $5; exit }' /proc/locks 2>/dev/null || true)"
    if [[ -n "$inode" && -n "$pid" ]]; then
        echo "process $pid ($(cat "/proc/$pid/comm" 2>/dev/null || echo unknown))"
    else
        echo "another process"
    fi
}

# One line per step; apt's own output is shown only when a step fails.
step() {
    local title="$1"; shift
    echo "$title"
    while ! "$@" >"$log" 2>&1; do
        local lock
        lock="$(taken_lock)"
        if [[ -z "$lock" ]]; then
            cat "$log" >&2
            echo "Failed: $title" >&2
            exit 1
        fi
        if (($(uptime_seconds) - wait_started >= lock_wait_seconds)); then
            cat "$log" >&2
            echo "Failed: $title: $lock is still held by $(lock_holder "$lock") after $lock_wait_seconds s." >&2
            echo "Let that apt run finish (or end it), then start this command again." >&2
            exit 1
        fi
        if ((told_waiting == 0)); then
            echo "Waiting for another apt run to finish ($lock is held by $(lock_holder "$lock")); waiting up to $lock_wait_seconds s..."
            told_waiting=1
        fi
        sleep 3
    done
}

step "Updating the package lists" "${sudo_cmd[@]}" apt-get "${apt_options[@]}" update
step "Installing ${#missing[@]} packages: ${missing[*]}" \
    "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "${apt_options[@]}" install -y --no-install-recommends "${missing[@]}"
echo "All ${#wanted[@]} packages are installed."
