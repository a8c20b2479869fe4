#!/usr/bin/env bash
# Installs what the build and the tests need and is not yet on the machine:
# Debian packages (apt-get update only when something is missing), a Node.js
# and npm new enough for the locked interface tools, and the interface's npm
# packages from the committed lock file. Sourced, it only defines its
# functions (tools/setup.test.sh calls them).
set -euo pipefail

# The Node.js and npm the locked interface tools run on: Vite 8 and rolldown
# ask for ^20.19.0 || >=22.12.0, Vitest for ^20 || ^22 || >=24 (so neither
# 21 nor 23), camera-controls for npm 10.8.2 or newer. tools/setup.test.sh
# holds these figures against ui/package-lock.json.
NODE_WANTED='Node.js 20.19+, 22.12+ or 24+'
NPM_MIN=10.8.2
# Where Debian offers no such Node.js (Debian 12 has 18), these come from
# the npm registry, whose node-linux-* packages ship the official binary:
# 20.20.2 is the build the project's machines run.
REGISTRY_NODE=20.20.2
REGISTRY_NPM=11.19.1
NODE_PREFIX=/usr/local

# "20.19.0" (or "v20.19.0") as three numbers; fails on anything else.
version_parts() {
  [[ "$1" =~ ^v?([0-9]+)\.([0-9]+)\.([0-9]+) ]] || return 1
  echo "${BASH_REMATCH[1]} ${BASH_REMATCH[2]} ${BASH_REMATCH[3]}"
}

# What is wrong with the `node` on PATH, or nothing when it will do.
node_problem() {
  local found version major minor _
  found="$(command -v node)" || { echo "no Node.js on PATH"; return; }
  version="$(node --version 2>/dev/null)" || version=''
  read -r major minor _ <<<"$(version_parts "$version")" || true
  if [[ -z "${major:-}" ]]; then
    echo "$found gave no Node.js version"
  elif ! (( (major == 20 && minor >= 19) || (major == 22 && minor >= 12) || major >= 24 )); then
    echo "Node.js $version ($found) is not one the locked tools run on"
  fi
  return 0
}

