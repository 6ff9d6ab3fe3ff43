#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The manual page's EXIT STATUS lists exactly the statuses the code can end with: 0, every
# failure kind, and every error number the platform layer gives, read from the sources.
set -euo pipefail
source_dir=$1
page=$source_dir/doc/dropswap.1

fail() {
  printf 'exit_status_page_test: %s\n' "$1" >&2
  exit 1
}

# The failure kinds: the values of enum class FailureKind.
kinds=$(sed -n '/^enum class FailureKind/,/^};/p' "$source_dir/src/base/ways_out.h" |
  grep -oE '= *[0-9]+' | grep -oE '[0-9]+' | sort -n | uniq)
[[ -n $kinds ]] || fail "no failure kinds found in src/base/ways_out.h"

# The error numbers: each ErrorNumber constant of errors.h that a platform implementation
# (its errno or error-code table, its own returns) gives.
declared=$(grep -oE 'inline constexpr ErrorNumber k[A-Za-z]+\{[0-9]+\}' \
  "$source_dir/src/platform/errors.h" | sed -E 's/.* (k[A-Za-z]+)\{([0-9]+)\}/\1 \2/')
[[ -n $declared ]] || fail "no error numbers found in src/platform/errors.h"
implementations=()
while IFS= read -r -d '' file; do
  case $file in */src/platform/errors.h | *_test.cpp) continue ;; esac
  implementations+=("$file")
done < <(find "$source_dir/src/platform" \( -name '*.cpp' -o -name '*.h' \) -print0)
# 1 (a file system without hard links) is answered by mode O itself, with two renames.
numbers=$(while read -r name value; do
  ((value != 0)) || continue
  [[ $name != kInvalidFunction ]] || continue
  if grep -qw "$name" "${implementations[@]}"; then echo "$value"; fi
done <<<"$declared" | sort -n | uniq)
[[ -n $numbers ]] || fail "no platform implementation gives an error number"

# The page: the tags of the section, up to the Runtime error line (status 0 and the failure
# kinds) and after it (the error numbers).
section=$(sed -n '/^\.SH EXIT STATUS/,/^\.SH [^E]/p' "$page")
[[ -n $section ]] || fail "the page has no EXIT STATUS section"
grep -q '^Runtime error NNN at SSSS:OOOO\.$' <<<"$section" ||
  fail "the page does not show the Runtime error line"
tags() { awk 'previous == ".TP" && /^\.B [0-9]+$/ { print $2 } { previous = $0 }' | sort -n; }
page_kinds=$(sed '/^Runtime error NNN/q' <<<"$section" | tags)
page_numbers=$(sed '1,/^Runtime error NNN/d' <<<"$section" | tags)

expected_kinds=$(printf '0\n%s\n' "$kinds" | sort -n)
[[ $page_kinds == "$expected_kinds" ]] ||
  fail "the page's statuses are $(echo $page_kinds), the program's 0 and kinds $(echo $kinds)"
[[ $page_numbers == "$numbers" ]] ||
  fail "the page's error numbers are $(echo $page_numbers), the platform gives $(echo $numbers)"
echo "exit statuses on the page: $(echo $expected_kinds); error numbers: $(echo $numbers)"
