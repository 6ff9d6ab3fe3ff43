#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The whole test suite: the packages it needs, formatting and licence headers, g++ and clang++
# with warnings as errors, clang-tidy, AddressSanitizer with UndefinedBehaviorSanitizer, the
# manual page, `cmake --install` and the Debian package, and a bounded run of every fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."

# What a fresh machine lacks; as another user than root this stops with the command to run.
bash scripts/install-deps.sh

jobs=$(nproc)
fuzz_seconds=${FUZZ_SECONDS:-45}

# The scratch folders this script makes go at its end, however it ends.
scratch_folders=()
remove_scratch_folders() {
  if ((${#scratch_folders[@]} > 0)); then rm -rf -- "${scratch_folders[@]}"; fi
}
trap remove_scratch_folders EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

configure_and_build() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -DDROPSWAP_WERROR=ON "$@" >"$dir.configure.log" 2>&1 ||
    { cat "$dir.configure.log"; return 1; }
  cmake --build "$dir" -j "$jobs"
}

mkdir -p build

echo "== formatting"
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror

echo "== licence headers"
bash scripts/add-spdx-headers.sh --check

echo "== layers: no include climbs"
python3 scripts/check-layers.py

echo "== g++"
configure_and_build build/gcc -DCMAKE_CXX_COMPILER=g++
ctest --test-dir build/gcc --output-on-failure -j "$jobs"

echo "== clang++"
configure_and_build build/clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
ctest --test-dir build/clang --output-on-failure -j "$jobs"

echo "== clang-tidy"
# Every source of the program that the clang build compiled for this platform, tests left out.
python3 - build/clang/compile_commands.json <<'EOF' |
import json, os, sys
source = os.path.join(os.getcwd(), "src") + os.sep
files = {entry["file"] for entry in json.load(open(sys.argv[1]))}
sys.stdout.write("\0".join(sorted(f for f in files
                                   if f.startswith(source) and not f.endswith("_test.cpp"))))
EOF
  xargs -0 -P "$jobs" -n 4 clang-tidy -p build/clang --quiet 2>/dev/null

echo "== AddressSanitizer and UndefinedBehaviorSanitizer"
configure_and_build build/sanitize -DCMAKE_CXX_COMPILER=clang++ -DDROPSWAP_SANITIZE=ON \
  -DCMAKE_BUILD_TYPE=Debug
ctest --test-dir build/sanitize --output-on-failure -j "$jobs"

echo "== manual page, cmake --install and the Debian package"
bash scripts/check-install.sh

echo "== Windows, x64 and x86 under Wine"
bash scripts/windows-stage.sh

echo "== DOS, DROPSWAP.COM in DOSBox"
bash scripts/dos-stage.sh

echo "== fuzzing, ${fuzz_seconds}s a target"
configure_and_build build/fuzz -DCMAKE_CXX_COMPILER=clang++ -DDROPSWAP_FUZZ=ON \
  -DDROPSWAP_TESTS=OFF
shopt -s nullglob
pids=()
for corpus in fuzz/corpus/*/; do
  target=$(basename "$corpus")
  work=$(mktemp -d)
  scratch_folders+=("$work")
  # Seeds are read from the repository; new inputs go to a scratch folder.
  ./build/fuzz/"$target" -max_total_time="$fuzz_seconds" -print_final_stats=0 \
    "$work" "$corpus" >"build/fuzz/$target.log" 2>&1 &
  pids+=("$!:$target")
done
failed=0
for entry in "${pids[@]}"; do
  if ! wait "${entry%%:*}"; then
    echo "fuzz target ${entry#*:} failed:"
    tail -n 40 "build/fuzz/${entry#*:}.log"
    failed=1
  else
    echo "fuzz target ${entry#*:}: $(grep -E '^(#[0-9]+|Done)' "build/fuzz/${entry#*:}.log" | tail -n 1)"
  fi
done
exit "$failed"
