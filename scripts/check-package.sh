#!/usr/bin/env bash
# Usage: scripts/check-package.sh PACKAGE.deb
# Checks a built Debian package of qxreplay without installing it: unpacked
# into a scratch root with dpkg-deb -x, its program must print its help (with
# the package's version) and the timeline report of the demo recording, and
# every library the loader maps for it (ldd) must belong to a package that
# its Depends field names.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
deb="$(readlink -f "$1")"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

fail() { echo "check-package: $*" >&2; exit 1; }

dpkg-deb -x "$deb" "$scratch/root"
program="$scratch/root/usr/bin/qxreplay"
[[ -x "$program" ]] || fail "no program at /usr/bin/qxreplay in $deb"
version="$(dpkg-deb -f "$deb" Version)"
echo "package: $(basename "$deb"), version $version"

# Logs go to the scratch directory, not the machine's temporary directory.
export TMPDIR="$scratch/tmp"
mkdir -p "$TMPDIR"

help="$("$program" --help)"
grep -qx "Version: $version" <<<"$help" || fail "the help does not end with Version: $version"
echo "--help: ok ($(wc -l <<<"$help") lines)"

mkdir -p "$scratch/work"
sqlite3 "$scratch/work/tmp.rpl" < "$root/examples/demo/recording.sql"
"$program" --getTimeLine --tempDir "$scratch/work" --execId 1 >"$scratch/report.json" \
  2>"$scratch/report.err"
[[ ! -s "$scratch/report.err" ]] || fail "the timeline report wrote on stderr: $(cat "$scratch/report.err")"
python3 - "$scratch/report.json" <<'PY'
import json, sys
sources = json.load(open(sys.argv[1]))["sources"]
assert sources and all(s["timelines"] for s in sources), "no executed lines in the report"
print("timeline report: ok (" + ", ".join(s["source"] for s in sources) + ")")
PY

# Package names of the Depends field: alternatives and versions left out.
depends="$(dpkg-deb -f "$deb" Depends | tr ',|' '\n\n' | sed -e 's/(.*)//' -e 's/:.*//' -e 's/ //g')"
missing=0
while read -r library package; do
  if ! grep -qx "$package" <<<"$depends"; then
    echo "check-package: $library belongs to $package, which Depends does not name" >&2
    missing=1
  fi
done < <("$root/scripts/library-packages.sh" "$program")
[[ "$missing" -eq 0 ]] || fail "Depends: $(dpkg-deb -f "$deb" Depends)"
echo "libraries: every one ldd lists belongs to a package named in Depends"
