#!/usr/bin/env bash
# The Windows installer as a user meets it, under wine (called by scripts/test-windows.sh after
# the cross-build, with its WINEPREFIX and wineserver): builds the zip and the MSI from the
# tests' build (and an MSI of a lower version), installs the lower version with
# "msiexec /i ... /qn", records and verifies a small tree with the installed kelvaro-cli.exe
# (the list must land in the user's local application data), upgrades to this version (the
# list stays, one entry in the installed programs), starts the window from the Start menu
# shortcut's target, removes it with "msiexec /x ... /qn" (no file of the package left, the
# user's list kept), and checks that the zip and the MSI carry the licence.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build-win}
: "${WINEPREFIX:?run from scripts/test-windows.sh}"
WINE=/usr/lib/wine/wine64
[ -x "$WINE" ] || WINE=$(command -v wine64 || command -v wine)

fail() {
  echo "test-windows-installer: FAILED: $*" >&2
  exit 1
}
step() { echo "test-windows-installer: $*"; }
# A wine program whose standard input and error do not hold the caller's pipes; wine's
# console output comes with CR LF.
w() { "$WINE" "$@" </dev/null 2>/dev/null | tr -d '\r'; }
msiexec() {
  local status=0
  "$WINE" msiexec "$@" </dev/null >/dev/null 2>&1 || status=$?
  return "$status"
}

