#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Windows stage of the test command: both Windows programs (x64, x86) cross-built with
# mingw-w64 and their tests run under Wine, in one Wine prefix under build/ that is removed at
# the end. Then the release zips.
set -euo pipefail
cd "$(dirname "$0")/.."

export WINEPREFIX="$PWD/build/wine-prefix"
export WINEDEBUG=-all
# A crash must not start the debugger, which dumps registers into a test's standard output.
export WINEDLLOVERRIDES="winedbg.exe=d"
jobs=8

stop_wine() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX"
}
trap stop_wine EXIT

mkdir -p build
rm -rf "$WINEPREFIX"
# Wine's background services inherit the descriptors of whatever starts them and would hold
# ctest's pipes open forever: they are started once here, on /dev/null.
mkdir -p "$WINEPREFIX"
wineserver -p </dev/null >/dev/null 2>&1
wineboot -i </dev/null >/dev/null 2>&1

for preset in windows-x64 windows-x86; do
  echo "== $preset"
  cmake --preset "$preset" -DDROPSWAP_WERROR=ON >"build/$preset.configure.log" 2>&1 ||
    { cat "build/$preset.configure.log"; exit 1; }
  cmake --build --preset "$preset"
  # PE console programs of the right machine that need no MinGW runtime DLL.
  format=pei-x86-64
  [[ $preset == windows-x86 ]] && format=pei-i386
  for exe in "build/$preset/dropswap.exe" "build/$preset/exitinfo.exe"; do
    headers=$(objdump -f -p "$exe")
    grep -q "file format $format" <<<"$headers" || { echo "$exe: not $format"; exit 1; }
    grep -q 'Subsystem.*Windows CUI' <<<"$headers" || { echo "$exe: no console program"; exit 1; }
    # The manifest that lets the program name long paths is embedded.
    grep -q '<ws2:longPathAware>true</ws2:longPathAware>' <<<"$(strings "$exe")" ||
      { echo "$exe: no longPathAware manifest"; exit 1; }
    if grep 'DLL Name' <<<"$headers" | grep -Eiv 'KERNEL32|ADVAPI32|SHELL32|msvcrt|USER32'; then
      echo "$exe: needs a DLL that Windows does not have"
      exit 1
    fi
  done
  ctest --preset "$preset" </dev/null
  # The console tests need a console, which Wine gives a program on a terminal: run once more
  # on a pseudo-terminal, where none of them may skip.
  console_log="build/$preset.console-tests.log"
  script -qec "scripts/wine-run build/$preset/platform_unit_tests.exe \
    --gtest_filter='WindowsConsoleTest.*:WindowsTerminalTest.*' >'$console_log' 2>&1" /dev/null \
    </dev/null >/dev/null
  if ! grep -q 'PASSED' "$console_log" || grep -q 'SKIPPED\|FAILED' "$console_log"; then
    cat "$console_log"
    exit 1
  fi
  # The second program, as a user starts it.
  version=$(scripts/wine-run "build/$preset/exitinfo.exe" --version </dev/null | tr -d '\r')
  [[ $version == *"$(sed -n 's/^project(dropswap VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"* ]] ||
    { echo "exitinfo.exe --version says: $version"; exit 1; }
  (cd "build/$preset" && cpack -G ZIP >/dev/null)
  zip=$(ls "build/$preset"/dropswap-*.zip)
  listing=$(unzip -Z1 "$zip" | LC_ALL=C sort | tr '\n' ' ')
  [[ $listing == "DOOR.BAT LICENSE.txt README.txt dropswap.exe exitinfo.exe " ]] ||
    { echo "$zip holds: $listing"; exit 1; }
  # The licence as it is, with CR LF line ends.
  unzip -p "$zip" LICENSE.txt | cmp - <(sed 's/$/\r/' LICENSE) ||
    { echo "$zip: LICENSE.txt is not LICENSE with CR LF line ends"; exit 1; }
  # The user's guide for Windows, which DOOR.BAT points to for the statuses.
  project_version=$(sed -n 's/^project(dropswap VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
  bash tests/install/zip_text_test.sh "$zip" README.txt "DROPSWAP $project_version for Windows" \
    "Exit statuses"
  echo "$zip"
done
