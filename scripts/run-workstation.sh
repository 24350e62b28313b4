#!/usr/bin/env bash
# Installs what is missing, builds, and starts the ZELK-II workstation against a simulated analyser
# (zelk-sim on a pseudo-terminal, linked as port COM1 of the data folder), which the workstation
# finds by its ordinary port search. ZELK_NO_SIM=1 starts the workstation alone (real analysers).
# Extra arguments go to the workstation (e.g. -Quad, -DEBUG, -Offline). ZELK_SIM_LIBRARY=FILE makes the
# simulated source emit the gamma lines of a nuclide library file. ZELK_SIM_ACTIVITIES="Cs-137=3000 Co-60=1500"
# gives the named nuclides of that library (by default data/Library/ZELKLib.lib) those activities in Bq
# (one --activity switch each); the count rate then follows from them and ZELK_SIM_RATE is not used.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
source "$here/scripts/common.sh"
zelk_install_missing
cmake -S "$here" -B "$here/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$here/build" -j "$(zelk_jobs)" --target ZELK_II Isoforge Nuxport zelk-sim zelk-send zelk-met
exe="$here/build/bin/${ZELK_PROGRAM:-ZELK_II}" # ZELK_PROGRAM=KOVA_KOPTA: the monitoring edition
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ "${QT_QPA_PLATFORM:-}" != "offscreen" ]; then
  echo "No display found. To run the workstation on a virtual screen:"
  echo "  xvfb-run -a -s '-screen 0 1600x1000x24' $0 $*"
  exit 1
fi
data="${ZELK_HOME:-$here/build/bin}"
echo "Data folder: $data"

# A detector for the simulated analyser on first use: a 3x3 NaI at 800 V whose Cs-137 line lands near
# channel 992 and K-40 near 2200, with that energy calibration (the operator can add others).
seed_demo_detector() {
  local calfiles="$data/CalFiles"
  # The monitoring edition keeps its calibration files in the user's documents folder.
  if [ "${ZELK_PROGRAM:-ZELK_II}" = "KOVA_KOPTA" ]; then
    local documents
    documents="$(xdg-user-dir DOCUMENTS 2>/dev/null || true)"
    # Without a configured documents folder the desktop (and the workstation) use ~/Documents.
    if [ -z "$documents" ] || [ "$documents" = "$HOME" ]; then documents="$HOME/Documents"; fi
    calfiles="$documents/KOPTA CalFiles"
  fi
  local table="$calfiles/${ZELK_SIM_SERIAL}Dets.dat"
  [ -e "$table" ] && return 0
  mkdir -p "$calfiles"
  local cells=("Demo NaI" "SIM-3X3" "3x3 NaI simulated" "36" "in." "0" "800" "1000" "2" "63" "2" "20" "0")
  local i
  for i in $(seq 13 49); do cells+=('""'); done
  cells[13]="661.657"; cells[14]="1460.82"; cells[27]="992"; cells[28]="2200"
  cells[42]="0"; cells[44]="1"; cells[45]="2.35"; cells[46]="0"; cells[47]="6"; cells[48]="0"; cells[49]="1"
  (IFS=,; printf '%s\r\n' "${cells[*]}") > "$table"
}

# ZELK_SIMS=2..4 starts that many simulated analysers (COM1..COM4, serials 200001..200004, a NaI, LaBr,
# HPGe and NaI detector) for the dual-analyser and four-analyser layouts ("Open Second MCA...", -Quad).
# One workstation per data folder: leave a folder in use alone (its ports and detector tables included).
if [ -e "$data/ZELK_II.lock" ] && ! flock -n "$data/ZELK_II.lock" true; then
  echo "A workstation is already running on the data folder $data."
  exit 1
fi

sim_pids=()
stop_sims() {
  local pid
  for pid in "${sim_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${sim_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
if [ "${ZELK_NO_SIM:-0}" != "1" ]; then
  sims="${ZELK_SIMS:-1}"
  case "$sims" in 1|2|3|4) ;; *) echo "ZELK_SIMS must be 1 to 4"; exit 1 ;; esac
  detectors=(nai labr hpge nai)
  mkdir -p "$data/ports"
  trap stop_sims EXIT
  sim_source=(--rate "${ZELK_SIM_RATE:-1500}" ${ZELK_SIM_LIBRARY:+--library "$ZELK_SIM_LIBRARY"})
  if [ -n "${ZELK_SIM_ACTIVITIES:-}" ]; then
    sim_source=(--library "${ZELK_SIM_LIBRARY:-$here/data/Library/ZELKLib.lib}")
    read -r -a activities <<<"$ZELK_SIM_ACTIVITIES"
    for activity in "${activities[@]}"; do sim_source+=(--activity "$activity"); done
  fi
  for k in $(seq 1 "$sims"); do
    ZELK_SIM_SERIAL="20000$k"
    seed_demo_detector
    out="$data/zelk-sim.out"; [ "$k" -gt 1 ] && out="$data/zelk-sim$k.out"
    "$here/build/bin/zelk-sim" --port-dir "$data/ports" --com "$k" --serial "$ZELK_SIM_SERIAL" \
      --detector "${detectors[$((k - 1))]}" "${sim_source[@]}" \
      --tally "$data/zelk-sim-tally$([ "$k" -gt 1 ] && echo "$k").txt" </dev/null >"$out" 2>&1 &
    sim_pids+=($!)
    for _ in $(seq 1 50); do [ -e "$data/ports/COM$k" ] && break; sleep 0.1; done
    if ! kill -0 "${sim_pids[-1]}" 2>/dev/null; then
      cat "$out" # the simulator refused its switches (an unknown nuclide, a malformed activity)
      exit 1
    fi
    echo "Simulated analyser #$ZELK_SIM_SERIAL on $(head -n 1 "$out") (COM$k)"
  done
fi
# ZELK_MET=1: a simulated GPS receiver and weather station on COM5 (the monitoring edition's "Met Station").
if [ "${ZELK_MET:-0}" = "1" ]; then
  mkdir -p "$data/ports"
  trap stop_sims EXIT
  "$here/build/bin/zelk-met" --port-dir "$data/ports" --com 5 </dev/null >"$data/zelk-met.out" 2>&1 &
  sim_pids+=($!)
  for _ in $(seq 1 50); do [ -e "$data/ports/COM5" ] && break; sleep 0.1; done
  echo "Simulated weather station on $(head -n 1 "$data/zelk-met.out") (COM5)"
fi
"$exe" "$@"
