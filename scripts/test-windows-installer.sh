#!/usr/bin/env bash
# The Windows installer as a user meets it, under wine (called by scripts/test-windows.sh after
# the cross-build, with its WINEPREFIX and wineserver): builds the zip and the MSI from the
# tests' build (and an MSI of a lower version), installs the lower version with
# "msiexec /i ... /qn", records and verifies a small tree with the installed kelvaro-cli.exe
# (the list must land in the user's local application data), upgrades to this version (the
# list stays, one entry in the installed programs), starts the window from the Start menu
# shortcut's target, removes it with "msiexec /x ... /qn" (no file of the package left, the
# user's list kept), and checks that the zip and the MSI carry the licence and the notices of
# what is linked statically, and that both programs carry the icon and a version resource.
# The Explorer's verbs for folders and drives and the program folder in PATH are checked
# after the installation and gone after the removal; the verb's command line starts the
# window on a folder; an installation without the feature PathEntry leaves PATH alone.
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

step "the licence and the notices in the packages"
zip_files=$(python3 -m zipfile -l "$zip")
for f in kelvaro.exe kelvaro-cli.exe LICENSE.txt LIESMICH.txt THIRD-PARTY-NOTICES.txt include/kelvaro/dirChooserX.h; do
  grep -q "/$f " <<<"$zip_files" || fail "$f is not in $zip"
done
msi_files=$(msiinfo export "$msi" File | tr -d '\r')
for f in kelvaro.exe kelvaro-cli.exe LICENSE.txt LIESMICH.txt THIRD-PARTY-NOTICES.txt; do
  grep -qP "\t$f\t" <<<"$msi_files" || fail "$f is not in $msi"
done
extract=$(mktemp -d)
trap 'rm -rf "$extract"' EXIT
msiextract -C "$extract" "$msi" >/dev/null
licence=$(find "$extract" -name LICENSE.txt | head -n 1)
[ -n "$licence" ] && grep -q "MIT License" "$licence" && grep -q "The Kelvaro developers" "$licence" ||
  fail "the MSI's LICENSE.txt is not the MIT licence"
grep -q "MIT" "$(find "$extract" -name LIESMICH.txt | head -n 1)" || fail "LIESMICH.txt does not name the licence"
notices=$(find "$extract" -name THIRD-PARTY-NOTICES.txt | head -n 1)
for what in "mingw-w64-libraries/winpthreads" "mingw-w64-crt" "GCC Runtime Library Exception" "libstdc++"; do
  grep -qF "$what" "$notices" || fail "THIRD-PARTY-NOTICES.txt does not cover $what"
done

step "the programs' icon and version resource"
# The version resource's strings (VS_VERSIONINFO, extracted by wrestool) as KEY=VALUE lines.
version_strings() {
  wrestool -x --raw --type=16 "$1" | python3 -c '
import struct, sys
data = sys.stdin.buffer.read()
def walk(pos, end):
    while pos + 6 <= end:
        length, value_length, kind = struct.unpack_from("<HHH", data, pos)
        if length == 0:
            break
        key_end = pos + 6
        while data[key_end:key_end + 2] != b"\0\0":
            key_end += 2
        key = data[pos + 6:key_end].decode("utf-16-le")
        value = (key_end + 2 + 3) & ~3
        if kind == 1 and value_length and key not in ("StringFileInfo", "VarFileInfo"):
            text = data[value:value + 2 * value_length].decode("utf-16-le").rstrip("\0")
            print(f"{key}={text}")
        child = value + (2 * value_length if kind == 1 else value_length)
        if key in ("VS_VERSION_INFO", "StringFileInfo") or len(key) == 8 and kind == 1 and value_length == 0:
            walk((child + 3) & ~3, pos + length)
        pos = (pos + length + 3) & ~3
walk(0, len(data))'
}
for exe in kelvaro kelvaro-cli; do
  path=$(find "$extract" -name "$exe.exe" | head -n 1)
  wrestool -l "$path" | grep -q -- '--type=14' || fail "$exe.exe has no icon"
  strings_found=$(version_strings "$path")
  echo "$exe.exe:"; sed 's/^/  /' <<<"$strings_found"
  for expected in "ProductName=Kelvaro" "FileVersion=$version" "ProductVersion=$version" \
                  "CompanyName=The Kelvaro developers" "OriginalFilename=$exe.exe"; do
    grep -qxF "$expected" <<<"$strings_found" || fail "$exe.exe: no $expected"
  done
  grep -q '^LegalCopyright=.*The Kelvaro developers$' <<<"$strings_found" || fail "$exe.exe: no LegalCopyright"
  grep -q '^FileDescription=..' <<<"$strings_found" || fail "$exe.exe: no FileDescription"
done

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

# The system's PATH as the registry holds it, without empty entries (wine's removal of an
# appended entry leaves its separator behind).
system_path() {
  w reg query 'HKLM\System\CurrentControlSet\Control\Session Manager\Environment' /v PATH |
    sed -n 's/^ *PATH *REG_[A-Z_]* *//Ip' | head -n 1 | sed 's/;;*/;/g; s/^;//; s/;$//'
}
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

