#!/usr/bin/env bash
# Fresh machine: installs what is missing, builds, and opens Kelvaro.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
# A build without Qt 6 Widgets has no window program.
if [[ ! -x build/kelvaro ]]; then
  echo "build/kelvaro was not built: Qt 6 Widgets not found (the command line is build/kelvaro-cli)" >&2
  exit 1
fi
exec build/kelvaro "$@"
