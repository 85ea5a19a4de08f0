#!/usr/bin/env bash
# Installs the Debian 12 packages KAVO needs, if any are missing, for what you
# are about to do. Run as root (or with sudo available).
#
#   scripts/setup-debian.sh cli   build and run kavo-cli alone (cmake --preset cli)
#   scripts/setup-debian.sh       build everything and run every test (the default, as 'all')
set -euo pipefail

purpose=${1:-all}

# kavo-cli: the engine and its command line.
cli_packages=(
  cmake ninja-build g++ pkg-config  # the build
  libcli11-dev                    # command-line parsing
  zlib1g-dev                      # reading gzip-compressed sequence files
  libxxhash-dev                   # the checksum that guards an index file (xxHash, built in from its header)
)
# Everything else: the window, the map, Python, the tests, the benchmarks, the package.
all_packages=(
  make                            # the fuzz targets' own small build
  libgtest-dev libgmock-dev       # engine and command-line tests
  qt6-base-dev libgl-dev          # the desktop window and its tests, the MUM map
  qt6-svg-dev                     # the MUM map saved as SVG
  fonts-dejavu-core               # the map's labels when kavo-cli draws it without a display
  libbenchmark-dev                # micro-benchmarks
  mummer time python3             # the benchmark and its agreement check against a peer tool
  python3-matplotlib              # the benchmark's plots (bench/scaling.py --svg)
  bedtools                        # the BED result checked as genome tools read it (tests/cli/browser_formats.sh)
  snakemake                       # the workflow that runs the reference in parts (tests/workflow)
  python3-dev python3-pybind11    # the Python module kavo (pybind11: C++ types and exceptions to Python)
  python3-numpy                   # the Python module's tables as NumPy arrays
  python3-pytest                  # the Python module's tests
  python3-pandas                  # the Python module's to_pandas() under test
  valgrind                        # a whole run under memcheck (tests/robustness)
  clang libclang-rt-14-dev        # libFuzzer targets (fuzz/)
  dpkg-dev file                   # the .deb (cpack): dpkg-shlibdeps works out its dependencies, file finds the programs
)

case "$purpose" in
  cli) packages=("${cli_packages[@]}") ;;
  all) packages=("${cli_packages[@]}" "${all_packages[@]}") ;;
  *) echo "usage: scripts/setup-debian.sh [cli|all]: 'cli' for kavo-cli alone, 'all' (the default) to build and test everything" >&2
     exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}" >&2
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
