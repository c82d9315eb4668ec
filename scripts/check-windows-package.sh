#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Tries the Windows installer as a Chinese user would, under wine on a virtual screen: opens it
# on its first page (the licence), installs it silently into a fresh zh_CN prefix (the programs
# and the licences beside them), starts the installed snipwell.exe, opens its file dialog (it
# must say 打开, Qt's Chinese), then uninstalls while the program runs (exit 2, nothing removed,
# the entry kept) and after it has ended (exit 0, everything gone). Screenshots of the licence
# page, the window and the dialog land in build-windows-package/. Not part of the tests: it needs the
# installer that scripts/package-windows.sh makes (an hour the first time).
#   scripts/check-windows-package.sh [INSTALLER]
set -euo pipefail
cd "$(dirname "$0")/.."
installer=$(realpath "${1:-$(scripts/package-windows.sh | tail -n 1)}")
out=$(realpath build-windows-package)
apt_wanted=(xvfb xdotool imagemagick locales)
missing=()
for package in "${apt_wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
    apt-get update -q -o DPkg::Lock::Timeout=600 && DEBIAN_FRONTEND=noninteractive apt-get install -y -q \
        -o DPkg::Lock::Timeout=600 --no-install-recommends "${missing[@]}"
fi
locale -a | grep -qi '^zh_CN.utf8$' || localedef -i zh_CN -f UTF-8 zh_CN.UTF-8

export WINEPREFIX=$out/wine-zh WINEDEBUG=-all LANG=zh_CN.UTF-8 DISPLAY=:77
rm -rf "$WINEPREFIX"
Xvfb :77 -screen 0 1024x768x24 >/dev/null 2>&1 &
xvfb=$!
trap 'wineserver -k 2>/dev/null || true; kill $xvfb 2>/dev/null || true' EXIT
sleep 1
WINEDLLOVERRIDES="mscoree,mshtml=" wineboot --init >/dev/null 2>&1
wine winecfg -v win10 >/dev/null 2>&1   # wine says Windows 7 unless told; the installer wants 10 1903

failed=0
check() { if eval "$2"; then echo "ok: $1"; else echo "FAILED: $1"; failed=1; fi; }
reg_entry() { wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Snipwell' >/dev/null 2>&1; }
folder=$WINEPREFIX/drive_c/Snipwell

# The installer's first page, as a user who starts it sees it: the licence, under Chinese buttons.
wine "$installer" >/dev/null 2>&1 &
setup=$!
page=""
for _ in $(seq 60); do
    page=$(xdotool search --name "^Snipwell 安装" 2>/dev/null | head -n 1) && [ -n "$page" ] && break
    sleep 1
done
sleep 2
import -window root "$out/check-licence.png"
check "the installer opens (its first page, the licence: check-licence.png)" '[ -n "$page" ]'
kill "$setup" 2>/dev/null || true
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true

status=0; wine "$installer" /S '/D=C:\Snipwell' || status=$?
check "silent install exits 0" '[ $status -eq 0 ]'
check "programs installed" '[ -f "$folder/snipwell.exe" ] && [ -f "$folder/snipwell-cut.exe" ] && [ -f "$folder/translations/qtbase_zh_CN.qm" ]'
check "licences installed beside them" '[ -f "$folder/licenses/Snipwell/LICENSE.txt" ] && [ -f "$folder/licenses/Qt/LGPL-3.0-only.txt" ] && [ -f "$folder/licenses/GCC runtime/copyright.txt" ]'

wine 'C:\Snipwell\snipwell.exe' >/dev/null 2>&1 &
window=""
for _ in $(seq 60); do
    window=$(xdotool search --name "Snipwell By Moorvane" 2>/dev/null | head -n 1) && [ -n "$window" ] && break
    sleep 1
done
check "the window opens" '[ -n "$window" ]'
import -window root "$out/check-window.png"
xdotool mousemove --window "$window" 48 20 click 1   # 添加单个文件
dialog=""
for _ in $(seq 30); do
    dialog=$(xdotool search --name "^打开$" 2>/dev/null | head -n 1) && [ -n "$dialog" ] && break
    sleep 1
done
sleep 2
import -window root "$out/check-dialog.png"
check "the open dialog speaks Chinese (打开)" '[ -n "$dialog" ]'

status=0; wine 'C:\Snipwell\uninstall.exe' /S '_?=C:\Snipwell' || status=$?
check "uninstall while it runs stops (exit 2)" '[ $status -eq 2 ]'
check "... and removes nothing" '[ -f "$folder/snipwell.exe" ] && [ -f "$folder/Qt6Core.dll" ] && reg_entry'

xdotool key --window "$dialog" Escape 2>/dev/null || true
pkill -f 'snipwell.exe' || true
for _ in $(seq 20); do pgrep -f 'snipwell.exe' >/dev/null || break; sleep 1; done
status=0; wine 'C:\Snipwell\uninstall.exe' /S '_?=C:\Snipwell' || status=$?
check "uninstall after it ended exits 0" '[ $status -eq 0 ]'
check "... removes the programs, the licences and the entry" '[ ! -e "$folder/snipwell.exe" ] && [ ! -e "$folder/Qt6Core.dll" ] && [ ! -e "$folder/licenses" ] && ! reg_entry'
exit $failed
