#!/usr/bin/env bash
# Renders the hicolor PNG icons of the desktop entry from packaging/icons/usws.svg
# (rsvg-convert, package librsvg2-bin). Run after changing the drawing; the PNGs are committed.
set -euo pipefail
cd "$(dirname "$0")/../packaging/icons"
for size in 48 128 256; do
  rsvg-convert -w "$size" -h "$size" usws.svg -o "usws-$size.png"
done
