#!/usr/bin/env bash
# Installs what is missing, builds, and starts the ZELK-II workstation.
# Extra arguments go to the workstation (e.g. -Quad, -DEBUG).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
source "$here/scripts/common.sh"
zelk_install_missing
cmake -S "$here" -B "$here/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$here/build" -j "$(zelk_jobs)" --target ZELK_II
exe="$here/build/bin/ZELK_II"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ "${QT_QPA_PLATFORM:-}" != "offscreen" ]; then
  echo "No display found. To run the workstation on a virtual screen:"
  echo "  xvfb-run -a -s '-screen 0 1600x1000x24' $0 $*"
  exit 1
fi
echo "Data folder: ${ZELK_HOME:-$here/build/bin}"
exec "$exe" "$@"
