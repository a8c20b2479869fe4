#!/usr/bin/env bash
# Installs what the build and the tests need and is not yet on the machine:
# Debian packages (apt-get update only when something is missing) and the
# interface's npm packages from the committed lock file.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

packages=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev webkit2gtk-driver bubblewrap xdg-dbus-proxy
  nlohmann-json3-dev libssl-dev libbrotli-dev libcurl4-openssl-dev libsecret-1-dev libcpp-httplib-dev
  emscripten node-acorn
  chromium xvfb xauth imagemagick xdotool
  fonts-manrope fonts-liberation2 fonts-noto-cjk
  # fonttools cuts the bundled fonts at build time; pdftotext reads the manuals back in tests
  fonttools python3-brotli poppler-utils
  # the credential-store tests run a private session bus with a keyring daemon
  dbus dbus-bin gnome-keyring
  # the file chooser tests read the GTK dialog through the accessibility bus
  at-spi2-core python3-gi gir1.2-atspi-2.0
)

missing=()
# Node.js and npm come with the machine (npm 11 is needed for Vite 8); take
# Debian's only where there is none.
command -v node >/dev/null || packages+=(nodejs npm)
# The close-gate end-to-end test sends the window manager's close message with python3.
command -v python3 >/dev/null || packages+=(python3)
for p in "${packages[@]}"; do
  status="$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)"
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
if (( ${#missing[@]} )); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [[ "$(id -u)" == 0 ]] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

# npm ci only when the lock file changed since the last install.
cd "$root/ui"
stamp=node_modules/.qb-installed
if [[ ! -f "$stamp" ]] || ! cmp -s package-lock.json "$stamp"; then
  echo "setup: npm ci"
  npm ci --no-audit --no-fund
  cp package-lock.json "$stamp"
fi
