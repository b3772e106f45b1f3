#!/usr/bin/env bash
# The Debian packages as a user meets them: builds them (scripts/package-deb.sh: kelvaro and
# kelvaro-dev), checks the desktop entry, the file managers' menu entries, the AppStream
# metadata and the packages themselves (lintian, no errors), installs them with apt-get,
# records and verifies a tree with /usr/bin/kelvaro-cli as an unprivileged user (the list must
# land in that user's data folder, nothing beside the program), opens the window under Xvfb,
# also as each file manager's entry starts it on a folder, and removes the packages again.
# Needs root: it installs and removes the packages and a user kelvaro-pkgtest on this machine.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" -ne 0 ]; then
  echo "test-package: run as root (apt-get install, useradd)" >&2
  exit 1
fi

packages=(dpkg-dev lintian desktop-file-utils appstream xvfb xauth xdotool x11-utils bash-completion man-db passwd python3 mount)
bash scripts/install-packages.sh "${packages[@]}"

fail() {
  echo "test-package: FAILED: $*" >&2
  exit 1
}
step() { echo "test-package: $*"; }

user=kelvaro-pkgtest
work=$(mktemp -d)
cleanup() {
  if dpkg-query -W -f='${Status}' kelvaro kelvaro-dev 2>/dev/null | grep -q "ok installed"; then
    bash scripts/install-packages.sh --apt-get purge -y -qq kelvaro kelvaro-dev >/dev/null 2>&1 || true
  fi
  if id "$user" >/dev/null 2>&1; then userdel -r "$user" >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

step "building the packages"
# The test builds as its own maintainer when no one else is named.
export KELVARO_MAINTAINER=${KELVARO_MAINTAINER:-}
mapfile -t debs < <(bash scripts/package-deb.sh)
[ ${#debs[@]} = 2 ] || fail "package-deb.sh did not name two packages: ${debs[*]}"
deb=${debs[0]}
dev_deb=${debs[1]}
step "packages $deb $dev_deb"
[ "$(dpkg-deb -f "$dev_deb" Package)" = kelvaro-dev ] || fail "the second package is not kelvaro-dev"
[ "$(dpkg-deb -f "$dev_deb" Version)" = "$(dpkg-deb -f "$deb" Version)" ] || fail "the packages' versions differ"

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
dpkg-deb -x "$dev_deb" "$work/dev"
# The picker header only in kelvaro-dev, with its own copyright.
[ -f "$work/dev/usr/include/kelvaro/dirChooserX.h" ] || fail "kelvaro-dev lacks dirChooserX.h"
[ ! -e "$work/root/usr/include" ] || fail "kelvaro still carries /usr/include"
[ -z "$(cd "$work/dev" && find . -type f ! -path ./usr/include/kelvaro/dirChooserX.h ! -path './usr/share/doc/kelvaro-dev/*')" ] ||
  fail "kelvaro-dev carries more than the header and its documents"
dpkg-deb -f "$dev_deb" Depends | grep -qF "kelvaro (= $(dpkg-deb -f "$deb" Version))" || fail "kelvaro-dev does not depend on this kelvaro"
# No placeholder address anywhere in the packages or their control data.
for d in "$deb" "$dev_deb"; do
  ! dpkg-deb -I "$d" | grep -qi "example\.org" || fail "$(basename "$d"): a placeholder in the control data"
  [ -n "$(dpkg-deb -f "$d" Maintainer)" ] || fail "$(basename "$d") has no maintainer"
done
! grep -rqi "example\.org" "$work/root" "$work/dev" || fail "a placeholder address in the installed files"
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
# The desktop entry offers Kelvaro for folders ("Öffnen mit") and its two actions.
grep -qx 'MimeType=inode/directory;' "${desktop_files[0]}" || fail "the desktop entry does not take folders"
grep -qx 'Exec=kelvaro %F' "${desktop_files[0]}" || fail "the desktop entry does not hand folders over"
grep -qx 'Actions=record;verify;' "${desktop_files[0]}" || fail "the desktop entry lacks its actions"
grep -qx 'Name\[de\]=Mit Kelvaro aufnehmen' "${desktop_files[0]}" || fail "no action \"Mit Kelvaro aufnehmen\""
grep -qx 'Name\[de\]=Datenträger mit Kelvaro prüfen' "${desktop_files[0]}" || fail "no action \"Datenträger mit Kelvaro prüfen\""
# The file managers' own menu entries (Dolphin, Nemo, Nautilus).
servicemenu="$work/root/usr/share/kio/servicemenus/kelvaro.desktop"
nemo_actions=("$work/root/usr/share/nemo/actions/kelvaro-record.nemo_action" "$work/root/usr/share/nemo/actions/kelvaro-verify.nemo_action")
nautilus_ext="$work/root/usr/share/nautilus-python/extensions/kelvaro.py"
for f in "$servicemenu" "${nemo_actions[@]}" "$nautilus_ext"; do
  [ -f "$f" ] || fail "missing: ${f#"$work/root"}"
done
grep -qx 'Type=Service' "$servicemenu" && grep -qx 'MimeType=inode/directory;' "$servicemenu" ||
  fail "the Dolphin service menu is not one for folders"
python3 -m py_compile "$nautilus_ext" || fail "the Nautilus extension does not compile"
# Without --no-net: the metadata names no address that must be reached. Allowed are only the
# remarks about what the project does not have yet: a domain of its own for the component id
# (cid-desktopapp-is-not-rdns) and, from AppStream 1.0 (Debian 13) on, a home page
# (url-homepage-missing).
appstream_report=$(appstreamcli validate "${metainfo_files[0]}" 2>&1 || true)
echo "$appstream_report"
if grep -E '^[EW]:' <<<"$appstream_report" | grep -vqE ' (cid-desktopapp-is-not-rdns|url-homepage-missing)( |$)'; then
  fail "appstreamcli validate reports more than the rDNS warning"
fi
# Lintian's own AppStream check (Debian 13 on) fails on the remark about the missing home
# page that is allowed above; the metadata has been validated there, so that tag is left out.
# (Debian 12's lintian does not know that tag.)
lintian_options=(--fail-on error,warning)
if lintian-explain-tags appstream-metadata-validation-failed >/dev/null 2>&1; then
  lintian_options+=(--suppress-tags appstream-metadata-validation-failed)
fi
lintian_status=0
lintian "${lintian_options[@]}" "$deb" "$dev_deb" || lintian_status=$?
[ "$lintian_status" = 0 ] || fail "lintian reports errors or warnings"
grep -q '^License: Expat$' "$work/root/usr/share/doc/kelvaro/copyright" || fail "copyright does not name the licence"
! grep -rq LicenseRef "$work/root/usr/share" || fail "a proprietary licence is still named"
for page in kelvaro kelvaro-cli; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$work/root/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man page $page: $warnings"
done

step "installing"
files=$(for d in "$deb" "$dev_deb"; do dpkg-deb --fsys-tarfile "$d" | tar -t | sed -n 's|^\./|/|p' | grep -v '/$'; done)
# Through apt-get (which takes the dependencies along), waiting for another package manager.
bash scripts/install-packages.sh --apt-get install -y -qq --no-install-recommends "$(realpath "$deb")" "$(realpath "$dev_deb")"
for p in kelvaro kelvaro-dev; do
  dpkg-query -W -f='${Status}' "$p" | grep -q "install ok installed" || fail "$p is not installed"
done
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
  t kelvaro-cli show --read-a; t kelvaro-cli add --read-a
  t kelvaro-cli record --algorithm s; t kelvaro-cli check --ne; t kelvaro-cli record --checksum-f' 2>&1)
expected=$'record add verify show check\nrecord\na-folder\n--tree\na-folder b-file\n1 16 128\n256\n\n--read-all'
expected+=$'\nsha1 sha256 sha512\n--new --new-is-failure\n--checksum-file'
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

# A checksum file from the installed program (its digests come from libcrypto), checked by
# sha256sum and by the program itself.
as_user kelvaro-cli record --read-all --checksum-file "$home/src/SHA256SUMS" "$home/src" >/dev/null ||
  fail "record --checksum-file exited $?"
as_user sh -c 'cd "$HOME/src" && sha256sum -c --quiet --strict SHA256SUMS' || fail "sha256sum -c refused the checksum file"
as_user kelvaro-cli check "$home/src/SHA256SUMS" >"$work/check.out" || fail "check exited $?"
[ "$(grep -c $'^1\tOK\t' "$work/check.out")" = 2 ] || fail "check did not report both files OK"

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

step "starting the window from the file managers' entries"
out=$(as_user kelvaro --version) || fail "kelvaro --version exited $?"
[ "$out" = "kelvaro $(dpkg-deb -f "$deb" Version | sed 's/~.*//')" ] || fail "kelvaro --version printed: $out"
status=0
as_user kelvaro --no-such-option 2>"$work/usage.err" || status=$?
[ "$status" = 2 ] && grep -qF "kelvaro: unbekannte Option --no-such-option" "$work/usage.err" ||
  fail "an unknown option gave exit $status: $(cat "$work/usage.err")"
# A medium of its own (tmpfs), so that a verification walks only it.
medium=$(mktemp -d /tmp/kelvaro-medium.XXXXXX)
mount -t tmpfs -o size=16m,mode=0755,uid="$(id -u "$user")" tmpfs "$medium"
medium_cleanup() { umount "$medium" 2>/dev/null || umount -l "$medium" 2>/dev/null || true; rmdir "$medium" 2>/dev/null || true; }
trap 'medium_cleanup; cleanup' EXIT
as_user mkdir -p "$medium/Ordner mit Leerzeichen/sub"
as_user sh -c 'printf eins > "$0/Ordner mit Leerzeichen/a.txt"; printf zwei > "$0/Ordner mit Leerzeichen/sub/b.txt"' "$medium"
folder="$medium/Ordner mit Leerzeichen"
# An entry's Exec line with %F / %f made the folder (quoted), as the file manager does.
exec_line() {  # FILE ACTION-GROUP
  sed -n "/^\[$2\]/,/^\[/s/^Exec=//p" "$1" | head -n 1 | sed "s|%[fF]|'$folder'|"
}
# Runs a command as the user on a virtual screen with a data folder of its own ($1) and
# waits until the window is shown and, for a recording, the list holds the folder's two
# files; for a verification, until its summary ("Informationen") is shown.
started_on_folder() {
  local data=$1 kind=$2 command=$3
  as_user XDG_DATA_HOME="$data" xvfb-run -a -n $((200 + RANDOM % 600)) -s "-screen 0 1024x768x24" sh -c '
    sh -c "$2" >"$HOME/kelvaro-fm.log" 2>&1 &
    pid=$!
    found=""
    for i in $(seq 1 150); do
      if xdotool search --onlyvisible --name "^Kelvaro\$" >/dev/null 2>&1; then
        if [ "$1" = record ]; then
          list="$XDG_DATA_HOME/kelvaro/CRCFileData.dat"
          [ -s "$list" ] && [ "$(kelvaro-cli --list "$list" show 2>/dev/null | grep -c "\.txt")" = 2 ] &&
            { found=1; break; }
        elif xdotool search --onlyvisible --name "^Informationen\$" >/dev/null 2>&1; then
          found=1; break
        fi
      fi
      sleep 0.2
    done
    if [ -z "$found" ]; then
      echo "windows shown:" $(xdotool search --onlyvisible --name . getwindowname %@ 2>/dev/null) >&2
      kelvaro-cli --list "$XDG_DATA_HOME/kelvaro/CRCFileData.dat" show >&2 || true
    fi
    # The window goes with the virtual screen when this script ends.
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    [ -n "$found" ]' sh "$kind" "$command" || { cat "$home/kelvaro-fm.log" >&2 || true; return 1; }
}
installed_desktop=/usr/share/applications/$app_id.desktop
installed_servicemenu=/usr/share/kio/servicemenus/kelvaro.desktop
n=0
for entry in "desktop entry (Öffnen mit)|$installed_desktop|Desktop Entry|record" \
             "desktop entry action|$installed_desktop|Desktop Action record|record" \
             "Dolphin|$installed_servicemenu|Desktop Action record|record" \
             "Nemo|/usr/share/nemo/actions/kelvaro-record.nemo_action|Nemo Action|record" \
             "desktop entry action|$installed_desktop|Desktop Action verify|verify" \
             "Dolphin|$installed_servicemenu|Desktop Action verify|verify" \
             "Nemo|/usr/share/nemo/actions/kelvaro-verify.nemo_action|Nemo Action|verify"; do
  IFS='|' read -r who file group kind <<<"$entry"
  command=$(exec_line "$file" "$group")
  [ -n "$command" ] || fail "$who: no Exec in [$group]"
  n=$((n + 1))
  # A verification compares with the list its recording made just before.
  [ "$kind" = verify ] || data="$home/fm-$n"
  step "$who, $kind: $command"
  started_on_folder "$data" "$kind" "$command" || fail "$who ($kind) did not start the window on the folder"
done
# Nautilus: the extension's items for the folder, activated; a stand-in for the bindings
# (gi.repository.Nautilus), the command is the extension's own.
stub="$work/nautilus-stub"
mkdir -p "$stub/gi/repository"
cat >"$stub/gi/__init__.py" <<'PY'
def require_version(name, version):
    pass
PY
cat >"$stub/gi/repository/__init__.py" <<'PY'
import types
class _GObject:
    pass
class _MenuProvider:
    pass
GObject = types.SimpleNamespace(GObject=_GObject)
class MenuItem:
    def __init__(self, name, label, icon):
        self.name, self.label, self.handlers = name, label, []
    def connect(self, signal, callback, *args):
        self.handlers.append((callback, args))
    def activate(self):
        for callback, args in self.handlers:
            callback(self, *args)
Nautilus = types.SimpleNamespace(MenuProvider=_MenuProvider, MenuItem=MenuItem)
PY
cat >"$stub/run.py" <<'PY'
import importlib.util, sys, types
spec = importlib.util.spec_from_file_location("kelvaro_ext", "/usr/share/nautilus-python/extensions/kelvaro.py")
ext = importlib.util.module_from_spec(spec)
spec.loader.exec_module(ext)
folder, label = sys.argv[1], sys.argv[2]
f = types.SimpleNamespace(get_location=lambda: types.SimpleNamespace(get_path=lambda: folder),
                          is_directory=lambda: True)
items = ext.KelvaroMenuProvider().get_file_items([f])
chosen = [i for i in items if i.label == label]
assert len(chosen) == 1, [i.label for i in items]
chosen[0].activate()
PY
chmod -R a+rX "$work"
step "Nautilus, record and verify"
started_on_folder "$home/fm-nautilus" record "python3 '$stub/run.py' '$folder' 'Mit Kelvaro aufnehmen'" ||
  fail "the Nautilus extension did not start a recording of the folder"
started_on_folder "$home/fm-nautilus" verify "python3 '$stub/run.py' '$folder' 'Datenträger mit Kelvaro prüfen'" ||
  fail "the Nautilus extension did not start a verification of the folder"

step "removing the packages"
bash scripts/install-packages.sh --apt-get purge -y -qq kelvaro kelvaro-dev
for p in kelvaro kelvaro-dev; do
  ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || fail "$p is still installed"
done
while IFS= read -r f; do
  [ ! -e "$f" ] || fail "$f is left after removal"
done <<<"$files"
[ -s "$list" ] || fail "removing the package touched the user's list"

step "passed"
