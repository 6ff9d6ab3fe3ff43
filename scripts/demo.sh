#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The main job in one command: builds DROPSWAP if needed and runs it around a simulated door on
# a sample RA 2.00 drop file, in a scratch folder (kept when KEEP=1).
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/demo
step=0

heading() {
  step=$((step + 1))
  printf '\n==> %d. %s\n' "$step" "$1"
}

fail() {
  printf 'demo: %s\n' "$1" >&2
  exit 1
}

# Names and sizes only: what a sysop checks in a node folder.
list_folder() {
  local entry
  shopt -s nullglob dotglob
  for entry in "$1"/*; do
    printf '  %-14s %5d bytes\n' "${entry##*/}" "$(wc -c <"$entry")"
  done
  shopt -u nullglob dotglob
}

# Fails unless the folder holds exactly the given NAME:SIZE entries.
expect_folder() {
  local folder=$1 expected entry actual=()
  shift
  expected=$(printf '%s\n' "$@" | sort)
  shopt -s nullglob dotglob
  for entry in "$folder"/*; do
    actual+=("${entry##*/}:$(wc -c <"$entry")")
  done
  shopt -u nullglob dotglob
  [[ $(printf '%s\n' "${actual[@]}" | sort) == "$expected" ]] ||
    fail "the node folder should hold exactly: $*"
}

# A few of the fields a sysop looks at first, as exitinfo shows them, with its heading line.
show_fields() {
  local listing
  listing=$(cd "$node" && "$exitinfo" show "$1") || fail "exitinfo show $1 failed"
  grep -E '^[^ 0-9]|^ *[0-9]+  (Baud|UserInfo\.(Name|Location|Password|DataPhone|Security|Credit)|TimeLimit) ' \
    <<<"$listing"
}

# Runs the program in the node folder; its screen (standard error) is shown as it was written.
run_dropswap() {
  local status=0
  (cd "$node" && "$dropswap" "$@") 2>"$work/screen.txt" || status=$?
  cat "$work/screen.txt"
  ((status == 0)) || fail "dropswap $* ended with exit status $status"
}

heading "Building the programs and the demo tool (in $build)"
mkdir -p build
{
  # One build at a time in this folder: the tests may run the demo while a sysop does.
  flock 9
  if [[ ! -f $build/CMakeCache.txt ]]; then
    cmake -S . -B "$build" -DDROPSWAP_TESTS=OFF >"$build.log" 2>&1 ||
      { tail -n 60 "$build.log"; fail "configuring the build failed"; }
  fi
  cmake --build "$build" -j "$(nproc)" >"$build.log" 2>&1 ||
    { tail -n 60 "$build.log"; fail "the build failed"; }
} 9>"$build.lock"
dropswap=$PWD/$build/dropswap
exitinfo=$PWD/$build/exitinfo
tool=$PWD/$build/dropswap_demo_tool
echo "  $dropswap"
echo "  $exitinfo"

work=$(mktemp -d "${TMPDIR:-/tmp}/dropswap-demo.XXXXXX")
if [[ ${KEEP:-0} == 1 ]]; then
  trap 'echo; echo "The scratch folder is kept: $work"' EXIT
else
  trap 'rm -rf -- "$work"' EXIT
fi
node=$work/node
log=$work/dropswap.log
mkdir "$node"

heading "RA 2.00 writes its drop file into the node folder"
(cd "$node" && "$tool" write-sample EXITINFO.BBS)
show_fields EXITINFO.BBS
cp -p "$node/EXITINFO.BBS" "$work/EXITINFO.RA"
echo "A copy of RA's file is kept outside the node folder, to compare at the end."

heading "Before the door: dropswap O $log"
run_dropswap O "$log"

heading "The node folder after mode O"
list_folder "$node"
expect_folder "$node" "EXITINFO.BBS:1493" 'EXITINFO.N$$:2363'

heading "What the door reads: the old-layout EXITINFO.BBS"
show_fields EXITINFO.BBS
echo "The phone number is cut to the old layout's 12 characters, the credit to its low 16 bits,"
echo "and the password field holds the program's name: RA 2.00 keeps only a CRC of the password."

heading "The door runs"
(cd "$node" && "$tool" play-door EXITINFO.BBS)

heading "What the door changed, and whether mode N will carry it back"
status=0
changes=$(cd "$node" && "$exitinfo" diff 'EXITINFO.N$$' EXITINFO.BBS) || status=$?
printf '%s\n' "$changes"
((status == 1)) || fail "exitinfo diff should have found the door's change (status $status)"
[[ $(wc -l <<<"$changes") == 1 && $changes == *" TimeLimit "*"(carried back)" ]] ||
  fail "the door should have changed the time left and nothing else"

heading "After the door: dropswap N $log"
run_dropswap N "$log"

heading "The node folder after mode N"
list_folder "$node"
expect_folder "$node" "EXITINFO.BBS:2363"

heading "What changed between RA's file and the rebuilt EXITINFO.BBS"
status=0
comparison=$("$exitinfo" diff "$work/EXITINFO.RA" "$node/EXITINFO.BBS") || status=$?
printf '%s\n' "$comparison"
((status <= 1)) || fail "comparing the files failed"
[[ $(wc -l <<<"$comparison") == 1 && $comparison == *" TimeLimit "* ]] ||
  fail "the rebuilt file should differ from RA's in the time left and nowhere else"
# Byte for byte too: the bytes behind the texts' lengths are RA's as well.
bytes=$(cmp -l "$work/EXITINFO.RA" "$node/EXITINFO.BBS" | wc -l || true)
echo "Bytes that differ: $bytes of $(wc -c <"$node/EXITINFO.BBS")."
((bytes == 1)) || fail "the time left is one byte here; $bytes bytes differ"
echo "Only the door's change came back; everything else is RA's record as it was."

heading "The log: $log"
[[ -f $log ]] || fail "no log was written"
# The file's lines end with CR LF, as on DOS; shown here without the CR.
tr -d '\r' <"$log"
