#!/usr/bin/env bash
# Builds the portable Windows package: kelvaro.exe (the window) and kelvaro-cli.exe, both
# cross-built with mingw-w64, linked statically and stripped, with a short German and English
# read-me, zipped into dist/kelvaro-<version>-win64.zip. Unpacked anywhere writable, the list
# and the settings live beside the programs.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build-win-release}

packages=(cmake ninja-build g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 python3)
bash scripts/install-packages.sh "${packages[@]}"

cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DKELVARO_TESTS=OFF -DKELVARO_BENCH=OFF >/dev/null
cmake --build "$BUILD_DIR" --target kelvaro kelvaro-cli

version=$(sed -n 's/^project(Kelvaro VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
name="kelvaro-${version}-win64"
mkdir -p "$stage/$name" dist
for exe in kelvaro kelvaro-cli; do
  path=$(find "$BUILD_DIR" -name "$exe.exe" -type f | head -n 1)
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
# The read-me with Windows line ends.
sed 's/$/\r/' packaging/windows/LIESMICH.txt > "$stage/$name/LIESMICH.txt"
rm -f "dist/$name.zip"
(cd "$stage" && python3 -m zipfile -c "$OLDPWD/dist/$name.zip" "$name")
echo "dist/$name.zip:"
python3 -m zipfile -l "dist/$name.zip"
