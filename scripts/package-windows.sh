#!/usr/bin/env bash
# Builds the Windows packages: kelvaro.exe (the window) and kelvaro-cli.exe, both cross-built
# with mingw-w64, linked statically and stripped, with the licence and a short German and
# English read-me,
#   - zipped into dist/kelvaro-<version>-win64.zip (portable: unpacked anywhere writable, the
#     list and the settings live beside the programs; with the notices of what is linked
#     statically and the picker component's header in include\kelvaro\), and
#   - as the installer dist/kelvaro-<version>-win64.msi, made with wixl (Debian package
#     wixl) from packaging/windows/kelvaro.wxs: Program Files\Kelvaro, a Start menu entry, the
#     list and the settings in %LOCALAPPDATA%\kelvaro\.
# Environment: BUILD_DIR (default build-win-release) is configured as a release build and
# built; with KELVARO_PREBUILT=1 the programs are taken from BUILD_DIR as they are (the
# tests' build). DIST_DIR (default dist) receives the packages; PACKAGE_VERSION overrides the
# version the packages carry (the tests build an older one to upgrade from). Prints the
# paths of the zip and the installer on the last two lines.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build-win-release}
DIST_DIR=${DIST_DIR:-dist}

packages=(cmake ninja-build g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 python3 wixl msitools)
bash scripts/install-packages.sh "${packages[@]}" >&2

if [ "${KELVARO_PREBUILT:-}" != 1 ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
    -DCMAKE_BUILD_TYPE=Release -DKELVARO_TESTS=OFF -DKELVARO_BENCH=OFF >/dev/null
  cmake --build "$BUILD_DIR" --target kelvaro kelvaro-cli >&2
fi

version=${PACKAGE_VERSION:-$(sed -n 's/^project(Kelvaro VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)}
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
name="kelvaro-${version}-win64"
mkdir -p "$stage/$name" "$DIST_DIR"
for exe in kelvaro kelvaro-cli; do
  # Not the copies a test installed into a wine prefix below the build folder.
  path=$(find "$BUILD_DIR" -name wineprefix -prune -o -name "$exe.exe" -type f -print | head -n 1)
  [ -n "$path" ] || { echo "$exe.exe was not built" >&2; exit 1; }
  x86_64-w64-mingw32-strip -o "$stage/$name/$exe.exe" "$path"
  # Static: only the system's own DLLs may be imported.
  foreign=$(x86_64-w64-mingw32-objdump -p "$stage/$name/$exe.exe" | sed -n 's/^\s*DLL Name: //p' |
            grep -viE '^(kernel32|user32|gdi32|comctl32|comdlg32|shell32|ole32|oleaut32|advapi32|shlwapi|uuid|ws2_32|msvcrt|ucrtbase|bcrypt|api-ms-win-[a-z0-9-]+)\.dll$' || true)
  if [ -n "$foreign" ]; then
    echo "$exe.exe needs DLLs that are not part of Windows: $foreign" >&2
    exit 1
  fi
done
# The read-me and the licence with Windows line ends.
sed 's/$/\r/' packaging/windows/LIESMICH.txt > "$stage/$name/LIESMICH.txt"
sed 's/$/\r/' LICENSE > "$stage/$name/LICENSE.txt"
# The notices of what is linked statically: the copyright files of the tool chain's runtime
# packages on this machine (mingw-w64 runtime and winpthreads; libgcc and libstdc++).
notices=(/usr/share/doc/mingw-w64-common/copyright /usr/share/doc/gcc-mingw-w64-base/copyright)
for f in "${notices[@]}"; do
  [ -s "$f" ] || { echo "package-windows: $f is missing (mingw-w64 tool chain)" >&2; exit 1; }
done
{
  cat packaging/windows/THIRD-PARTY-NOTICES.head.txt
  part=0
  for f in "${notices[@]}"; do
    part=$((part + 1))
    printf '\n\n==== Section %d: %s ====\n\n' "$part" "$(basename "$(dirname "$f")")"
    cat "$f"
  done
} | sed 's/$/\r/' > "$stage/$name/THIRD-PARTY-NOTICES.txt"
# The picker component's C interface, for those who write one.
mkdir -p "$stage/$name/include/kelvaro"
sed 's/$/\r/' include/kelvaro/dirChooserX.h > "$stage/$name/include/kelvaro/dirChooserX.h"
zip="$DIST_DIR/$name.zip"
rm -f "$zip"
(cd "$stage" && python3 -m zipfile -c "$(cd "$OLDPWD" && realpath "$zip")" "$name")
echo "$zip:" >&2
python3 -m zipfile -l "$zip" >&2

# The installer: the same files (the header aside) and the icon.
cp src/ui/win32/res/kelvaro.ico "$stage/$name/kelvaro.ico"
rm -r "$stage/$name/include"
msi="$DIST_DIR/$name.msi"
rm -f "$msi"
# wixl takes the sources relative to the descriptor's folder.
cp packaging/windows/kelvaro.wxs "$stage/$name.wxs"
msi_abs="$(realpath "$DIST_DIR")/$name.msi"
size_kib=$(du -sk --apparent-size "$stage/$name" | cut -f1)
(cd "$stage" && wixl -a x64 -D "Version=$version" -D "StageDir=$name" -D "SizeKiB=$size_kib" \
   -o "$msi_abs" "$name.wxs")
# The program folder appended to the system's PATH (feature PathEntry), and taken out again
# on removal: wixl has no Environment element, so its row and the two standard actions are
# added to the MSI's tables here (msibuild, package msitools).
msi_tables="$stage/tables"
mkdir -p "$msi_tables"
printf 'Environment\tName\tValue\tComponent_\ns72\tl255\tL255\ts72\nEnvironment\tEnvironment\n' >"$msi_tables/Environment.idt"
printf 'KelvaroPath\t=-*Path\t[~];[INSTALLDIR]\tPathEntry\n' >>"$msi_tables/Environment.idt"
(cd "$msi_tables" && msiinfo export "$msi_abs" InstallExecuteSequence >InstallExecuteSequence.idt)
printf 'RemoveEnvironmentStrings\t\t3300\nWriteEnvironmentStrings\t\t5200\n' >>"$msi_tables/InstallExecuteSequence.idt"
msibuild "$msi_abs" -i "$msi_tables/Environment.idt" -i "$msi_tables/InstallExecuteSequence.idt"
echo "$msi" >&2
echo "$zip"
echo "$msi"
