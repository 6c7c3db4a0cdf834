#!/usr/bin/env bash
# Usage: scripts/library-packages.sh PROGRAM
# Prints one line "LIBRARY PACKAGE" for every shared library the dynamic
# loader maps for PROGRAM (as ldd lists them, those loaded for other
# libraries included): the Debian package that installed the file. A
# library that no package holds is printed with the package "-", and the
# exit status is then 1.
set -euo pipefail

program="$1"

# dpkg knows a file by the path its package installed, which on a merged
# /usr may differ from the one the loader names: try each spelling.
package_of() {
  local library="$1" candidate owner
  for candidate in "$library" "/usr$library" "$(readlink -f "$library")"; do
    owner="$(dpkg -S "$candidate" 2>/dev/null | head -n 1 | cut -d: -f1 || true)"
    if [[ -n "$owner" ]]; then
      echo "$owner"
      return 0
    fi
  done
  echo "-"
}

status=0
libraries="$(ldd "$program" | awk '$2 == "=>" && $3 ~ /^\// { print $3 } $1 ~ /^\// { print $1 }')"
for library in $libraries; do
  package="$(package_of "$library")"
  [[ "$package" == "-" ]] && status=1
  echo "$library $package"
done
exit "$status"
