#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing Quor need, and
# the npm packages of the page tests. Safe to run again: it installs only what is missing.
#
#   scripts/setup.sh              everything, for building, running and testing
#   scripts/setup.sh --program    only what building and running Quor needs: no test
#                                 tools, no Node.js and no npm registry (scripts/run.sh
#                                 uses this)
set -euo pipefail
program_only=false
case "${1:-}" in
  "") ;;
  --program) program_only=true ;;
  *) echo "usage: scripts/setup.sh [--program]" >&2; exit 2 ;;
esac

# What building and running Quor needs (scripts/run.sh and scripts/demo.sh).
packages=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config git
  # libraries
  libsqlite3-dev libsqlitecpp-dev nlohmann-json3-dev libcurl4-openssl-dev libsodium-dev
  libsimdjson-dev zlib1g-dev libbrotli-dev libicu-dev libcpp-httplib-dev
  # desktop layer (Xlib finds the game's window for the badges over it)
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libx11-dev libxext-dev
  # a virtual screen and a session bus on a machine without a display; the web views'
  # rendering there
  xvfb xauth dbus-daemon dbus-x11 libgl1-mesa-dri
  # the web process's sandbox: its namespaces and its filtered session bus
  bubblewrap xdg-dbus-proxy
  # the scripts' helpers (private diagnostics file, the demo's log feeder)
  python3
  # the pages' fonts: the typeface, the symbols DejaVu lacks (the overlay's reset
  # button), and DejaVu itself
  fonts-inter fonts-symbola fonts-dejavu-core
)
# What the tests and benchmarks add.
test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev
  # fuzzing (the fuzz preset; GCC builds everything else)
  clang-19 libclang-rt-19-dev
  # signs and checks update packages in the cross-check tests (and signs releases)
  minisign
  # page tests and the GUI smoke test's pointer clicks
  chromium libxtst-dev
  # real desktops in the GUI smoke tests: a reparenting window manager, a compositor,
  # pointer clicks and screenshots of the X root
  openbox xcompmgr xdotool x11-apps imagemagick
)
if ! $program_only; then
  packages+=("${test_packages[@]}")
  # Node.js and npm drive the page tests; take Debian's only when no node is on the machine.
  command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  echo "Installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# playwright-core drives Debian's Chromium in the page tests (it downloads no browser).
$program_only && exit 0
if ! cmp -s package-lock.json node_modules/.quor-installed-lock 2>/dev/null; then
  npm ci --no-audit --no-fund --loglevel=error
  cp package-lock.json node_modules/.quor-installed-lock
fi
