#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The DOS stage of the test command: DROPSWAP.COM built with the preset dos, then its tests in
# DOSBox, built in a Linux build that is given the DOS build's folder. A suite that skipped
# (no DOS build found) fails the stage.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=6

mkdir -p build
echo "== DROPSWAP.COM"
cmake --preset dos -DDROPSWAP_WERROR=ON >build/dos.configure.log 2>&1 ||
  { cat build/dos.configure.log; exit 1; }
cmake --build --preset dos
ls -l build/dos/DROPSWAP.COM
# The stack's reserve holds the deepest chain of calls the program's code can make.
python3 scripts/dos-stack-depth.py build/dos/DROPSWAP.ELF src/platform/dos/com.ld
# No test-only code or data in the shipped program.
if nm -C build/dos/DROPSWAP.ELF | grep -i -E 'captur|fault|testing'; then
  echo "dos-stage: test-only symbols in DROPSWAP.COM"
  exit 1
fi

echo "== clang-tidy over the DOS layer"
git ls-files -z 'src/platform/dos/*.cpp' ':!:*_test.cpp' 'tests/support/dos/runner.cpp' \
  'tests/support/dos/probe.cpp' 'tests/support/dos/door.cpp' 'tests/support/dos/fault_reports.cpp' \
  'tests/support/dos/c_functions.cpp' |
  xargs -0 clang-tidy -p build/dos --quiet 2>/dev/null

echo "== its tests in DOSBox"
cmake -S . -B build/dos-tests -DDROPSWAP_WERROR=ON -DDROPSWAP_DOS_BUILD="$PWD/build/dos" \
  >build/dos-tests.configure.log 2>&1 || { cat build/dos-tests.configure.log; exit 1; }
cmake --build build/dos-tests -j "$jobs" --target dos_program_tests
output=$(build/dos-tests/dos_program_tests </dev/null 2>&1) || { echo "$output"; exit 1; }
echo "$output" | tail -3
if grep -q '^\[  SKIPPED \]' <<<"$output"; then
  echo "$output"
  echo "dos-stage: the DOS suite skipped tests"
  exit 1
fi

echo "== DROPSWAP.ZIP, a FreeDOS package"
rm -f build/dos/DROPSWAP.ZIP
(cd build/dos && cpack -G ZIP >/dev/null)
members=$(unzip -Z1 build/dos/DROPSWAP.ZIP | grep -v '/$' | sort | tr '\n' ' ')
expected="APPINFO/DROPSWAP.LSM BIN/DROPSWAP.COM DOC/DROPSWAP/DOOR.BAT DOC/DROPSWAP/LICENSE.TXT DOC/DROPSWAP/README.TXT "
[[ $members == "$expected" ]] || { echo "DROPSWAP.ZIP holds: $members"; exit 1; }
# The shipped program is the one that was tested.
unzip -p build/dos/DROPSWAP.ZIP BIN/DROPSWAP.COM | cmp - build/dos/DROPSWAP.COM
# The user's guide for DOS, readable on an 80-column screen.
dos_version=$(sed -n 's/^project(dropswap VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
bash tests/install/zip_text_test.sh build/dos/DROPSWAP.ZIP DOC/DROPSWAP/README.TXT \
  "DROPSWAP $dos_version for DOS" "Exit statuses"
ls -l build/dos/DROPSWAP.ZIP

# FreeDOS in QEMU, where DROPSWAP_FREEDOS names the kit's folder (its binaries are not ours to
# ship, so it is never copied here): what DOSBox cannot show. A boot that fails fails the stage.
if [[ -z ${DROPSWAP_FREEDOS:-} ]]; then
  echo "== its tests on FreeDOS: skipped, DROPSWAP_FREEDOS names no FreeDOS kit"
else
  echo "== its tests on FreeDOS ($DROPSWAP_FREEDOS)"
  cmake --build build/dos-tests -j "$jobs" --target freedos_program_tests
  output=$(build/dos-tests/freedos_program_tests </dev/null 2>&1) || { echo "$output"; exit 1; }
  echo "$output" | tail -3
  if grep -q '^\[  SKIPPED \]' <<<"$output"; then
    echo "$output"
    echo "dos-stage: the FreeDOS suite skipped tests"
    exit 1
  fi
fi
