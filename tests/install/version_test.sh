#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# One version everywhere: what project(VERSION) says is what the program composes for its
# banner, what it writes to the log, what the package, the manual page and the changelog say.
set -euo pipefail
source_dir=$1 build_dir=$2 version=$3 program=$4

failed=0
expect() {
  local what=$1 found=$2
  if [[ $found == "$version" ]]; then
    printf '%-40s %s\n' "$what" "$found"
  else
    printf 'version_test: %s says "%s", CMake says "%s"\n' "$what" "$found" "$version" >&2
    failed=1
  fi
}

work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT
mkdir "$work/node"
# An empty node folder: the run ends with failure kind 5 and logs it, banner first.
status=0
(cd "$work/node" && env -u TERM "$program" O "$work/node.log") 2>"$work/screen" >/dev/null ||
  status=$?
((status == 5)) || { echo "version_test: the run ended with $status, not 5" >&2; exit 1; }
expect "the banner's composed version" \
  "$(sed -n '1s/^DROPSWAP v\([^ ]*\) .*/\1/p' "$work/screen")"
expect "the log's version line" \
  "$(tr -d '\r' <"$work/node.log" | sed -n '2s/^> .\{15\} DROPSWAP v//p')"
expect "the package (CPackConfig.cmake)" \
  "$(sed -n 's/^set(CPACK_DEBIAN_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build_dir/CPackConfig.cmake")"
expect "the manual page's .TH" \
  "$(sed -n 's/^\.TH DROPSWAP 1 [^ ]* "DROPSWAP \([^"]*\)".*/\1/p' "$source_dir/doc/dropswap.1")"
expect "the changelog's latest entry" \
  "$(sed -n '1s/^dropswap (\([^)]*\)).*/\1/p' "$source_dir/CHANGELOG")"
# The sample log lines in the documents show the version too.
while read -r shown; do
  expect "a sample log line (${shown%%:*})" "${shown##*DROPSWAP v}"
done < <(grep -o 'DROPSWAP v[0-9.]*[0-9]' "$source_dir/README.md" "$source_dir/doc/dropswap.1" |
  sed "s|^$source_dir/||" | sort -u)
exit "$failed"
