#!/usr/bin/env bash
# Turns the screenshot $1 into the README's picture $2: no metadata, at most 256 colours, so
# that docs/ stays small.
#
#   scripts/doc-picture.sh SCREENSHOT.png docs/NAME.png
set -euo pipefail
mkdir -p "$(dirname "$2")"
convert "$1" -strip -colors 256 -define png:compression-level=9 "PNG8:$2"
echo "  $2 ($(stat -c %s "$2") bytes)"
