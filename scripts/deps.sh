#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running Kelvaro need, if missing.
set -euo pipefail
packages=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev libicu-dev zlib1g-dev liburing-dev
          qt6-base-dev libgl-dev libgl1-mesa-dev libegl-dev fonts-dejavu-core clang libclang-rt-dev
          xvfb xauth libfuse3-dev fuse3 qt6-translations-l10n python3
          libssl-dev rhash)
bash "$(dirname "$0")/install-packages.sh" "${packages[@]}"
