#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the Windows installer: snipwell.exe and snipwell-cut.exe with the Qt DLLs and plugins
# they need and the licences of all of it, a Start-menu entry and an uninstaller (NSIS). The
# installer's path is the last line.
#
# Qt 6 for Windows is built once from Debian's qt6-base source with mingw-w64 into
# $SNIPWELL_QT_CACHE (default: the user's cache folder, snipwell/qt6-mingw in it) and reused later:
# about an hour on two cores and 4 GB of disk the first time, seconds afterwards (its source from
# scripts/deb-source.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
cache=${SNIPWELL_QT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/snipwell/qt6-mingw}
dir=${SNIPWELL_WINDOWS_PACKAGE_DIR:-build-windows-package}
jobs=${SNIPWELL_JOBS:-2}
qt=$cache/install

# What the steps print goes to a log (the Qt build alone prints thousands of warnings); the
# terminal gets a line per step and, at the end, whether it worked and where the installer is.
mkdir -p "$dir"
log=$(realpath "$dir")/package.log
: >"$log"
exec 3>&2 2>>"$log"
say() { echo "package-windows: $*" >&3; }
finish() {
    local status=$?
    if [ "$status" -ne 0 ]; then
        say "FAILED (exit $status). The last lines of $log:"
        tail -n 30 "$log" >&3
    fi
}
trap finish EXIT

say "installing what is missing (log: $log)"
scripts/setup.sh windows windows-package >&2

build_qt() {
    mkdir -p "$cache/src"
    [ -d "$cache/src/qt6-base" ] || scripts/deb-source.sh qt6-base "$cache/src/qt6-base" >&2
    local src=$cache/src/qt6-base
    # Debian's source leaves out the tablet headers; wine's have the same declarations, given
    # the two wine macros they use and the calling convention name of the original's.
    mkdir -p "$src/src/3rdparty/wintab"
    {
        echo '#include <windows.h>'
        echo '#define WINELIB_NAME_AW(x) x##W'
        echo '#define DECL_WINELIB_TYPE_AW(type) typedef WINELIB_NAME_AW(type) type;'
        echo '#ifndef API'
        echo '#define API WINAPI'
        echo '#endif'
        cat /usr/include/wine/wine/windows/wintab.h
    } >"$src/src/3rdparty/wintab/wintab.h"
    cp /usr/include/wine/wine/windows/pktdef.h "$src/src/3rdparty/wintab/"
    # Qt 6.4 leaves dynamic OpenGL on without OpenGL; the window plugin then asks for a context.
    sed -i 's/^#if QT_CONFIG(dynamicgl)$/#if QT_CONFIG(dynamicgl) \&\& QT_CONFIG(opengl)/' \
        "$src/src/plugins/platforms/windows/qwindowswindow.cpp"
    # Only what the window needs: Core, Gui, Widgets (and Test). The host's Qt tools (moc, rcc,
    # uic) from qt6-base-dev-tools do the build-time work.
    cmake -S "$src" -B "$cache/build" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-x86_64.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$qt" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DBUILD_SHARED_LIBS=ON -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
        -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF \
        -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_opengl=OFF -DINPUT_openssl=no >&2
    nice -n 19 cmake --build "$cache/build" -j "$jobs" >&2
    cmake --install "$cache/build" >&2
}

if [ ! -f "$qt/lib/cmake/Qt6Widgets/Qt6WidgetsConfig.cmake" ]; then
    say "building Qt for Windows into $cache (once; about an hour)"
    build_qt
fi
if [ "${1:-}" = "--qt-only" ]; then
    say "done: Qt for Windows is in $qt"
    exit 0
fi
say "building snipwell.exe and snipwell-cut.exe"

