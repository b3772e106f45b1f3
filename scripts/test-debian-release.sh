#!/usr/bin/env bash
# Builds and tests Kelvaro on another Debian release, in a root of its own made by mmdebstrap
# from this machine's package sources (the same sites, the release's suites):
#   test-debian-release.sh SUITE          e.g. trixie
# In the root, a copy of the committed tree (HEAD of this checkout; changes not committed
# are not tested) goes through the README's test command (scripts/test.sh) and then the
# package test (scripts/test-package.sh); both install what they need with apt-get there.
# Needs root. The root runs in a mount and PID namespace of its own: /proc, /sys, /dev,
# /dev/pts and /dev/shm are bound into it there, a process left behind is ended with the
# namespace, and every mount below the root (the tests' own included) is unmounted at the
# end, a stuck one lazily. The root is removed at the end, on failure too.
# RELEASE_TIMEOUT (seconds, default 4800) bounds the time inside the root: past it the run
# is ended and fails. KEEP_ROOT=1 leaves the root in place (its path is printed).
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
suite=${1:?usage: test-debian-release.sh SUITE}
limit=${RELEASE_TIMEOUT:-4800}
say() { echo "test-debian-release: $suite: $*"; }
if [ "$(id -u)" -ne 0 ]; then
  echo "test-debian-release: run as root (mmdebstrap, mount, chroot)" >&2
  exit 1
fi
bash scripts/install-packages.sh mmdebstrap git

# The package sources: this machine's Debian sites, with this release's suite names
# (bookworm-security becomes trixie-security); mmdebstrap's own defaults where none is found.
. /etc/os-release
host_suite=${VERSION_CODENAME:-}
list_sources() {
  apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' 'Identifier: Packages' 2>/dev/null |
    awk -v from="$host_suite" -v to="$suite" 'from != "" && ($2 == from || index($2, from "-") == 1) {
      print "deb " $1 " " to substr($2, length(from) + 1) " " $3 }' | sort -u
}
sources=$(list_sources)
if [ -z "$sources" ] && [ -n "$host_suite" ]; then
  bash scripts/install-packages.sh --apt-get update -qq >/dev/null
  sources=$(list_sources)
fi
mirrors=()
while IFS= read -r line; do
  [ -z "$line" ] || mirrors+=("$line")
done <<<"$sources"

work=$(mktemp -d "${TMPDIR:-/var/tmp}/kelvaro-$suite.XXXXXX")
root=$work/root
inner_pid=""
cleanup() {
  local status=$?
  trap - EXIT INT TERM
  if [ -n "$inner_pid" ] && kill -0 "$inner_pid" 2>/dev/null; then
    # Ending the namespace's parent ends every process in it (unshare --kill-child).
    kill -TERM "$inner_pid" 2>/dev/null || true
    for _ in $(seq 1 50); do kill -0 "$inner_pid" 2>/dev/null || break; sleep 0.2; done
    kill -KILL "$inner_pid" 2>/dev/null || true
  fi
  # The mounts lived in the namespace only; should one show here, the root is left alone.
  if awk -v r="$root" '$5 == r || index($5, r "/") == 1 { found = 1 } END { exit !found }' /proc/self/mountinfo; then
    echo "test-debian-release: $suite: something is still mounted below $root; not removed" >&2
    status=1
  elif [ "${KEEP_ROOT:-}" = 1 ]; then
    say "root kept in $root"
  else
    rm -rf --one-file-system "$work" || status=1
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

start=$SECONDS
say "making the root in $root (${#mirrors[@]} package sources)"
mmdebstrap --variant=apt --quiet "$suite" "$root" "${mirrors[@]}" </dev/null
rm -f "$root/etc/resolv.conf"
[ ! -e /etc/resolv.conf ] || cp -L /etc/resolv.conf "$root/etc/resolv.conf"
# The committed tree, fetched as git would clone it.
src=/src/kelvaro
git init -q "$root$src"
git -C "$root$src" fetch -q "$top" HEAD
git -C "$root$src" checkout -q --detach FETCH_HEAD
say "tree at $(git -C "$root$src" rev-parse --short HEAD)"
[ -z "$(git status --porcelain --untracked-files=no)" ] || say "note: changes not committed are not tested"
say "root made in $((SECONDS - start)) s"

# Runs in the namespace: mounts, runs each step in the root by chroot, unmounts.
cat >"$work/inside.sh" <<'EOF'
set -uo pipefail
root=$1 src=$2 suite=$3
say() { echo "test-debian-release: $suite: $*"; }
unmount_all() {
  local p
  # Processes still in the namespace (a server or a file system a test left): by their ids.
  for p in /proc/[0-9]*; do
    p=${p#/proc/}
    [ "$p" = 1 ] || [ "$p" = $$ ] || kill -KILL "$p" 2>/dev/null || true
  done
  # Deepest first; a mount that does not let go within 20 s is detached lazily.
  awk -v r="$root" '$5 == r || index($5, r "/") == 1 { print length($5), $5 }' /proc/self/mountinfo |
    sort -rn | cut -d' ' -f2- | while IFS= read -r m; do
      m=$(printf '%b' "$m")  # mountinfo escapes blanks as \040
      timeout -k 5 20 umount "$m" 2>/dev/null || umount -l "$m" || echo "could not unmount $m" >&2
    done
}
trap unmount_all EXIT
mount --bind /proc "$root/proc" || exit 1
mount --bind /sys "$root/sys" || exit 1
mount --bind /dev "$root/dev" || exit 1
mkdir -p "$root/dev/pts" "$root/dev/shm"
mount --bind /dev/pts "$root/dev/pts" || exit 1
mount --bind /dev/shm "$root/dev/shm" || exit 1
failed=()
step() {
  local name=$1 start=$SECONDS status=0
  shift
  say "$name: starting"
  chroot "$root" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    HOME=/root LANG=C.UTF-8 CI="${CI:-}" DEBIAN_FRONTEND=noninteractive \
    bash -c 'cd "$0" && exec "$@"' "$src" "$@" </dev/null || status=$?
  if [ "$status" = 0 ]; then
    say "$name: passed in $((SECONDS - start)) s"
  else
    say "$name: FAILED (exit $status) after $((SECONDS - start)) s"
    failed+=("$name")
  fi
}
step "test.sh" bash scripts/test.sh
step "test-package.sh" bash scripts/test-package.sh
((${#failed[@]} == 0)) || { say "failed: ${failed[*]}"; exit 1; }
EOF

start=$SECONDS
status=0
timeout -k 30 "$limit" unshare --mount --pid --fork --kill-child --mount-proc --propagation private \
  bash "$work/inside.sh" "$root" "$src" "$suite" </dev/null &
inner_pid=$!
wait "$inner_pid" || status=$?
inner_pid=""
[ "$status" != 124 ] || say "ended after $limit s (RELEASE_TIMEOUT)"
say "inside the root: $((SECONDS - start)) s"
if [ "$status" = 0 ]; then say "passed"; else say "FAILED"; fi
exit "$status"
