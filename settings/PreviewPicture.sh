#!/bin/sh
# Draws the preview picture of the settings program: the room at night, with
# the moonlit window, the fireplace, candles and the clock.
#   PreviewPicture.sh <convert program> <output.jpg>
set -e
convert=$1
out=$2
"$convert" -size 320x240 xc:'#0b0d1c' \
  -fill '#161a30' -draw 'rectangle 0,170 319,239' \
  -fill '#1e2440' -draw 'rectangle 200,30 290,130' \
  -fill '#9fb4e8' -draw 'rectangle 206,36 244,80' -draw 'rectangle 250,36 284,80' \
  -draw 'rectangle 206,86 244,124' -draw 'rectangle 250,86 284,124' \
  -fill '#e8eefc' -draw 'circle 266,56 266,48' \
  -fill '#3a2418' -draw 'rectangle 20,110 120,200' \
  -fill '#120806' -draw 'rectangle 38,140 102,200' \
  -fill '#ff7a1a' -draw 'ellipse 70,188 26,14 0,360' \
  -fill '#ffd04a' -draw 'ellipse 70,186 12,9 0,360' \
  -fill '#5a3a22' -draw 'rectangle 145,60 175,165' \
  -fill '#d8c890' -draw 'circle 160,85 160,73' \
  -stroke '#201008' -strokewidth 2 -draw 'line 160,85 160,76' -draw 'line 160,85 167,88' -stroke none \
  -fill '#efe6c8' -draw 'rectangle 140,160 144,172' -draw 'rectangle 178,156 182,172' \
  -fill '#ffcc55' -draw 'ellipse 142,155 3,5 0,360' -draw 'ellipse 180,151 3,5 0,360' \
  -strip -quality 92 "$out"