# Both programs, against that Qt: its own toolchain file adds it to the places searched and
# loads ours after it; and against libmpg123 and KISS FFT, linked in statically.
deps=$(scripts/windows-deps.sh | tail -n 1)
cmake -S . -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake" \
    -DQT_CHAINLOAD_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DSNIPWELL_WINDOWS_DEPS="$deps" \
    -DSNIPWELL_BUILD_TESTS=OFF -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake >&2
cmake --build "$dir" -j "$jobs" >&2

# What the installer holds: the programs, Qt's Windows platform plugin and style, every DLL
# that these import and the system does not have, Qt's Chinese texts, and a qt.conf that makes
# the program's folder Qt's prefix.
stage=$dir/stage
rm -rf "$stage"
mkdir -p "$stage/platforms" "$stage/styles" "$stage/translations"
cp "$dir/app/snipwell.exe" "$dir/cli/snipwell-cut.exe" "$stage/"
cp "$qt/plugins/platforms/qwindows.dll" "$stage/platforms/"
cp "$qt/plugins/styles/"*.dll "$stage/styles/" 2>/dev/null || true
libraries=("$qt/bin" /usr/lib/gcc/x86_64-w64-mingw32/*-posix /usr/x86_64-w64-mingw32/lib)
queue=("$stage"/*.exe "$stage"/platforms/*.dll "$stage"/styles/*.dll)
while [ ${#queue[@]} -gt 0 ]; do
    file=${queue[0]}
    queue=("${queue[@]:1}")
    for dll in $(x86_64-w64-mingw32-objdump -p "$file" | sed -n 's/^[[:space:]]*DLL Name: //p'); do
        [ -e "$stage/$dll" ] && continue
        for folder in "${libraries[@]}"; do
            if [ -f "$folder/$dll" ]; then
                cp "$folder/$dll" "$stage/"
                queue+=("$stage/$dll")
                break
            fi
        done   # not found: the system's own (kernel32, user32, ...)
    done
done
# Qt's own texts (dialogs, boxes, edit menus) in every language Qt has: the program follows the
# desktop's. qtbase's catalogs are all it needs.
cp /usr/share/qt6/translations/qtbase_*.qm "$stage/translations/"
printf '[Paths]\nPrefix = .\nPlugins = .\nTranslations = translations\n' >"$stage/qt.conf"
x86_64-w64-mingw32-strip --strip-unneeded "$stage"/*.exe "$stage"/*.dll "$stage"/*/*.dll   # the runtime DLLs carry debug data

# The licence of every part the installer holds, beside the programs in licenses/PART/: a line
# per part, its name, the staged files that are its (patterns) and the files that state its
# licence; Qt's source package's copyright file names the code bundled inside Qt's DLLs. A
# staged file that no line claims stops the script: a library added later comes with its line.
qtsource=$cache/src/qt6-base
parts=(
    "Snipwell|snipwell.exe snipwell-cut.exe qt.conf|LICENSE"
    "Qt|Qt6*.dll platforms/*.dll styles/*.dll translations/qtbase_*.qm|$qtsource/LICENSES/LGPL-3.0-only.txt $qtsource/LICENSES/GPL-3.0-only.txt $qtsource/debian/copyright"
    "GCC runtime|libstdc++-6.dll libgcc_s_seh-1.dll|/usr/share/doc/gcc-mingw-w64-x86-64-posix-runtime/copyright"
    "mingw-w64 runtime|libwinpthread-1.dll|/usr/share/doc/mingw-w64-x86-64-dev/copyright"
    # Linked into both programs: no file of their own.
    "mpg123||${deps%/prefix}/mpg123/COPYING"
    "KISS FFT||${deps%/prefix}/kissfft/COPYING ${deps%/prefix}/kissfft/LICENSES/BSD-3-Clause"
)
staged=$(cd "$stage" && find . -type f | sed 's|^\./||' | sort)
for part in "${parts[@]}"; do
    IFS='|' read -r name patterns licences <<<"$part"
    mkdir -p "$stage/licenses/$name"
    for licence in $licences; do
        file=$(basename "$licence" .txt)
        cp "$licence" "$stage/licenses/$name/$file.txt"   # .txt: Windows opens it in a text editor
    done
    for pattern in $patterns; do
        # shellcheck disable=SC2254   # the pattern is meant to match
        staged=$(while read -r file; do case "$file" in $pattern) ;; *) echo "$file" ;; esac; done <<<"$staged")
    done
