#!/usr/bin/env bash
# Fresh machine: installs what is missing, builds, and opens Kelvaro.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
exec build/kelvaro "$@"
