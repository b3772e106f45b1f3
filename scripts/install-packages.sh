#!/usr/bin/env bash
# Installs those of the Debian packages named as arguments that are missing (as root, or
# through sudo), and says which. Another package manager at work (a second set-up, an
# unattended upgrade) is waited for, up to APT_LOCK_TIMEOUT seconds (default 600): apt-get
# itself waits for dpkg's lock (DPkg::Lock::Timeout), and a run that finds the lock of the
# package lists or of the download cache held (apt-get gives up at once there) is started
# again until the time is up. Any other failure (a download cut off, a stale index) is tried
# once more after updating the index.
#   install-packages.sh PACKAGE...          installs the missing ones
#   install-packages.sh --apt-get ARG...    runs "apt-get ARG..." with the same waiting
#                                           (e.g. install ./file.deb, purge NAME)
set -euo pipefail
missing=()
raw=()
if [ "${1:-}" = --apt-get ]; then
  shift
  raw=("$@")
else
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  ((${#missing[@]})) || exit 0
  echo "installing: ${missing[*]}"
fi
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
timeout=${APT_LOCK_TIMEOUT:-600}
deadline=$((SECONDS + timeout))
err=$(mktemp)
trap 'rm -f "$err"' EXIT

# apt-get with the lock wait; returns its status, its errors shown and kept in $err.
apt_get_once() {
  local status=0
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get -o "DPkg::Lock::Timeout=$timeout" \
    -o Acquire::Retries=3 "$@" 2>"$err" || status=$?
  cat "$err" >&2
  return "$status"
}

# apt-get, started again while a lock is held by another process and time is left.
apt_get() {
  local announced=""
  until apt_get_once "$@"; do
    if grep -qE 'Could not get lock|Unable to lock|Unable to acquire the dpkg frontend lock' "$err" &&
       ((SECONDS < deadline)); then
      [ -n "$announced" ] || echo "install-packages: waiting for another package manager" >&2
      announced=1
      sleep 3
      continue
    fi
    return 1
  done
}

install() {
  if ((${#raw[@]})); then
    apt_get "${raw[@]}"
  else
    apt_get update -qq && apt_get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

if ! install; then
  echo "install-packages: trying once more" >&2
  sleep 5
  install
fi
