#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Puts the licence's SPDX line at the head of every tracked source file that lacks it (after a
# #! line): "// SPDX-License-Identifier: GPL-3.0-or-later" in C++ and resource files, "# ..." in
# shell, Python and CMake files. Running it again changes nothing. With --check it changes
# nothing and fails naming each file that lacks the line (scripts/test.sh runs it so).
#   scripts/spdx.sh [--check]
set -euo pipefail
cd "$(dirname "$0")/.."
identifier="SPDX-License-Identifier: GPL-3.0-or-later"
check=0
[ "${1:-}" = "--check" ] && check=1

missing=0
while IFS= read -r -d '' file; do
    case "$file" in
        *.cpp | *.h | *.h.in | *.rc | *.rc.in) line="// $identifier" ;;
        *.sh | *.py | *.cmake | CMakeLists.txt | */CMakeLists.txt | .ci/run) line="# $identifier" ;;
        *) continue ;;
    esac
    # Within the first two lines: the line itself, or a #! line and then it.
    head -n 2 "$file" | grep -qxF "$line" && continue
    if [ "$check" -eq 1 ]; then
        echo "spdx: $file lacks '$line' at its head" >&2
        missing=1
    elif head -c 2 "$file" | grep -q '^#!'; then
        sed -i "1a $line" "$file"
    else
        sed -i "1i $line" "$file"
    fi
done < <(git ls-files -z)
exit $missing
