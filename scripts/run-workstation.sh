#!/usr/bin/env bash
# Installs what is missing, builds, and starts the ZELK-II workstation against a simulated analyser
# (zelk-sim on a pseudo-terminal, linked as port COM1 of the data folder), which the workstation
# finds by its ordinary port search. ZELK_NO_SIM=1 starts the workstation alone (real analysers).
# Extra arguments go to the workstation (e.g. -Quad, -DEBUG, -Offline).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
source "$here/scripts/common.sh"
zelk_install_missing
cmake -S "$here" -B "$here/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$here/build" -j "$(zelk_jobs)" --target ZELK_II zelk-sim
exe="$here/build/bin/ZELK_II"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ "${QT_QPA_PLATFORM:-}" != "offscreen" ]; then
  echo "No display found. To run the workstation on a virtual screen:"
  echo "  xvfb-run -a -s '-screen 0 1600x1000x24' $0 $*"
  exit 1
fi
data="${ZELK_HOME:-$here/build/bin}"
echo "Data folder: $data"

sim_pid=""
if [ "${ZELK_NO_SIM:-0}" != "1" ]; then
  mkdir -p "$data/ports"
  "$here/build/bin/zelk-sim" --port-dir "$data/ports" --com 1 --rate "${ZELK_SIM_RATE:-1500}" \
    --tally "$data/zelk-sim-tally.txt" </dev/null >"$data/zelk-sim.out" 2>&1 &
  sim_pid=$!
  trap '[ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null; wait "$sim_pid" 2>/dev/null || true' EXIT
  for _ in $(seq 1 50); do [ -e "$data/ports/COM1" ] && break; sleep 0.1; done
  echo "Simulated analyser on $(head -n 1 "$data/zelk-sim.out") (COM1)"
fi
"$exe" "$@"