done
if [ -n "$staged" ]; then
    say "no licence line in \$parts claims: $(echo $staged)"
    exit 1
fi

# The installer: both programs in Program Files, a Start-menu entry, "Send to" and "Open with"
# for .mp3 files, an uninstaller that takes away exactly what was installed. Its pages speak
# Chinese on a Chinese desktop (English elsewhere) and show the program's icon. It refuses a
# Windows before 10 version 1903 (the programs' UTF-8 manifests need it), and neither it nor
# the uninstaller goes on while a Snipwell program runs (each holds a named mutex): files in use
# would stay behind. The uninstaller keeps its entry in "Apps" when a file could not be removed.
version=$(sed -n 's/^project(Snipwell VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
installer=snipwell-$version-setup.exe
cp app/resources/snipwell.ico "$dir/snipwell.ico"
deletes=$( (cd "$stage" && find . -type f | sort) | while read -r file; do
    file=${file#./}
    echo "  Delete \"\$INSTDIR\\${file//\//\\}\""
done)
rmdirs=$( (cd "$stage" && find . -mindepth 1 -type d | sort -r) | while read -r folder; do
    folder=${folder#./}
    echo "  RMDir \"\$INSTDIR\\${folder//\//\\}\""
done)
uninstallKey='Software\Microsoft\Windows\CurrentVersion\Uninstall\Snipwell'
cat >"$dir/snipwell.nsi" <<NSI
Target amd64-unicode
!include MUI2.nsh
!include LogicLib.nsh
!include WinVer.nsh
Name "Snipwell"
OutFile "$installer"
InstallDir "\$PROGRAMFILES64\\Snipwell"
RequestExecutionLevel admin
!define MUI_ICON "snipwell.ico"
!define MUI_UNICON "snipwell.ico"
!insertmacro MUI_PAGE_LICENSE "\$(License)"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"
!insertmacro MUI_LANGUAGE "English"

; The program's licence, GPL 3 or later, in its English original on both pages.
LicenseLangString License \${LANG_SIMPCHINESE} "stage\\licenses\\Snipwell\\LICENSE.txt"
LicenseLangString License \${LANG_ENGLISH} "stage\\licenses\\Snipwell\\LICENSE.txt"
LangString NeedsWindows10 \${LANG_SIMPCHINESE} "Snipwell 需要 Windows 10 1903 或更高版本。"
LangString NeedsWindows10 \${LANG_ENGLISH} "Snipwell needs Windows 10 version 1903 or later."
LangString StillRunning \${LANG_SIMPCHINESE} "Snipwell 正在运行。请先关闭它，再点“重试”。"
LangString StillRunning \${LANG_ENGLISH} "Snipwell is running. Close it, then choose Retry."
LangString FilesLeft \${LANG_SIMPCHINESE} "有些文件无法删除，仍在 \$INSTDIR 中。请关闭 Snipwell 后再次卸载。"
LangString FilesLeft \${LANG_ENGLISH} "Some files could not be removed and are still in \$INSTDIR. Close Snipwell and uninstall again."

; Each program holds this mutex while it runs.
!macro WaitUntilNotRunning
  \${Do}
    System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "Local\\Moorvane.Snipwell.Running") p .r0'
    \${If} \$0 == 0
      \${Break}
    \${EndIf}
    System::Call 'kernel32::CloseHandle(p r0)'
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "\$(StillRunning)" /SD IDCANCEL IDRETRY +2
    Abort
  \${Loop}
!macroend

Function .onInit
  \${IfNot} \${AtLeastBuild} 18362
    MessageBox MB_OK|MB_ICONSTOP "\$(NeedsWindows10)" /SD IDOK
    Abort
  \${EndIf}
  !insertmacro WaitUntilNotRunning
FunctionEnd

Function un.onInit
  !insertmacro WaitUntilNotRunning
FunctionEnd

Section
  SetShellVarContext all
  SetOutPath "\$INSTDIR"
  File /r "stage\\*"
  WriteUninstaller "\$INSTDIR\\uninstall.exe"
  CreateDirectory "\$SMPROGRAMS\\Snipwell"
  CreateShortcut "\$SMPROGRAMS\\Snipwell\\Snipwell.lnk" "\$INSTDIR\\snipwell.exe"
  CreateShortcut "\$SMPROGRAMS\\Snipwell\\Uninstall Snipwell.lnk" "\$INSTDIR\\uninstall.exe"
  ; Explorer hands the chosen files to the window: "Send to" (any number) and "Open with" .mp3.
  CreateShortcut "\$SENDTO\\Snipwell.lnk" "\$INSTDIR\\snipwell.exe"
  WriteRegStr HKLM "Software\\Classes\\Applications\\snipwell.exe" "FriendlyAppName" "Snipwell"
  WriteRegStr HKLM "Software\\Classes\\Applications\\snipwell.exe\\SupportedTypes" ".mp3" ""
  WriteRegStr HKLM "Software\\Classes\\Applications\\snipwell.exe\\shell\\open\\command" "" '"\$INSTDIR\\snipwell.exe" "%1"'
  WriteRegStr HKLM "Software\\Classes\\.mp3\\OpenWithList\\snipwell.exe" "" ""
  WriteRegStr HKLM "$uninstallKey" "DisplayName" "Snipwell"
  WriteRegStr HKLM "$uninstallKey" "DisplayVersion" "$version"
  WriteRegStr HKLM "$uninstallKey" "Publisher" "Moorvane"
  WriteRegStr HKLM "$uninstallKey" "DisplayIcon" "\$INSTDIR\\snipwell.exe"
  WriteRegStr HKLM "$uninstallKey" "UninstallString" '"\$INSTDIR\\uninstall.exe"'
SectionEnd

Section "Uninstall"
  SetShellVarContext all
$deletes
  SetOutPath "\$TEMP"
$rmdirs
  Delete "\$SMPROGRAMS\\Snipwell\\Snipwell.lnk"
  Delete "\$SMPROGRAMS\\Snipwell\\Uninstall Snipwell.lnk"
  RMDir "\$SMPROGRAMS\\Snipwell"
  Delete "\$SENDTO\\Snipwell.lnk"
  DeleteRegKey HKLM "Software\\Classes\\Applications\\snipwell.exe"
  DeleteRegKey HKLM "Software\\Classes\\.mp3\\OpenWithList\\snipwell.exe"
  \${If} \${FileExists} "\$INSTDIR\\snipwell.exe"
  \${OrIf} \${FileExists} "\$INSTDIR\\snipwell-cut.exe"
  \${OrIf} \${FileExists} "\$INSTDIR\\Qt6Core.dll"
    ; The uninstaller stays too, so that the user can finish later.
    MessageBox MB_OK|MB_ICONEXCLAMATION "\$(FilesLeft)" /SD IDOK
    SetErrorLevel 1
  \${Else}
    Delete "\$INSTDIR\\uninstall.exe"
    RMDir "\$INSTDIR"
    DeleteRegKey HKLM "$uninstallKey"
  \${EndIf}
SectionEnd
NSI
rm -f "$dir/$installer"
say "making the installer"
(cd "$dir" && makensis -V2 -INPUTCHARSET UTF8 snipwell.nsi >&2)
say "done: the installer is $(realpath "$dir/$installer")"
realpath "$dir/$installer"
