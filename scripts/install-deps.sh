#!/usr/bin/env bash
# Installs the Debian packages listed in packages.txt that are not installed yet.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
mapfile -t wanted < <(grep -v '^\s*#' "$here/packages.txt" | sed '/^\s*$/d')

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
# Waits up to 10 minutes for another apt run (unattended upgrades, a second terminal)
# to release the package lock instead of failing at once.
apt_options=(-o DPkg::Lock::Timeout=600 -o Acquire::Retries=3 -qq)
log="$(mktemp "${TMPDIR:-/tmp}/sonorell-install.XXXXXX")"
trap 'rm -f "$log"' EXIT

# One line per step; apt's own output is shown only when a step fails.
step() {
    local title="$1"; shift
    echo "$title"
    if ! "$@" >"$log" 2>&1; then
        cat "$log" >&2
        echo "Failed: $title" >&2
        exit 1
    fi
}

step "Updating the package lists" "${sudo_cmd[@]}" apt-get "${apt_options[@]}" update
step "Installing ${#missing[@]} packages: ${missing[*]}" \
    "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "${apt_options[@]}" install -y --no-install-recommends "${missing[@]}"
echo "All ${#wanted[@]} packages are installed."
