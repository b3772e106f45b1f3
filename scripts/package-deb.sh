#!/usr/bin/env bash
# Builds the Debian packages kelvaro_<version>~deb<N>_amd64.deb and kelvaro-dev_... (the
# picker component's header) into BUILD_DIR (default: build-deb): a release build without
# tests, installed under /usr by CPack, for the release it runs on (Debian N from
# /etc/os-release: its libraries' names in Depends, found by dpkg-shlibdeps; the version says
# the release). The maintainer is whoever builds: KELVARO_MAINTAINER ("Name <address>"), else
# DEBFULLNAME and DEBEMAIL, else git's user.name and user.email, else the author of the
# checked-out commit. Prints the packages' paths,
# kelvaro first.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build-deb}
# dpkg-shlibdeps (dpkg-dev) finds the run-time dependencies.
command -v dpkg-shlibdeps >/dev/null || bash scripts/install-packages.sh dpkg-dev >&2
# Debian's hardening flags (stack protector, fortified functions, read-only relocations,
# immediate binding).
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags="$(dpkg-buildflags --get LDFLAGS)"
maintainer=${KELVARO_MAINTAINER:-}
if [ -z "$maintainer" ] && [ -n "${DEBFULLNAME:-}" ] && [ -n "${DEBEMAIL:-}" ]; then
  maintainer="$DEBFULLNAME <$DEBEMAIL>"
fi
if [ -z "$maintainer" ] && command -v git >/dev/null; then
  name=$(git config user.name 2>/dev/null || true)
  email=$(git config user.email 2>/dev/null || true)
  [ -z "$name" ] || [ -z "$email" ] || maintainer="$name <$email>"
  # A checkout without an identity of its own (a fresh machine): the author of its commit.
  [ -n "$maintainer" ] || maintainer=$(git log -1 --format='%an <%ae>' 2>/dev/null || true)
fi
[ -n "$maintainer" ] || {
  echo "package-deb: who builds the package? Set KELVARO_MAINTAINER=\"Name <address>\" (or DEBFULLNAME and DEBEMAIL)" >&2
  exit 1
}
BUILD_DIR="$BUILD_DIR" bash scripts/build.sh -DCMAKE_BUILD_TYPE=Release -DKELVARO_TESTS=OFF -DCMAKE_INSTALL_PREFIX=/usr \
  -DKELVARO_SANITIZE=OFF -DKELVARO_BENCH=OFF -DKELVARO_FUZZ=OFF -DKELVARO_UI=ON \
  "-DCMAKE_CXX_FLAGS=$cxxflags" "-DCMAKE_EXE_LINKER_FLAGS=$ldflags" "-DKELVARO_MAINTAINER=$maintainer" "$@" >&2
(cd "$BUILD_DIR" && cpack -G DEB >&2)
version=$(sed -n 's/^KELVARO_DEB_VERSION:INTERNAL=//p' "$BUILD_DIR/CMakeCache.txt")
for name in kelvaro kelvaro-dev; do
  deb="$BUILD_DIR/${name}_${version}_$(dpkg --print-architecture).deb"
  [ -f "$deb" ] || { echo "package-deb: $deb was not made" >&2; exit 1; }
  echo "$deb"
done
