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
