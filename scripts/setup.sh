#!/usr/bin/env bash
# Installs what the build, the program and the tests need and this machine lacks (Debian, as root).
#   scripts/setup.sh [run|test|package|bench]...
set -euo pipefail

build=(cmake ninja-build g++ qt6-base-dev libgl-dev)
run=(fonts-wqy-microhei qt6-translations-l10n)
# The window tests look at the window as the user sees it, in its CJK font, and at Qt's own
# texts in Chinese; the suite also makes the Debian package (the package set).
test=(libgtest-dev libgmock-dev mpg123 clang libclang-rt-14-dev locales fonts-wqy-microhei
      qt6-translations-l10n help2man dpkg-dev file)
# help2man writes the manual page; CPack runs dpkg-shlibdeps on the ELF files that file finds.
package=(help2man dpkg-dev file)
bench=(hyperfine lame sox ffmpeg mp3splt mpgtx time)

wanted=("${build[@]}")
for set in "$@"; do
    case "$set" in
        run)   wanted+=("${run[@]}") ;;
        test)  wanted+=("${test[@]}") ;;
        package) wanted+=("${package[@]}") ;;
        bench) wanted+=("${bench[@]}") ;;
        *) echo "setup.sh: unknown set '$set'" >&2; exit 2 ;;
    esac
done

missing=()
for package in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
