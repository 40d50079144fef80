#!/usr/bin/env bash
# Installs what is missing, builds the program (only the Sonorell target, in the release
# folder "build" with the test command's flags) and opens its main window.
# Without a display it says so and names the headless demo instead.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
    echo "No display found (DISPLAY is not set): the Sonorell window cannot open here." >&2
    echo "Run the job core without a window instead: ./scripts/run-headless-demo.sh" >&2
    exit 1
fi

"$root/scripts/install-deps.sh"
export CCACHE_BASEDIR="$root"
SONORELL_TARGETS="Sonorell" scripts/build.sh build -DCMAKE_BUILD_TYPE=Release -DSONORELL_WERROR=ON
exec "$root/build/app/Sonorell" "$@"
