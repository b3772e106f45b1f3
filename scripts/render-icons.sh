#!/usr/bin/env bash
# Renders the PNG sizes of the icon from packaging/linux/icons/kelvaro.svg (committed, so a
# build needs no SVG renderer). Uses librsvg through gdk-pixbuf.
set -euo pipefail
cd "$(dirname "$0")/../packaging/linux/icons"
for size in 16 22 24 32 48 64 128 256; do
  mkdir -p "${size}x${size}"
  gdk-pixbuf-thumbnailer -s "$size" kelvaro.svg "${size}x${size}/kelvaro.png"
done
