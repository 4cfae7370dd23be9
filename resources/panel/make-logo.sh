#!/usr/bin/env bash
# Draws the service's logo for the sponsor button (bitmap 110): 64 x 15, 16 colours,
# on the button-face grey that the panel maps to the current face colour, so the
# logo sits on the button. Row 0 is a spare row the panel skips.
set -euo pipefail
cd "$(dirname "$0")"
convert -size 64x15 xc:'rgb(192,192,192)' +antialias \
  -fill 'rgb(0,0,128)' -draw 'rectangle 2,2 13,13' \
  -fill white -draw 'polygon 4,11 7,4 8,4 11,11 9,11 7.5,7 6,11' \
  -fill 'rgb(0,0,128)' -font Liberation-Sans-Bold -pointsize 11 -annotate +16+12 'Orvia!' \
  -fill 'rgb(128,128,128)' -draw 'line 16,13 60,13' \
  -colors 16 -type Palette -strip PNG8:logo110.png
