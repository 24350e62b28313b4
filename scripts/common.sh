# Shared by the run and test scripts: install what is missing from Debian's packages.
ZELK_PACKAGES=(cmake ninja-build g++ clang qt6-base-dev qt6-serialport-dev libqcustomplot-dev libqcustomplot2.1-qt6
  libpugixml-dev libfmt-dev libgtest-dev libgmock-dev libbenchmark-dev libclang-rt-14-dev xvfb xauth
  python3-xlrd help2man)

zelk_install_missing() {
  local missing=()
  for p in "${ZELK_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
}

zelk_jobs() { nproc 2>/dev/null || echo 2; }
