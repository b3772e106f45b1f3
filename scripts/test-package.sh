#!/usr/bin/env bash
# The Debian package as a user meets it: builds it (scripts/package-deb.sh), checks its
# desktop entry, AppStream metadata and the package itself (lintian, no errors), installs it
# with apt-get, records and verifies a tree with /usr/bin/kelvaro-cli as an unprivileged user
# (the list must land in that user's data folder, nothing beside the program), opens the
# window under Xvfb, and removes the package again. Needs root: it installs and removes the
# package kelvaro and a user kelvaro-pkgtest on this machine.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" -ne 0 ]; then
  echo "test-package: run as root (apt-get install, useradd)" >&2
  exit 1
fi

packages=(dpkg-dev lintian desktop-file-utils appstream xvfb xauth xdotool x11-utils bash-completion man-db passwd)
bash scripts/install-packages.sh "${packages[@]}"

fail() {
  echo "test-package: FAILED: $*" >&2
  exit 1
}
step() { echo "test-package: $*"; }

user=kelvaro-pkgtest
work=$(mktemp -d)
cleanup() {
  if dpkg-query -W -f='${Status}' kelvaro 2>/dev/null | grep -q "ok installed"; then
    bash scripts/install-packages.sh --apt-get purge -y -qq kelvaro >/dev/null 2>&1 || true
  fi
  if id "$user" >/dev/null 2>&1; then userdel -r "$user" >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

step "building the package"
deb=$(bash scripts/package-deb.sh)
step "package $deb"

step "checking the release it is for"
# Built for this release: the version (and so the file name) says which, and apt-get below
# installs it only when Depends names libraries this release has.
. /etc/os-release
release_tag="deb${VERSION_ID:-}"
[ "${ID:-}" = debian ] && [ -n "${VERSION_ID:-}" ] || release_tag=""
version=$(dpkg-deb -f "$deb" Version)
[ "$(basename "$deb")" = "kelvaro_${version}_$(dpkg --print-architecture).deb" ] ||
  fail "the file name $(basename "$deb") does not carry the version $version"
if [ -n "$release_tag" ]; then
  [[ "$version" == *"~$release_tag" ]] || fail "the version $version does not name $release_tag"
fi
dpkg-deb -f "$deb" Depends

step "checking the metadata"
dpkg-deb -x "$deb" "$work/root"
# The files are named after the AppStream id (KELVARO_APP_ID in cmake/Install.cmake).
desktop_files=("$work"/root/usr/share/applications/*.desktop)
metainfo_files=("$work"/root/usr/share/metainfo/*.metainfo.xml)
[ ${#desktop_files[@]} = 1 ] && [ -f "${desktop_files[0]}" ] || fail "not one desktop entry: ${desktop_files[*]}"
[ ${#metainfo_files[@]} = 1 ] && [ -f "${metainfo_files[0]}" ] || fail "not one AppStream file: ${metainfo_files[*]}"
app_id=$(basename "${desktop_files[0]}" .desktop)
[ "$(basename "${metainfo_files[0]}" .metainfo.xml)" = "$app_id" ] || fail "AppStream file and desktop entry differ in name"
grep -qF "<id>$app_id</id>" "${metainfo_files[0]}" || fail "the AppStream id is not $app_id"
grep -qF "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "${metainfo_files[0]}" ||
  fail "the AppStream file does not launch $app_id.desktop"
# Hints count as well: desktop-file-validate prints them but exits 0.
desktop_report=$(desktop-file-validate "${desktop_files[0]}" 2>&1) || { echo "$desktop_report"; fail "desktop-file-validate"; }
[ -z "$desktop_report" ] || { echo "$desktop_report"; fail "desktop-file-validate has remarks"; }
# appstreamcli fails on warnings too; only errors count here.
appstream_report=$(appstreamcli validate --no-net "${metainfo_files[0]}" 2>&1 || true)
echo "$appstream_report"
if grep -q '^E:' <<<"$appstream_report"; then fail "appstreamcli validate reports errors"; fi
lintian_status=0
lintian --fail-on error "$deb" || lintian_status=$?
[ "$lintian_status" = 0 ] || fail "lintian reports errors"
grep -q '^License: Expat$' "$work/root/usr/share/doc/kelvaro/copyright" || fail "copyright does not name the licence"
! grep -rq LicenseRef "$work/root/usr/share" || fail "a proprietary licence is still named"
for page in kelvaro kelvaro-cli; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$work/root/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man page $page: $warnings"
done

step "installing"
files=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -n 's|^\./|/|p' | grep -v '/$')
# Through apt-get (which takes the dependencies along), waiting for another package manager.
bash scripts/install-packages.sh --apt-get install -y -qq --no-install-recommends "$(realpath "$deb")"
dpkg-query -W -f='${Status}' kelvaro | grep -q "install ok installed" || fail "kelvaro is not installed"
[ -x /usr/bin/kelvaro ] && [ -x /usr/bin/kelvaro-cli ] || fail "programs missing in /usr/bin"

step "checking the bash completion"
mkdir -p "$work/comp/a-folder" && touch "$work/comp/b-file"
completions=$(cd "$work/comp" && bash -c '
  source /usr/share/bash-completion/bash_completion
  source /usr/share/bash-completion/completions/kelvaro-cli
  t() {
    COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); COMPREPLY=()
    COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
    _kelvaro_cli kelvaro-cli "${COMP_WORDS[-1]}" "${COMP_WORDS[-2]}"
    echo "${COMPREPLY[*]}"
  }
  t kelvaro-cli ""; t kelvaro-cli --yes re; t kelvaro-cli record ""; t kelvaro-cli verify --t
  t kelvaro-cli --list ""; t kelvaro-cli --queue-depth 1; t kelvaro-cli --queue-depth 25
  t kelvaro-cli show --read-a; t kelvaro-cli add --read-a' 2>&1)
expected=$'record add verify show\nrecord\na-folder\n--tree\na-folder b-file\n1 16 128\n256\n\n--read-all'
[ "$completions" = "$expected" ] || fail "bash completion gave:"$'\n'"$completions"

step "running kelvaro-cli as the user $user"
if id "$user" >/dev/null 2>&1; then userdel -r "$user" >/dev/null 2>&1 || true; fi
useradd --create-home --shell /bin/sh "$user"
home=$(getent passwd "$user" | cut -d: -f6)
as_user() {
  runuser -u "$user" -- env -i HOME="$home" PATH=/usr/bin:/bin LANG=C.UTF-8 "$@"
}
as_user mkdir -p "$home/src/sub"
as_user sh -c 'printf hallo > "$HOME/src/a.txt"; head -c 3000000 /dev/urandom > "$HOME/src/sub/big.bin"'

out=$(as_user kelvaro-cli --version)
echo "$out"
grep -qF "Vergleichsliste: $home/.local/share/kelvaro/CRCFileData.dat" <<<"$out" || fail "--version names another list"
grep -qF "Einstellungen: $home/.config/kelvaro/kelvaro.ini" <<<"$out" || fail "--version names other settings"

as_user kelvaro-cli record "$home/src" >"$work/record.out" || fail "record exited $?"
cat "$work/record.out"
list="$home/.local/share/kelvaro/CRCFileData.dat"
[ -s "$list" ] || fail "no list in the user's data folder"
[ "$(stat -c %U "$list")" = "$user" ] || fail "the list does not belong to $user"
[ "$(stat -c %a "$home/.local/share/kelvaro")" = 700 ] || fail "the data folder is not private"

as_user kelvaro-cli verify --tree "$home/src" >"$work/verify.out" || fail "verify of the unchanged tree exited $?"
cat "$work/verify.out"
[ "$(grep -c $'^1\tOK\t' "$work/verify.out")" = 2 ] || fail "verify did not report both files OK"

as_user sh -c 'printf hallO > "$HOME/src/a.txt"'
status=0
as_user kelvaro-cli verify --tree "$home/src" >"$work/verify2.out" || status=$?
[ "$status" = 1 ] || fail "verify of a changed file exited $status, not 1"
grep -q $'^-1\tCRC Fehler\t5\t.*\ta.txt\t' "$work/verify2.out" || fail "the changed file is not reported"

for f in CRCFileData.dat kelvaro.ini kelvaro-cli.ini; do
  [ ! -e "/usr/bin/$f" ] || fail "/usr/bin/$f was written beside the program"
done

step "opening the window under Xvfb"
# Starts kelvaro as the user on a virtual screen (extra arguments: environment settings)
# and waits for a visible window titled $1; ends the program it started.
window_appears() {
  local title=$1
  shift
  # A display number of its own: xvfb-run -a alone starts at :99, where another run on a
  # shared machine may be starting its server at the same moment.
  as_user "$@" xvfb-run -a -n $((200 + RANDOM % 600)) -s "-screen 0 1024x768x24" sh -c '
    kelvaro >"$HOME/kelvaro.log" 2>&1 &
    pid=$!
    found=""
    for i in $(seq 1 150); do
      if xdotool search --onlyvisible --name "^$0\$" >/dev/null 2>&1; then found=1; break; fi
      sleep 0.2
    done
    if [ -n "$found" ]; then xwininfo -name "$0" | grep -E "Window id|Width|Height|Map State"; fi
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    [ -n "$found" ]' "$title" || { cat "$home/kelvaro.log" >&2 || true; return 1; }
}
window_appears Kelvaro || fail "the window did not appear"
[ -d "$home/.config/kelvaro" ] || fail "the window did not create the user's settings folder"
# A data folder that cannot be made (a file stands in its way): an error box ("Fehler")
# before the window, and the list elsewhere stays as it was.
as_user sh -c 'printf "not a folder" > "$HOME/blocked"'
window_appears Fehler XDG_DATA_HOME="$home/blocked" || fail "no error box for a data folder that cannot be made"
[ "$(cat "$home/blocked")" = "not a folder" ] || fail "the blocking file was changed"
[ -s "$list" ] || fail "the user's list is gone"
for f in CRCFileData.dat kelvaro.ini; do
  [ ! -e "/usr/bin/$f" ] || fail "/usr/bin/$f was written beside the program"
done

step "removing the package"
bash scripts/install-packages.sh --apt-get purge -y -qq kelvaro
! dpkg-query -W -f='${Status}' kelvaro 2>/dev/null | grep -q "ok installed" || fail "kelvaro is still installed"
while IFS= read -r f; do
  [ ! -e "$f" ] || fail "$f is left after removal"
done <<<"$files"
[ -s "$list" ] || fail "removing the package touched the user's list"

step "passed"