version=$(sed -n 's/^project(Kelvaro VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
old_version=0.0.1
dist="$BUILD_DIR/dist"
rm -rf "$dist"

step "building the packages"
packages=$(KELVARO_PREBUILT=1 BUILD_DIR="$BUILD_DIR" DIST_DIR="$dist" bash scripts/package-windows.sh)
zip=$(sed -n 1p <<<"$packages")
msi=$(sed -n 2p <<<"$packages")
old_msi=$(PACKAGE_VERSION=$old_version KELVARO_PREBUILT=1 BUILD_DIR="$BUILD_DIR" DIST_DIR="$dist" \
          bash scripts/package-windows.sh | sed -n 2p)
[ -f "$zip" ] && [ -f "$msi" ] && [ -f "$old_msi" ] || fail "packages missing: $packages $old_msi"

step "the licence in the packages"
zip_files=$(python3 -m zipfile -l "$zip")
for f in kelvaro.exe kelvaro-cli.exe LICENSE.txt LIESMICH.txt; do
  grep -q "/$f " <<<"$zip_files" || fail "$f is not in $zip"
done
msi_files=$(msiinfo export "$msi" File | tr -d '\r')
for f in kelvaro.exe kelvaro-cli.exe LICENSE.txt LIESMICH.txt; do
  grep -qP "\t$f\t" <<<"$msi_files" || fail "$f is not in $msi"
done
extract=$(mktemp -d)
trap 'rm -rf "$extract"' EXIT
msiextract -C "$extract" "$msi" >/dev/null
licence=$(find "$extract" -name LICENSE.txt | head -n 1)
[ -n "$licence" ] && grep -q "MIT License" "$licence" && grep -q "The Kelvaro developers" "$licence" ||
  fail "the MSI's LICENSE.txt is not the MIT licence"
grep -q "MIT" "$(find "$extract" -name LIESMICH.txt | head -n 1)" || fail "LIESMICH.txt does not name the licence"

# Where wine keeps things, as Windows and as Linux paths.
local_app_data=$(w cmd /c 'echo %LOCALAPPDATA%')
local_app_data_unix=$(w winepath -u "$local_app_data")
program_files_unix=$(w winepath -u 'C:\Program Files\Kelvaro')
program_files_unix=${program_files_unix%/}
cli='C:\Program Files\Kelvaro\kelvaro-cli.exe'
user_list="$local_app_data\\kelvaro\\CRCFileData.dat"
user_list_unix="$local_app_data_unix/kelvaro/CRCFileData.dat"
[ -n "$local_app_data" ] && [ -n "$program_files_unix" ] || fail "wine does not tell its folders"

# A run before may have left a package (of another build: each has its own product code) or
# the list behind.
installed_codes() {
  w reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s | awk '
    /^HKEY_/ { if (name == "Kelvaro") print code; n = split($0, part, "\\"); code = part[n]; name = "" }
    $1 == "DisplayName" { name = $3 }
    END { if (name == "Kelvaro") print code }'
}
for code in $(installed_codes); do msiexec /x "$code" /qn || true; done
rm -rf "$program_files_unix" "$local_app_data_unix/kelvaro"

# Entries for Kelvaro in the list of installed programs, as
# "name|version|publisher|EstimatedSize|Size" (Windows Installer counts EstimatedSize in KiB
# itself; wine leaves it 0 and writes ARPSIZE as Size).
installed_entries() {
  w reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s | awk '
    function flush() { if (name == "Kelvaro") print name "|" ver "|" pub "|" est "|" size }
    /^HKEY_/ { flush(); name = ver = pub = est = size = "" }
    $1 == "DisplayName" { name = $3 } $1 == "DisplayVersion" { ver = $3 }
    $1 == "Publisher" { $1 = $2 = ""; sub(/^ +/, ""); pub = $0 }
    $1 == "EstimatedSize" { est = $3 } $1 == "Size" { size = $3 }
    END { flush() }'
}
# The icon of the installed programs' entry: Windows Installer keeps it with the product.
product_icon() {
  w reg query 'HKCR\Installer\Products' /s | awk '
    function flush() { if (name == "Kelvaro") print icon }
    /^HKEY_/ { flush(); name = icon = "" }
    $1 == "ProductName" { name = $3 } $1 == "ProductIcon" { icon = $3 }
    END { flush() }'
}

step "installing version $old_version"
msiexec /i "$(w winepath -w "$old_msi")" /qn || fail "msiexec /i of $old_version exited $?"
for f in kelvaro.exe kelvaro-cli.exe LICENSE.txt LIESMICH.txt; do
  [ -f "$program_files_unix/$f" ] || fail "$f is not installed"
done
[ "$(installed_entries | wc -l)" = 1 ] || fail "not one entry in the installed programs: $(installed_entries)"

step "kelvaro-cli.exe from Program Files"
out=$(w "$cli" --version)
echo "$out"
grep -qxF "Vergleichsliste: $user_list" <<<"$out" || fail "--version names another list"
grep -q '\\\\' <<<"$out" && fail "--version doubles the backslashes"
tree="$PWD/$BUILD_DIR/installer-tree"
rm -rf "$tree"
mkdir -p "$tree/Unterordner"
printf hallo >"$tree/a.txt"
head -c 300000 /dev/urandom >"$tree/Unterordner/b.bin"
tree_win=$(w winepath -w "$tree")
status=0
w "$cli" record "$tree_win" >"$extract/record.out" || status=$?
cat "$extract/record.out"
[ "$status" = 0 ] || fail "record exited $status"
[ -s "$user_list_unix" ] || fail "no list in $user_list_unix"
[ ! -e "$program_files_unix/CRCFileData.dat" ] || fail "the list was written beside the program"
status=0
w "$cli" verify --tree "$tree_win" >"$extract/verify.out" || status=$?
cat "$extract/verify.out"
[ "$status" = 0 ] || fail "verify exited $status"
[ "$(grep -c $'^1\tOK\t' "$extract/verify.out")" = 2 ] || fail "verify did not report both files OK"
grep -qF $'\tb.bin\t'"$tree_win\\Unterordner\\" "$extract/verify.out" || fail "the folder column is not the plain path"

step "upgrading to $version"
list_before=$(sha256sum <"$user_list_unix")
msiexec /i "$(w winepath -w "$msi")" /qn || fail "msiexec /i of $version exited $?"
entries=$(installed_entries)
echo "$entries"
[ "$(wc -l <<<"$entries")" = 1 ] || fail "not one entry in the installed programs after the upgrade"
IFS='|' read -r name shown_version publisher estimated size <<<"$entries"
((${estimated:-0} > 0)) && size=$((estimated))
[ "$shown_version" = "$version" ] || fail "the installed programs show version $shown_version"
[ "$publisher" = "The Kelvaro developers" ] || fail "publisher $publisher"
[ "${size:-0}" -gt 100 ] || fail "no size in the installed programs"
icon=$(product_icon)
[ -n "$icon" ] && [ -s "$(w winepath -u "$icon")" ] || fail "no icon for the installed programs: $icon"
[ "$(sha256sum <"$user_list_unix")" = "$list_before" ] || fail "the upgrade changed the user's list"
status=0
w "$cli" verify --tree "$tree_win" >"$extract/verify2.out" || status=$?
[ "$status" = 0 ] || fail "verify after the upgrade exited $status"

step "the Start menu entry"
link=$(find "$WINEPREFIX/drive_c" -path '*/Start Menu/Programs/Kelvaro.lnk' | head -n 1)
[ -n "$link" ] || fail "no Start menu entry Kelvaro.lnk"
# The target from the shell link: the local base path of its link information.
target=$(python3 - "$link" <<'EOF'
import struct, sys
data = open(sys.argv[1], 'rb').read()
flags = struct.unpack_from('<I', data, 0x14)[0]
pos = 0x4C
if flags & 1:  # an item id list comes first
    pos += 2 + struct.unpack_from('<H', data, pos)[0]
if not flags & 2:
    sys.exit('no link information')
base = pos + struct.unpack_from('<I', data, pos + 0x10)[0]
print(data[base:data.index(b'\0', base)].decode('cp1252'))
EOF
) || fail "cannot read $link"
echo "shortcut target: $target"
[ "${target,,}" = 'c:\program files\kelvaro\kelvaro.exe' ] || fail "the shortcut leads to $target"
# The window from that target: it must appear, or at least keep running (the window of a
# wine program has been seen not to reach a fresh Xvfb here when the prefix's first
# programs ran without a display; a program that fails to start ends at once).
window_result=$(WINDOW_TARGET=$target xvfb-run -a -n $((200 + RANDOM % 600)) -s "-screen 0 1024x768x24" bash -c '
  "$0" "$WINDOW_TARGET" </dev/null >/dev/null 2>&1 &
  pid=$!
  result=ended
  for i in $(seq 1 100); do
    if xdotool search --onlyvisible --name "^Kelvaro\$" >/dev/null 2>&1; then result=window; break; fi
    if ! kill -0 "$pid" 2>/dev/null; then break; fi
    result=running
    sleep 0.2
  done
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  echo "$result"' "$WINE" || true)
case $window_result in
  window) ;;
  running) echo "test-windows-installer: note: kelvaro.exe runs, but its window was not seen on Xvfb" ;;
  *) fail "kelvaro.exe from the shortcut's target did not start ($window_result)" ;;
esac
[ ! -e "$program_files_unix/kelvaro.ini" ] || fail "the window wrote its settings beside the program"

step "removing"
package_files=$(find "$program_files_unix" -type f)
msiexec /x "$(w winepath -w "$msi")" /qn || fail "msiexec /x exited $?"
while IFS= read -r f; do
  [ ! -e "$f" ] || fail "$f is left after removal"
done <<<"$package_files"
[ ! -e "$program_files_unix" ] || fail "$program_files_unix is left after removal"
[ ! -e "$link" ] || fail "the Start menu entry is left after removal"
[ -z "$(installed_entries)" ] || fail "still in the installed programs"
[ "$(sha256sum <"$user_list_unix")" = "$list_before" ] || fail "removing the package touched the user's list"
rm -rf "$tree"

step "passed"
