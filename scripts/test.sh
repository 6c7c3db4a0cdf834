#!/usr/bin/env bash
# Installs what the build needs, builds everything into build/ and runs the
# whole test suite.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# QX_BUILD_DIR picks another build directory (default: build/).
build="${QX_BUILD_DIR:-$root/build}"

"$root/scripts/install-deps.sh" --tests
cmake -S "$root" -B "$build" -G Ninja >/dev/null
ninja -C "$build"
# The editor's own protocol test client, for the editor-client tests.
npm ci --prefix "$root/tests/editor-client" --no-audit --no-fund --loglevel=error >/dev/null
# playwright-core, which drives chromium for the overview page's test (it
# downloads no browser of its own).
npm ci --prefix "$root/tests/browser" --no-audit --no-fund --loglevel=error >/dev/null
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