# What is wrong with the `npm` on PATH, or nothing when it will do.
npm_problem() {
  local found version have want i
  found="$(command -v npm)" || { echo "no npm on PATH"; return; }
  version="$(npm --version 2>/dev/null)" || version=''
  read -r -a have <<<"$(version_parts "$version")" || true
  (( ${#have[@]} == 3 )) || { echo "$found gave no npm version"; return; }
  read -r -a want <<<"$(version_parts "$NPM_MIN")"
  for i in 0 1 2; do
    (( have[i] > want[i] )) && return
    (( have[i] < want[i] )) && { echo "npm $version ($found) is older than $NPM_MIN"; return 0; }
  done
  return 0
}

# Succeeds when the Node.js and npm on PATH will do; otherwise says in one
# line what is wrong and what to install, and fails.
check_node() {
  local problems
  problems="$(node_problem; npm_problem)"
  [[ -z "$problems" ]] && return 0
  echo "setup: ${problems//$'\n'/; }: install $NODE_WANTED with npm $NPM_MIN or newer" >&2
  return 1
}

# Sets `privileged` to the prefix that runs a command as root (nothing
# when this is root, sudo otherwise); when neither works, says so in one
# line and fails.
privileged=()
use_privilege() {
  [[ "$(id -u)" == 0 ]] && { privileged=(); return 0; }
  if command -v sudo >/dev/null && sudo -v 2>/dev/null; then
    privileged=(sudo)
    return 0
  fi
  echo "setup: installing $1 needs root, and this is not root and sudo does not work here: run tools/setup.sh as root" >&2
  return 1
}

# The registry's Node.js and npm into NODE_PREFIX, whichever of the two is
# missing or too old, unpacked from the packages an existing npm fetches.
install_registry_node() {
  local arch work wanted=()
  case "$(uname -m)" in
    x86_64) arch=x64 ;;
    aarch64) arch=arm64 ;;
    *) echo "setup: no Node.js package for $(uname -m): install $NODE_WANTED with npm $NPM_MIN or newer" >&2; return 1 ;;
  esac
  [[ -z "$(node_problem)" ]] || wanted+=("node-linux-$arch@$REGISTRY_NODE")
  [[ -z "$(npm_problem)" ]] || wanted+=("npm@$REGISTRY_NPM")
  command -v npm >/dev/null || { check_node; return 1; }
  use_privilege "${wanted[*]}" || return 1
  echo "setup: installing ${wanted[*]} from the npm registry into $NODE_PREFIX"
  work="$(mktemp -d)"
  if ! (cd "$work" && npm pack --silent "${wanted[@]}" >/dev/null); then
    rm -rf "$work"
    echo "setup: the npm registry did not hand over ${wanted[*]}: install $NODE_WANTED with npm $NPM_MIN or newer" >&2
    return 1
  fi
  local status=0
  if [[ -f "$work/node-linux-$arch-$REGISTRY_NODE.tgz" ]]; then
    mkdir "$work/node"
    tar -xzf "$work/node-linux-$arch-$REGISTRY_NODE.tgz" -C "$work/node" &&
      "${privileged[@]}" install -D -m 755 "$work/node/package/bin/node" "$NODE_PREFIX/bin/node" || status=1
  fi
  if (( status == 0 )) && [[ -f "$work/npm-$REGISTRY_NPM.tgz" ]]; then
    mkdir "$work/npm"
    tar -xzf "$work/npm-$REGISTRY_NPM.tgz" -C "$work/npm" &&
      "${privileged[@]}" rm -rf "$NODE_PREFIX/lib/node_modules/npm" &&
      "${privileged[@]}" mkdir -p "$NODE_PREFIX/lib/node_modules" "$NODE_PREFIX/bin" &&
      "${privileged[@]}" cp -R "$work/npm/package" "$NODE_PREFIX/lib/node_modules/npm" &&
      "${privileged[@]}" ln -sf ../lib/node_modules/npm/bin/npm-cli.js "$NODE_PREFIX/bin/npm" &&
      "${privileged[@]}" ln -sf ../lib/node_modules/npm/bin/npx-cli.js "$NODE_PREFIX/bin/npx" || status=1
  fi
  rm -rf "$work"
  hash -r
  (( status == 0 )) || { echo "setup: could not place ${wanted[*]} in $NODE_PREFIX" >&2; return 1; }
  local first
  for first in node npm; do
    if [[ -x "$NODE_PREFIX/bin/$first" && "$(command -v "$first")" != "$NODE_PREFIX/bin/$first" ]]; then
      echo "setup: $first is in $NODE_PREFIX/bin now, but PATH finds $(command -v "$first") first: put $NODE_PREFIX/bin first on PATH" >&2
      return 1
    fi
  done
  check_node
}

main() {
  local root
  root="$(cd "$(dirname "$0")/.." && pwd)"

  local packages=(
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
  # Debian's Node.js and npm where there are none: enough on a Debian whose
  # Node.js will do, and otherwise the npm that fetches a newer one.
  command -v node >/dev/null || packages+=(nodejs)
  command -v npm >/dev/null || packages+=(npm)
  # The close-gate end-to-end test sends the window manager's close message with python3.
  command -v python3 >/dev/null || packages+=(python3)

  local missing=() p status
  for p in "${packages[@]}"; do
    status="$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)"
    [[ "$status" == "install ok installed" ]] || missing+=("$p")
  done
  if (( ${#missing[@]} )); then
    use_privilege "${missing[*]}" || exit 1
    echo "setup: installing ${missing[*]}"
    "${privileged[@]}" apt-get update
    "${privileged[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
    hash -r
  fi

  check_node 2>/dev/null || install_registry_node || exit 1

  # npm ci only when the lock file changed since the last install.
  cd "$root/ui"
  local stamp=node_modules/.qb-installed
  if [[ ! -f "$stamp" ]] || ! cmp -s package-lock.json "$stamp"; then
    echo "setup: npm ci"
    npm ci --no-audit --no-fund
    cp package-lock.json "$stamp"
  fi
}

[[ "${BASH_SOURCE[0]}" != "$0" ]] || main "$@"
