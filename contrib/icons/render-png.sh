#!/usr/bin/env bash
# Renders the PNG sizes of the icons from their SVG sources (needs rsvg-convert, package librsvg2-bin).
# Small sizes come from the drawings on a 16-pixel grid: the large drawing turns to mush below 32 pixels.
# Run it after changing an SVG and commit the PNGs with it; the build installs the committed files.
set -euo pipefail
cd "$(dirname "$0")"
mkdir -p png
for name in harrowdale application-x-harrowdale-project; do
  for size in 16 22 24 32 48 64 128 256; do
    source="$name.svg"
    if [ "$size" -le 24 ]; then
      source="$name-small.svg"
    fi
    rsvg-convert --width "$size" --height "$size" "$source" --output "png/$name-$size.png"
  done
done
