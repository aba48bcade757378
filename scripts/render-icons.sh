#!/usr/bin/env bash
# Renders the application icon (assets/icons/zel2dali.svg) into the PNG sizes that get installed
# and compiled in. Run it after editing the SVG and commit the PNGs with it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
command -v rsvg-convert >/dev/null || { echo "rsvg-convert is missing: bash scripts/install-deps.sh" >&2; exit 1; }
for size in 16 22 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" "$root/assets/icons/zel2dali.svg" -o "$root/assets/icons/zel2dali-$size.png"
done
