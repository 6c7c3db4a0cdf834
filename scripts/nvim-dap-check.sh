#!/usr/bin/env bash
# Usage: scripts/nvim-dap-check.sh [NVIM_DAP_DIR]
# Runs the README's Neovim setup for real: headless Neovim with nvim-dap
# (a checkout of it in NVIM_DAP_DIR, or $QX_NVIM_DAP) drives the built
# program ($QX_PROGRAM, default build/app/qxreplay) over the demo recording,
# once per configuration of the setup (the plain and the time-travel mode),
# each to the stop at a breakpoint. Skipped, with status 0, when nvim or the
# nvim-dap checkout is missing.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dap="${1:-${QX_NVIM_DAP:-}}"
program="$(readlink -f "${QX_PROGRAM:-$root/build/app/qxreplay}")"

if ! command -v nvim >/dev/null; then
  echo "nvim-dap check skipped: no nvim (Debian's neovim package)"
  exit 0
fi
if [[ -z "$dap" || ! -f "$dap/lua/dap.lua" ]]; then
  echo "nvim-dap check skipped: no nvim-dap checkout given (NVIM_DAP_DIR or QX_NVIM_DAP)"
  exit 0
fi
[[ -x "$program" ]] || { echo "no program at $program" >&2; exit 1; }
echo "$(nvim --version | head -n 1), nvim-dap at $dap, $program"

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
# The setup exactly as the README shows it.
python3 - "$root/README.md" >"$scratch/setup.lua" <<'PY'
import re, sys
text = open(sys.argv[1], encoding="utf-8").read()
block = re.search(r"<!-- nvim-dap setup -->\n```lua\n(.*?)```", text, re.S)
if not block:
    sys.exit("README.md has no nvim-dap setup block")
print(block.group(1), end="")
PY
mkdir -p "$scratch/work" "$scratch/tmp"
sqlite3 "$scratch/work/tmp.rpl" < "$root/examples/demo/recording.sql"

for configuration in 1 2; do
  (cd "$root/examples/demo/workspace" &&
    TMPDIR="$scratch/tmp" QX_NVIM_DAP="$(readlink -f "$dap")" QX_NVIM_SETUP="$scratch/setup.lua" \
      QX_PROGRAM="$program" QX_WORK_DIR="$scratch/work" QX_CONFIGURATION="$configuration" \
      timeout 120 nvim --headless -u NONE -i NONE -n -c "luafile $root/scripts/nvim-dap-check.lua")
done
echo "nvim-dap check passed"
