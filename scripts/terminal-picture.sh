#!/usr/bin/env bash
# Runs a command in a terminal of 80 x 24 (a tmux pane; COLUMNS=N for another width), in the
# current directory, and saves its screen as the picture $1: once the screen shows the text $2
# (a grep pattern; 0: once the command has ended), or at its end when it ends first.
#
#   scripts/terminal-picture.sh docs/NAME.png PATTERN COMMAND...
set -euo pipefail
columns=${COLUMNS:-80}
picture=$1
until_text=$2
shift 2
socket=terminal-picture-$$
tmux=(tmux -L "$socket" -f /dev/null)
trap '"${tmux[@]}" kill-server 2>/dev/null || true' EXIT
printf -v command '%q ' "$@"
"${tmux[@]}" new-session -d -x "$columns" -y 24 "$command; echo \"(exit status \$?)\"; exec cat"
screen=""
for _ in $(seq 1200); do
  screen=$("${tmux[@]}" capture-pane -p)
  if grep -q '(exit status' <<<"$screen"; then
    break
  fi
  if [ "$until_text" != 0 ] && grep -q -- "$until_text" <<<"$screen"; then
    break
  fi
  sleep 0.05
done
# The screen up to its last line with text, each line shown as the terminal shows it.
text=$(sed -e :a -e '/^\n*$/{$d;N;ba' -e '}' <<<"$screen")
text=${text//%/%%} # label: takes % for its own escapes
shot=$(mktemp --suffix=.png)
convert -background '#1d1f21' -fill '#d8d8d8' -font DejaVu-Sans-Mono -pointsize 13 \
  -interline-spacing 2 -bordercolor '#1d1f21' -border 10 label:"$text" "$shot"
bash "$(dirname "$0")/doc-picture.sh" "$shot" "$picture"
rm -f "$shot"
