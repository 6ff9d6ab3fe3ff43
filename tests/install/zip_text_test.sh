#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A text file of a release zip as a DOS or Windows user reads it: every line at most 80 columns
# (an 80-column screen, TYPE, EDIT, Notepad), no tab or other control character that would move
# a column, and every line ended by CR LF, the last one too. Further arguments are lines the
# text must hold (a heading that a shipped batch file points to).
#   zip_text_test.sh ZIP MEMBER [LINE...]
set -euo pipefail
zip=$1 member=$2
shift 2

fail() {
  printf 'zip_text_test: %s %s: %s\n' "$zip" "$member" "$1" >&2
  exit 1
}

work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT
unzip -p "$zip" "$member" >"$work/text" 2>/dev/null || fail "not in the zip"
[[ -s $work/text ]] || fail "empty"

[[ $(tail -c 2 "$work/text" | od -An -c | tr -d ' ') == '\r\n' ]] || fail "the last line has no CR LF"
# Byte-wise, so that a code page 437 text counts one column a byte.
LC_ALL=C awk -v RS='\n' '
  { number = NR; line = $0 }
  !sub(/\r$/, "", line) { print number ": no CR before its LF"; bad = 1 }
  index(line, "\r") { print number ": a CR inside the line"; bad = 1 }
  line ~ /[\001-\010\011\013-\037\177]/ { print number ": a tab or control character"; bad = 1 }
  length(line) > 80 { print number ": " length(line) " columns"; bad = 1 }
  END { exit bad }
' "$work/text" >"$work/report" || fail "lines that a DOS or Windows reader breaks:"$'\n'"$(head -20 "$work/report")"

tr -d '\r' <"$work/text" >"$work/lines"
for wanted in "$@"; do
  grep -qxF -- "$wanted" "$work/lines" || fail "no line \"$wanted\""
done
echo "$zip $member: $(wc -l <"$work/lines") lines, at most 80 columns, CR LF"
