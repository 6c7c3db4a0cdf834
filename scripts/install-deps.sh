#!/usr/bin/env bash
# Installs every Debian package the build, the tests, the fuzzers and the
# benchmarks need. Idempotent: quick and quiet when everything is present.
# With --tests it adds what only the test suite uses: chromium, the browser
# the overview page's test drives (the demo does without it).
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  libboost-log-dev libboost-program-options-dev libboost-filesystem-dev
  libboost-thread-dev libboost-dev
  libsqlite3-dev sqlite3 nlohmann-json3-dev libzip-dev libssl-dev libgtest-dev
  openssl zip unzip python3 python3-jsonschema
  clang libclang-rt-14-dev clang-format
  nodejs
  dpkg-dev file
)
case "${1:-}" in
  --tests) packages+=(chromium) ;;
  "") ;;
  *) echo "usage: $0 [--tests]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  echo "installing: ${missing[*]}" >&2
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