path_before=$(system_path)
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

step "the Explorer's verbs and PATH"
# The default value of a registry key ("" when the key is missing).
reg_default() {
  w reg query "$1" /ve 2>/dev/null | sed -n 's/^ *(Default) *REG_SZ *//p; s/^ *<NO NAME> *REG_SZ *//p' | head -n 1
}
check_verbs() {  # present | absent
  local class verb key label option
  for class in Directory Drive; do
    for verb in KelvaroRecord:"Mit Kelvaro aufnehmen":--record KelvaroVerify:"Mit Kelvaro prüfen":--verify; do
      IFS=: read -r key label option <<<"$verb"
      if [ "$1" = present ]; then
        # reg.exe writes in the console's code page: around an "ü" the ASCII parts are compared.
        local pattern=$label
        [[ "$label" != *ü* ]] || pattern="${label%%ü*}?*${label##*ü}"
        [[ "$(reg_default "HKCR\\$class\\shell\\$key")" == $pattern ]] || fail "HKCR\\$class\\shell\\$key is not \"$label\""
        reg_default "HKCR\\$class\\shell\\$key\\command" | grep -qiF "\"c:\\program files\\kelvaro\\kelvaro.exe\" $option " ||
          fail "HKCR\\$class\\shell\\$key\\command: $(reg_default "HKCR\\$class\\shell\\$key\\command")"
      else
        ! w reg query "HKCR\\$class\\shell\\$key" >/dev/null 2>&1 || fail "HKCR\\$class\\shell\\$key is left"
      fi
    done
  done
}
check_verbs present
path_now=$(system_path)
echo "PATH: $path_now"
grep -qiF 'C:\Program Files\Kelvaro' <<<"$path_now" || fail "the program folder is not in PATH"
# The folder verb's command line, %1 made a folder, starts the window on it: the recording
# lands in a list of its own (the user's list is put aside meanwhile).
verb_command=$(reg_default 'HKCR\Directory\shell\KelvaroRecord\command')
verb_tree="$PWD/$BUILD_DIR/installer-verb tree"
rm -rf "$verb_tree"
mkdir -p "$verb_tree/sub"
printf eins >"$verb_tree/eins.txt"
printf zwei >"$verb_tree/sub/zwei.txt"
verb_tree_win=$(w winepath -w "$verb_tree")
mv "$user_list_unix" "$user_list_unix.aside"
command_line=${verb_command//%1/$verb_tree_win}
echo "verb: $command_line"
# The command line split as Windows would: quoted parts, no quote inside.
VERB_COMMAND=$command_line xvfb-run -a -n $((200 + RANDOM % 600)) -s "-screen 0 1024x768x24" bash -c '
  mapfile -t args < <(python3 -c "import re, os; [print(a) for a in re.findall(r\"\\\"([^\\\"]*)\\\"|(\\S+)\", os.environ[\"VERB_COMMAND\"]) for a in [a[0] or a[1]]]")
  "$0" "${args[@]}" </dev/null >/dev/null 2>&1 &
  pid=$!
  for i in $(seq 1 150); do
    [ -s "$1" ] && break
    sleep 0.2
  done
  sleep 1
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  true' "$WINE" "$user_list_unix"
"$WINE" taskkill /f /im kelvaro.exe </dev/null >/dev/null 2>&1 || true
recorded=$(w "$cli" show 2>/dev/null || true)
mv -f "$user_list_unix.aside" "$user_list_unix"
echo "$recorded"
grep -q $'\teins.txt\t' <<<"$recorded" && grep -q $'\tzwei.txt\t' <<<"$recorded" ||
  fail "the folder verb did not record the folder"
rm -rf "$verb_tree"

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
check_verbs absent
! grep -qiF 'C:\Program Files\Kelvaro' <<<"$(system_path)" || fail "the program folder is left in PATH"
[ "$(system_path)" = "$path_before" ] || fail "PATH is not as before: $(system_path)"
! w reg query 'HKLM\Software\Kelvaro' >/dev/null 2>&1 || fail "HKLM\Software\Kelvaro is left"
rm -rf "$tree"

step "installing without the PATH feature"
msiexec /i "$(w winepath -w "$msi")" ADDLOCAL=Kelvaro /qn || fail "msiexec /i ADDLOCAL=Kelvaro exited $?"
[ -f "$program_files_unix/kelvaro.exe" ] || fail "kelvaro.exe is not installed"
check_verbs present
[ "$(system_path)" = "$path_before" ] || fail "PATH changed without the feature: $(system_path)"
msiexec /x "$(w winepath -w "$msi")" /qn || fail "msiexec /x exited $?"
check_verbs absent
[ ! -e "$program_files_unix" ] || fail "$program_files_unix is left after removal"

step "passed"
