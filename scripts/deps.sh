#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running Kelvaro need, if missing.
set -euo pipefail
packages=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev libicu-dev zlib1g-dev
          qt6-base-dev libgl-dev libgl1-mesa-dev libegl-dev fonts-dejavu-core clang libclang-rt-dev
          xvfb xauth libfuse3-dev fuse3 qt6-translations-l10n)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
