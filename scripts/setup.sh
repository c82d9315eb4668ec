#!/usr/bin/env bash
# Installs what the build, the program and the tests need and this machine lacks (Debian, as root).
#   scripts/setup.sh [run|test|package|bench|windows|windows-package]...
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
# The Windows build (scripts/build-windows.sh): mingw-w64 with the posix thread model (std::mutex),
# wine to run its tests; GoogleTest is built from libgtest-dev's sources with the same compiler.
windows=(g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev binutils-mingw-w64-x86-64 wine wine64
         libgtest-dev libgmock-dev)
# The Windows installer (scripts/package-windows.sh): Qt's source package is unpacked by
# dpkg-source and built with the host's Qt tools; wine's tablet headers stand in for the ones
# Debian's source leaves out; NSIS makes the installer; Qt's Chinese catalogs go into it.
windows_package=(dpkg-dev qt6-base-dev-tools libwine-dev nsis qt6-translations-l10n)

wanted=("${build[@]}")
for set in "$@"; do
    case "$set" in
        run)   wanted+=("${run[@]}") ;;
        test)  wanted+=("${test[@]}") ;;
        package) wanted+=("${package[@]}") ;;
        bench) wanted+=("${bench[@]}") ;;
        windows) wanted+=("${windows[@]}") ;;
        windows-package) wanted+=("${windows_package[@]}") ;;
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
