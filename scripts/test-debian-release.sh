#!/usr/bin/env bash
# Builds and tests Kelvaro on another Debian release, in a root of its own made by mmdebstrap
# from this machine's package sources (the same sites, the release's suites):
#   test-debian-release.sh SUITE [COMMIT]   e.g. trixie
# In the root, a copy of the committed tree (COMMIT, default HEAD of this checkout; changes
# not committed are not tested) goes through the README's test command (scripts/test.sh) and then the
# package test (scripts/test-package.sh); both install what they need with apt-get there.
# Needs root. The root runs in a mount and PID namespace of its own: /proc, /sys, /dev,
# /dev/pts and /dev/shm are bound into it there; at the end, on failure too, what is left
# running there is ended, every mount below the root (the tests' own included) is unmounted,
# a stuck one forced or detached, and the root is removed. A process that died while a read
# of its own FUSE file system was in flight can never finish (its server threads are gone):
# after 30 s of that, the FUSE mounts below the root are forced, which fails the tests that
# use them instead of leaving the run waiting.
# RELEASE_TIMEOUT (seconds, default 3600) bounds the time inside the root: a step still
# running then is ended and fails. KEEP_ROOT=1 leaves the root in place (its path is printed).
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
suite=${1:?usage: test-debian-release.sh SUITE [COMMIT]}
limit=${RELEASE_TIMEOUT:-3600}
say() { echo "test-debian-release: $suite: $*"; }
if [ "$(id -u)" -ne 0 ]; then
  echo "test-debian-release: run as root (mmdebstrap, mount, chroot)" >&2
  exit 1
fi
bash scripts/install-packages.sh mmdebstrap git
rev=$(git rev-parse --verify "${2:-HEAD}^{commit}")
# The package built in the root names the author of the tested commit as its maintainer
# (the root has no git identity of its own).
KELVARO_MAINTAINER=${KELVARO_MAINTAINER:-$(git log -1 --format='%an <%ae>' "$rev")}
export KELVARO_MAINTAINER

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
ns_parent=""  # unshare, which returns only once every process in the namespace is gone
ns_init=""    # the namespace's first process (pid 1 inside): ending it ends them all
guard=""
# Waits up to $1 seconds for the namespace to end.
wait_namespace() {
  local i
  for i in $(seq 1 $(($1 * 5))); do
    kill -0 "$ns_parent" 2>/dev/null || return 0
    sleep 0.2
  done
  ! kill -0 "$ns_parent" 2>/dev/null
}
cleanup() {
  local status=$?
  trap - EXIT INT TERM
  [ -z "$guard" ] || kill "$guard" 2>/dev/null || true
  if [ -n "$ns_parent" ] && kill -0 "$ns_parent" 2>/dev/null; then
    # Asked first (it unmounts what is below the root), then made to.
    [ -z "$ns_init" ] || kill -TERM "$ns_init" 2>/dev/null || true
    if ! wait_namespace 120; then
      [ -z "$ns_init" ] || kill -KILL "$ns_init" 2>/dev/null || true
      wait_namespace 60 || echo "test-debian-release: $suite: the namespace does not end (process $ns_parent)" >&2
    fi
  fi
  # The mounts lived in the namespace; while it or a mount below the root shows, the root
  # is left alone.
  if { [ -n "$ns_parent" ] && kill -0 "$ns_parent" 2>/dev/null; } ||
     awk -v r="$root" '$5 == r || index($5, r "/") == 1 { found = 1 } END { exit !found }' /proc/self/mountinfo; then
    echo "test-debian-release: $suite: $root is still in use; not removed" >&2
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
git -C "$root$src" fetch -q "$top" "$rev"
git -C "$root$src" checkout -q --detach FETCH_HEAD
say "tree at $(git -C "$root$src" rev-parse --short HEAD)"
[ -n "${2:-}" ] || [ -z "$(git status --porcelain --untracked-files=no)" ] ||
  say "note: changes not committed are not tested"
say "root made in $((SECONDS - start)) s"

start=$SECONDS
status=0
unshare --mount --pid --fork --kill-child --mount-proc --propagation private \
  bash scripts/test-debian-release-inside.sh "$root" "$src" "$suite" "$limit" </dev/null &
ns_parent=$!
for _ in $(seq 1 50); do
  ns_init=$(ps -o pid= --ppid "$ns_parent" | head -n 1 | tr -d ' ' || true)
  [ -z "$ns_init" ] || break
  sleep 0.1
done
# A last guard, should the namespace outlive its own limit: asked, then made to end.
(
  nap=""
  trap '[ -z "$nap" ] || kill "$nap" 2>/dev/null; exit 0' TERM
  nap_for() { sleep "$1" & nap=$!; wait "$nap"; }
  nap_for $((limit + 300)); kill -TERM "$ns_init" 2>/dev/null
  nap_for 120; kill -KILL "$ns_init" 2>/dev/null
) &
guard=$!
wait "$ns_parent" || status=$?
ns_parent=""
kill "$guard" 2>/dev/null || true
guard=""
say "inside the root: $((SECONDS - start)) s"
if [ "$status" = 0 ]; then say "passed"; else say "FAILED"; fi
exit "$status"
