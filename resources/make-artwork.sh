#!/usr/bin/env bash
# Draws the program's own artwork with ImageMagick: the program icon ("generic")
# and the text-drag cursor 123.
set -euo pipefail
cd "$(dirname "$0")"
# A dark blue tile with a white ticker line and a green rising arrow.
convert -size 32x32 xc:'#0b2a5b' \
  -fill white -draw 'rectangle 3,20 28,23' \
  -fill '#30d050' -draw 'polygon 6,16 14,8 18,12 25,5 25,11 18,17 14,13 8,19' \
  -strip PNG32:ticker-icon.png
# Cursor: a black-outlined white double arrow pointing left and right.
convert -size 32x32 xc:none -fill white -stroke black -strokewidth 1 \
  -draw 'polygon 2,16 10,8 10,13 22,13 22,8 30,16 22,24 22,19 10,19 10,24' \
  -strip PNG32:cursor123.png
# The desktop's icons: the same tile drawn at 256 pixels (every coordinate times 8,
# each pixel of the small one becoming an 8 by 8 block), then scaled down to each
# size of the hicolor theme, so no size is an enlarged copy.
big="$(mktemp --suffix=.png)"
trap 'rm -f "$big"' EXIT
convert -size 256x256 xc:'#0b2a5b' \
  -fill white -draw 'rectangle 24,160 231,191' \
  -fill '#30d050' -draw 'polygon 48,132 116,64 148,96 204,40 204,92 148,140 116,108 64,156' \
  -strip PNG32:"$big"
for size in 16 22 24 32 48 64 128 256; do
  mkdir -p "icons/hicolor/${size}x${size}/apps"
  convert "$big" -filter Box -resize "${size}x${size}" -strip PNG32:"icons/hicolor/${size}x${size}/apps/com.kestrane.Ticker.png"
done
