#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Puts "SPDX-License-Identifier: MIT" at the top of every tracked source file that lacks it
# (after a #! line); with --check it only lists those files and fails when there are any.
set -euo pipefail
cd "$(dirname "$0")/.."

tag='SPDX-License-Identifier: MIT'
check=0
[[ ${1:-} == --check ]] && check=1

lacking=()
while IFS= read -r -d '' file; do
  head -n 3 "$file" | grep -qF "$tag" || lacking+=("$file")
done < <(git ls-files -z '*.cpp' '*.h' '*.sh' '*CMakeLists.txt' '*.cmake')

if ((check)); then
  ((${#lacking[@]} == 0)) && exit 0
  printf 'no "%s" in the first 3 lines of:\n' "$tag" >&2
  printf '  %s\n' "${lacking[@]}" >&2
  echo "bash scripts/add-spdx-headers.sh adds it" >&2
  exit 1
fi

for file in "${lacking[@]}"; do
  case $file in
    *.cpp | *.h) line="// $tag" ;;
    *) line="# $tag" ;;
  esac
  if [[ $(head -c 2 "$file") == '#!' ]]; then
    sed -i "1a $line" "$file"
  else
    sed -i "1i $line" "$file"
  fi
  echo "added: $file"
done
