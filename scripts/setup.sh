#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what the build, the program and the tests need and this machine lacks (Debian, as root).
#   scripts/setup.sh [run|test|package|bench|windows|windows-package|icons]...
set -euo pipefail

# libmpg123 decodes what --trim-silence, --snap and the clip match look at; KISS FFT matches the clip.
build=(cmake ninja-build g++ qt6-base-dev libgl-dev pkg-config libmpg123-dev libkissfft-dev)
run=(fonts-wqy-microhei qt6-translations-l10n)
# The window tests look at the window as the user sees it, in its CJK font, and at Qt's own
# texts in Chinese; the suite also makes the Debian package (the package set). The exact cut's
# outputs are decoded by mpg123 and ffmpeg, the two kinds of gapless player, and by GStreamer's
# mpegaudioparse and mpg123audiodec (plugins-good; audioconvert and gst-launch-1.0 beside it);
# a split's pieces also by mpv. The silence trim's tests encode their inputs with sox and lame.
test=(libgtest-dev libgmock-dev mpg123 ffmpeg clang libclang-rt-14-dev locales fonts-wqy-microhei
      qt6-translations-l10n help2man dpkg-dev file lintian desktop-file-utils appstream
      gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good mpv sox lame)
# help2man writes the manual page; CPack runs dpkg-shlibdeps on the ELF files that file finds;
# the package, its desktop entry and its metainfo are checked with Debian's and freedesktop's tools.
package=(help2man dpkg-dev file lintian desktop-file-utils appstream)
bench=(hyperfine lame sox ffmpeg mp3splt mpgtx time espeak-ng bc)
# scripts/make-icons.sh: the SVG drawn at each size, the sizes put together as a Windows icon.
icons=(librsvg2-bin icoutils)
players=(mpg123 ffmpeg lame sox libsox-fmt-mp3 madplay mplayer mpv gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav)
# The Windows build (scripts/build-windows.sh): mingw-w64 with the posix thread model (std::mutex),
# wine to run its tests; GoogleTest is built from libgtest-dev's sources with the same compiler;
# mpg123 and kissfft from Debian's source packages (scripts/windows-deps.sh).
windows=(g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev binutils-mingw-w64-x86-64 wine wine64
         libgtest-dev libgmock-dev make patch bzip2 xz-utils pkg-config)
# The Windows installer (scripts/package-windows.sh): Qt's source package is unpacked by
# dpkg-source and built with the host's Qt tools; wine's tablet headers stand in for the ones
# Debian's source leaves out; NSIS makes the installer; Qt's catalogs (qtbase's) go into it.
windows_package=(dpkg-dev qt6-base-dev-tools libwine-dev nsis qt6-translations-l10n)

wanted=("${build[@]}")
for set in "$@"; do
    case "$set" in
        run)   wanted+=("${run[@]}") ;;
        test)  wanted+=("${test[@]}") ;;
        package) wanted+=("${package[@]}") ;;
        bench) wanted+=("${bench[@]}") ;;
        players) wanted+=("${players[@]}") ;;
        windows) wanted+=("${windows[@]}") ;;
        windows-package) wanted+=("${windows_package[@]}") ;;
        icons) wanted+=("${icons[@]}") ;;
        *) echo "setup.sh: unknown set '$set'" >&2; exit 2 ;;
    esac
done

missing=()
for package in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
# Whether a process holds a lock on the file: apt's locks are fcntl locks, listed in /proc/locks
# as major:minor:inode in hex, hex, decimal ("->" marks a process still waiting for one).
lock_held() {
    local major minor inode
    read -r major minor inode < <(stat -c '%Hd %Ld %i' "$1" 2>/dev/null) || return 1
    awk -v id="$(printf '%02x:%02x:%s' "$major" "$minor" "$inode")" \
        '$2 != "->" && $6 == id { found = 1 } END { exit !found }' /proc/locks
}

if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    # A desktop's automatic updates may hold apt's locks: wait up to 10 minutes for them. apt
    # waits for dpkg's locks itself; for the package lists' lock, which `apt-get update` does not
    # wait for, a run that fails while another process holds it is tried again.
    wait_lock=(-o DPkg::Lock::Timeout=600)
    deadline=$((SECONDS + 600))
    until $sudo apt-get "${wait_lock[@]}" update -q; do
        status=$?
        lock_held /var/lib/apt/lists/lock && [ $SECONDS -lt $deadline ] || exit $status
        echo "Waiting for another process to release /var/lib/apt/lists/lock..."
        while lock_held /var/lib/apt/lists/lock && [ $SECONDS -lt $deadline ]; do
            sleep 2
        done
    done
    DEBIAN_FRONTEND=noninteractive $sudo apt-get "${wait_lock[@]}" install -y -q --no-install-recommends "${missing[@]}"
fi
