#!/usr/bin/env bash
# The first process of the namespace that scripts/test-debian-release.sh makes (pid 1 there,
# in a mount namespace of its own): binds /proc, /sys, /dev, /dev/pts and /dev/shm into the
# root, runs the test command and the package test in it by chroot, and at the end, however
# it ends, ends the namespace's other processes and unmounts everything below the root.
#   test-debian-release-inside.sh ROOT SOURCE-FOLDER-IN-ROOT SUITE SECONDS
set -uo pipefail
root=$1 src=$2 suite=$3 limit=$4
say() { echo "test-debian-release: $suite: $*"; }
if [ "$$" != 1 ]; then
  echo "test-debian-release-inside: only as the first process of a PID namespace" >&2
  exit 2
fi

# Mount points below the root, deepest first; $1: an awk condition on the mountinfo line.
below_root() {
  local m
  awk -v r="$root" '($5 == r || index($5, r "/") == 1) && ('"${1:-1}"') { print length($5), $5 }' \
    /proc/self/mountinfo | sort -rn | cut -d' ' -f2- |
    while IFS= read -r m; do printf '%b\n' "$m"; done  # mountinfo writes a blank as \040
}
# Forcing a FUSE mount aborts its connection: every read waiting on it fails at once.
force_fuse() {
  local m
  below_root '/ - fuse/' | while IFS= read -r m; do timeout -k 5 20 umount -f "$m" 2>/dev/null || true; done
}
others() {  # the namespace's other processes
  local p
  for p in /proc/[0-9]*; do
    p=${p#/proc/}
    [ "$p" = 1 ] || [ "$p" = "$BASHPID" ] || echo "$p"
  done
}
# A process that died (its main thread a zombie) while another of its threads waits for a
# FUSE answer: when the file system was its own, no one will ever answer.
watch_fuse() {
  local -A since=() seen=()
  local p t now
  while sleep 5; do
    now=$SECONDS
    seen=()
    for p in $(others); do
      grep -qs '^State:.*Z' "/proc/$p/status" || continue
      for t in /proc/"$p"/task/*; do
        [ "${t##*/}" != "$p" ] || continue
        if grep -qs request_wait_answer "$t/wchan" "$t/stack"; then seen[$p]=1; break; fi
      done
    done
    for p in "${!since[@]}"; do [ -n "${seen[$p]:-}" ] || unset "since[$p]"; done
    for p in "${!seen[@]}"; do
      [ -n "${since[$p]:-}" ] || since[$p]=$now
      if ((now - since[$p] >= 30)); then
        say "process $p ($(cat "/proc/$p/comm" 2>/dev/null)) died with a FUSE read in flight that no one answers: forcing the FUSE mounts below the root"
        force_fuse
        since=()
        break
      fi
    done
  done
}

watcher=""
unmount_all() {
  local m p
  trap - EXIT TERM INT
  [ -z "$watcher" ] || kill -KILL "$watcher" 2>/dev/null
  for p in $(others); do kill -KILL "$p" 2>/dev/null || true; done
  force_fuse  # frees a process stuck in a read of its own file system
  for _ in $(seq 1 50); do [ -n "$(others)" ] || break; sleep 0.2; done
  below_root | while IFS= read -r m; do
    timeout -k 5 20 umount "$m" 2>/dev/null || timeout -k 5 20 umount -f "$m" 2>/dev/null ||
      umount -l "$m" || echo "test-debian-release: $suite: could not unmount $m" >&2
  done
}
trap unmount_all EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

mount --bind /proc "$root/proc" || exit 1
mount --bind /sys "$root/sys" || exit 1
mount --bind /dev "$root/dev" || exit 1
mkdir -p "$root/dev/pts" "$root/dev/shm"
mount --bind /dev/pts "$root/dev/pts" || exit 1
mount --bind /dev/shm "$root/dev/shm" || exit 1
watch_fuse &
watcher=$!

deadline=$((SECONDS + limit))
failed=()
step() {
  local name=$1 start=$SECONDS status=0 left=$((deadline - SECONDS))
  shift
  if ((left <= 0)); then
    say "$name: not started, no time left (RELEASE_TIMEOUT=$limit)"
    failed+=("$name")
    return
  fi
  say "$name: starting"
  # In the background, so that a TERM is acted on at once.
  timeout -k 30 "$left" chroot "$root" /usr/bin/env -i \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
    CI="${CI:-}" DEBIAN_FRONTEND=noninteractive KELVARO_MAINTAINER="${KELVARO_MAINTAINER:-}" \
    bash -c 'cd "$0" && exec "$@"' "$src" "$@" </dev/null &
  wait $! || status=$?
  if [ "$status" = 0 ]; then
    say "$name: passed in $((SECONDS - start)) s"
  else
    [ "$status" != 124 ] || say "$name: ended at the time limit (RELEASE_TIMEOUT=$limit)"
    say "$name: FAILED (exit $status) after $((SECONDS - start)) s"
    failed+=("$name")
  fi
}
step "test.sh" bash scripts/test.sh
step "test-package.sh" bash scripts/test-package.sh
((${#failed[@]} == 0)) || { say "failed: ${failed[*]}"; exit 1; }
