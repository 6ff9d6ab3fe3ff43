#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The benchmark in one command: builds the three link choices of DROPSWAP, times mode O and
# mode N as whole processes against the bare swap (bench/bare_swap.cpp: the steps of a correct
# run and nothing else) and `cp` of the same 2363-byte drop file, appending to a 1 GiB log
# against an empty one, mode O in node folders holding 0, 10,000 and 100,000 other entries
# against one bare reading of each (bench/bare_scan.cpp), counts the system calls of each run,
# lists each call beyond the bare swap's with its reason, and its peak memory, shows the test
# seam's operations of one run on Linux and, under Wine, on Windows, times one rename onto a
# free name against one that replaces a file, and prints one table and a verdict per target.
# A benchmark, not a test: it never fails on its figures.
#
#   bash bench/run.sh
#
# BENCH_RUNS (60) timed runs per command in each of BENCH_ROUNDS (15) rounds; every round times
# every command, so that a change of load on the machine spreads over all of them alike, and
# the ratios that are targets are of medians, which a burst of other work moves least.
# BENCH_DIR (/tmp) holds the scratch folder; KEEP=1 keeps it. BENCH_SPARSE_LOG=1 makes the
# 1 GiB log a sparse file instead of a written one. BENCH_WINDOWS=0 leaves out the Windows
# program's operations (it needs mingw-w64 and Wine; left out where they are missing).
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
export LC_ALL=C.UTF-8

runs=${BENCH_RUNS:-60}
rounds=${BENCH_ROUNDS:-15}
warmup=${BENCH_WARMUP:-5}
rss_runs=${BENCH_RSS_RUNS:-5}
variants=(dynamic static-runtime static)
log_bytes=$((1024 * 1024 * 1024))
rss_limit_kib=4096
folder_sizes=(0 10000 100000)
bare_bound=1.15      # each mode against the bare swap
scan_bound=1.2       # a crowded folder against one bare reading of it
calls_bound_o=50     # system calls of a run without a log
calls_bound_n=55
build_root=build/bench

fail() {
  printf 'bench: %s\n' "$1" >&2
  exit 1
}

heading() {
  printf '\n==> %s\n' "$1"
}

# Only what is missing, and only through the system's package manager.
install_missing_tools() {
  local missing=()
  command -v hyperfine >/dev/null || missing+=(hyperfine)
  [[ -x /usr/bin/time ]] || missing+=(time)
  command -v strace >/dev/null || missing+=(strace)
  ((${#missing[@]} == 0)) && return
  echo "Installing: ${missing[*]}"
  ((EUID == 0)) || fail "missing ${missing[*]}: run 'apt-get install -y ${missing[*]}' as root"
  apt-get update >/dev/null
  DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}" >/dev/null
}

# The link choice that CMakeLists.txt ships when DROPSWAP_LINK is not given.
shipped_variant() {
  sed -n 's/^set(DROPSWAP_LINK "\([a-z-]*\)" CACHE.*/\1/p' CMakeLists.txt
}

build_variant() {
  local variant=$1 dir=$build_root/$1
  mkdir -p "$dir"
  {
    cmake -S . -B "$dir" -DCMAKE_CXX_COMPILER="${CXX:-g++}" -DCMAKE_BUILD_TYPE=Release \
      -DDROPSWAP_TESTS=OFF -DDROPSWAP_LINK="$variant" &&
      cmake --build "$dir" -j "$(($(nproc) < 8 ? $(nproc) : 8))" --target dropswap dropswap_demo_tool
  } >"$dir.log" 2>&1 || {
    tail -n 40 "$dir.log"
    fail "building the $variant variant failed (log: $dir.log)"
  }
}

# The program with the test seam, whose trace lists the operations of a run: the Linux build,
# and the Windows one where mingw-w64 is there.
build_seamed() {
  local dir=$1
  shift
  mkdir -p "$dir"
  {
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DDROPSWAP_TESTS=ON "$@" &&
      cmake --build "$dir" -j "$(($(nproc) < 8 ? $(nproc) : 8))" --target dropswap_fault_runner
  } >"$dir.log" 2>&1
}

describe_binary() {
  local needed
  needed=$(readelf -d "$1" 2>/dev/null | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p' | tr '\n' ' ')
  printf '%4d KiB, shared libraries: %s' "$(($(stat -c %s "$1") / 1024))" "${needed:-none}"
}

# Runs a command in a folder after its preparation script has set the folder up.
in_folder() {
  local folder=$1 prepare=$2
  shift 2
  (cd "$folder" && sh "$prepare" && "$@")
}

# The same in the node folder.
in_node() {
  in_folder "$node" "$@"
}

# Total of `strace -f -c`: every system call of the process from execve to exit.
count_syscalls() {
  local prepare=$1 out=$work/strace.out
  shift
  in_node "$prepare" strace -f -c -o "$out" "$@" >/dev/null 2>&1 ||
    fail "strace of '$*' failed"
  awk '$NF == "total" { print $4 }' "$out"
}

# The highest maximum resident set size (KiB) over a few runs.
peak_rss_kib() {
  local prepare=$1 out=$work/time.out best=0 i kib
  shift
  for ((i = 0; i < rss_runs; i++)); do
    in_node "$prepare" /usr/bin/time -f %M -o "$out" "$@" >/dev/null 2>&1 ||
      fail "'$*' failed under /usr/bin/time"
    kib=$(tail -n 1 "$out")
    ((kib > best)) && best=$kib
  done
  echo "$best"
}

ms() {
  awk -v s="$1" 'BEGIN { printf "%.3f", s * 1000 }'
}

mib() {
  awk -v k="$1" 'BEGIN { printf "%.1f MiB", k / 1024 }'
}

# --- tools and builds -------------------------------------------------------------------------

heading "Tools"
install_missing_tools
echo "  $(hyperfine --version), $(strace -V | sed -n 1p), /usr/bin/time (GNU time)"

default_variant=$(shipped_variant)
[[ -n $default_variant ]] || fail "cannot read the default DROPSWAP_LINK from CMakeLists.txt"

heading "Building the link choices ($build_root/<variant>, Release)"
for variant in "${variants[@]}"; do
  build_variant "$variant"
  shipped=""
  [[ $variant == "$default_variant" ]] && shipped="  <- shipped default"
  printf '  %-15s %s%s\n' "$variant" "$(describe_binary "$build_root/$variant/dropswap")" "$shipped"
done
tool=$repo/$build_root/${variants[0]}/dropswap_demo_tool
shipped=$repo/$build_root/$default_variant/dropswap

heading "Building the program with the test seam ($build_root/seam-*, Release)"
seamed_linux=""
if build_seamed "$build_root/seam-linux" -DCMAKE_CXX_COMPILER="${CXX:-g++}"; then
  seamed_linux=$repo/$build_root/seam-linux/dropswap_fault_runner
  echo "  linux:   $seamed_linux"
else
  echo "  linux:   not built (log: $build_root/seam-linux.log)"
fi
seamed_windows=""
if [[ ${BENCH_WINDOWS:-1} == 0 ]]; then
  echo "  windows: left out (BENCH_WINDOWS=0)"
elif ! command -v x86_64-w64-mingw32-g++ >/dev/null || ! command -v wine >/dev/null; then
  echo "  windows: left out (needs mingw-w64 and Wine)"
elif build_seamed "$build_root/seam-windows" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake; then
  seamed_windows=$repo/$build_root/seam-windows/dropswap_fault_runner.exe
  echo "  windows: $seamed_windows (run under Wine)"
else
  echo "  windows: not built (log: $build_root/seam-windows.log)"
fi
echo "  dos:     left out (DOSBox and the DOS build would double the benchmark's time)"

# --- the scratch folder -----------------------------------------------------------------------

work=$(mktemp -d "${BENCH_DIR:-/tmp}/dropswap-bench.XXXXXX")
cleanup() {
  if [[ -n ${WINEPREFIX:-} && -d ${WINEPREFIX:-} ]]; then
    wineserver -k >/dev/null 2>&1 || true
  fi
  if [[ ${KEEP:-0} == 1 ]]; then
    echo "The scratch folder is kept: $work (it holds a 1 GiB log)"
  else
    rm -rf -- "$work"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

heading "Scratch folder $work ($(stat -f -c %T "$work") file system)"
samples=$work/samples
node=$work/node
mkdir -p "$samples" "$node" "$work/log-empty" "$work/log-big"
empty_log=$work/log-empty/DROPSWAP.LOG
big_log=$work/log-big/DROPSWAP.LOG

(cd "$samples" && "$tool" write-sample EXITINFO.BBS >/dev/null)
# The old-layout file and RA's saved copy, as mode O leaves them for the door.
(cd "$node" && cp "$samples/EXITINFO.BBS" . &&
  "$shipped" O "$work/event.log" >/dev/null 2>&1) ||
  fail "mode O failed on the sample drop file"
cp "$node/EXITINFO.BBS" "$samples/OLD.BBS"
cp "$node/EXITINFO.N\$\$" "$samples/SAVED.N"
rm -f "$node"/*

# One preparation script per kind of run, so each timed run starts from the same folder.
# Node folders crowded with other entries, none of them a name the program looks for.
for size in "${folder_sizes[@]}"; do
  mkdir -p "$work/entries-$size"
  ((size == 0)) || (cd "$work/entries-$size" && seq -f 'other-%06.0f.dat' 1 "$size" | xargs touch)
done
echo "  node folders with ${folder_sizes[*]} other entries"

cat >"$work/prepare-o.sh" <<EOF
cp '$samples/EXITINFO.BBS' EXITINFO.BBS
rm -f 'EXITINFO.N\$\$' copy.BBS
EOF
cat >"$work/prepare-n.sh" <<EOF
cp '$samples/OLD.BBS' EXITINFO.BBS
cp '$samples/SAVED.N' 'EXITINFO.N\$\$'
rm -f copy.BBS
EOF
cat >"$work/prepare-o-empty-log.sh" <<EOF
sh '$work/prepare-o.sh'
: >'$empty_log'
EOF

# A real log: copies of the event mode O writes, cut to whole events just under 1 GiB.
event_bytes=$(stat -c %s "$work/event.log")
big_bytes=$((log_bytes / event_bytes * event_bytes))
if [[ ${BENCH_SPARSE_LOG:-0} == 1 ]] ||
  (($(df -P -k "$work" | awk 'NR == 2 { print $4 }') < 2 * log_bytes / 1024)); then
  truncate -s "$log_bytes" "$big_log"
  big_bytes=$log_bytes
  big_kind="sparse, zeros"
else
  chunk=$work/chunk.log
  cp "$work/event.log" "$chunk"
  for ((i = 0; i < 13; i++)); do
    cat "$chunk" "$chunk" >"$chunk.2" && mv "$chunk.2" "$chunk"
  done
  chunk_bytes=$(stat -c %s "$chunk")
  for ((i = 0; i < (big_bytes + chunk_bytes - 1) / chunk_bytes; i++)); do
    cat "$chunk"
  done >"$big_log"
  rm -f "$chunk"
  truncate -s "$big_bytes" "$big_log"
  big_kind="written, $((big_bytes / event_bytes)) events"
fi
echo "  1 GiB log: $big_bytes bytes ($big_kind)"
cat >"$work/prepare-o-big-log.sh" <<EOF
sh '$work/prepare-o.sh'
truncate -s $big_bytes '$big_log'
EOF

# Three yardsticks, all static: a program that only returns (the cost of starting any process
# here), bench/bare_swap.cpp, the steps of one correct run and nothing else, and
# bench/bare_scan.cpp, one reading of a folder to its end.
printf 'int main() { return 0; }\n' | "${CXX:-g++}" -O2 -static -x c++ -o "$work/empty-static" - ||
  fail "cannot link an empty static program"
"${CXX:-g++}" -std=c++20 -O2 -static -o "$work/bare-swap" bench/bare_swap.cpp ||
  fail "cannot build bench/bare_swap.cpp"
"${CXX:-g++}" -std=c++20 -O2 -static -o "$work/bare-scan" bench/bare_scan.cpp ||
  fail "cannot build bench/bare_scan.cpp"
"${CXX:-g++}" -std=c++20 -O2 -o "$work/rename-cost" bench/rename_cost.cpp ||
  fail "cannot build bench/rename_cost.cpp"

# --- the commands -----------------------------------------------------------------------------

names=() commands=() prepares=()
add_command() {
  names+=("$1")
  prepares+=("$2")
  commands+=("$3")
}
q() { printf '%q' "$1"; }

add_command cp prepare-o.sh "cp EXITINFO.BBS copy.BBS"
add_command floor prepare-o.sh "$(q "$work/empty-static")"
add_command bare:O prepare-o.sh "$(q "$work/bare-swap") O"
add_command bare:N prepare-n.sh "$(q "$work/bare-swap") N"
for variant in "${variants[@]}"; do
  program=$(q "$repo/$build_root/$variant/dropswap")
  add_command "$variant:O" prepare-o.sh "$program O"
  add_command "$variant:N" prepare-n.sh "$program N"
done
program=$(q "$shipped")
add_command "log-empty:O" prepare-o-empty-log.sh "$program O $(q "$empty_log")"
add_command "log-1GiB:O" prepare-o-big-log.sh "$program O $(q "$big_log")"

heading "Checking that every command runs from its prepared folder"
for ((i = 0; i < ${#names[@]}; i++)); do
  (cd "$node" && sh "$work/${prepares[i]}" && eval "${commands[i]}") >/dev/null 2>&1 ||
    fail "'${commands[i]}' failed after ${prepares[i]}"
done
in_node "$work/prepare-o.sh" "$shipped" O >/dev/null 2>&1
[[ $(stat -c %s "$node/EXITINFO.BBS") == 1493 && $(stat -c %s "$node/EXITINFO.N\$\$") == 2363 ]] ||
  fail "mode O did not leave a 1493-byte EXITINFO.BBS and a 2363-byte EXITINFO.N\$\$"
in_node "$work/prepare-n.sh" "$shipped" N >/dev/null 2>&1
[[ $(stat -c %s "$node/EXITINFO.BBS") == 2363 && ! -e "$node/EXITINFO.N\$\$" ]] ||
  fail "mode N did not leave a 2363-byte EXITINFO.BBS alone"
in_node "$work/prepare-o-big-log.sh" "$shipped" O "$big_log" \
  >/dev/null 2>&1
[[ $(stat -c %s "$big_log") == $((big_bytes + event_bytes)) ]] ||
  fail "mode O did not append one event to the 1 GiB log"
echo "  ok: ${#names[@]} commands"

# --- timing -----------------------------------------------------------------------------------

heading "Timing: $rounds rounds x $runs runs of each command (hyperfine -N, $warmup warm-up runs)"
hyperfine_args=(-N --style none --runs "$runs" --warmup "$warmup")
for ((i = 0; i < ${#names[@]}; i++)); do
  hyperfine_args+=(--prepare "sh $(q "$work/${prepares[i]}")" --command-name "${names[i]}")
done
for ((round = 1; round <= rounds; round++)); do
  (cd "$node" && hyperfine "${hyperfine_args[@]}" --export-csv "$work/round-$round.csv" \
    "${commands[@]}") >"$work/hyperfine-$round.txt" 2>&1 || {
    cat "$work/hyperfine-$round.txt"
    fail "hyperfine failed in round $round"
  }
  # The crowded folders each in a hyperfine of their own: it runs every command in one folder,
  # mode O beside one bare reading of the folder and the empty program.
  for size in "${folder_sizes[@]}"; do
    (cd "$work/entries-$size" && hyperfine -N --style none --runs "$runs" --warmup "$warmup" \
      --prepare "sh $(q "$work/prepare-o.sh")" \
      --command-name "entries-$size:O" --command-name "scan-$size" --command-name "floor-$size" \
      --export-csv "$work/round-$round-entries-$size.csv" \
      "$(q "$shipped") O" "$(q "$work/bare-scan")" "$(q "$work/empty-static")") \
      >"$work/hyperfine-$round-entries-$size.txt" 2>&1 || {
      cat "$work/hyperfine-$round-entries-$size.txt"
      fail "hyperfine failed in round $round in the folder of $size entries"
    }
  done
  echo "  round $round of $rounds done"
done

# Pools the rounds into one mean and one sample standard deviation per command, and the median
# of the rounds' medians.
declare -A mean sd median
while read -r name m s d; do
  mean[$name]=$m
  sd[$name]=$s
  median[$name]=$d
done < <(awk -F, -v n="$runs" '
  FNR == 1 { next }
  { k = $1; if (!(k in sum)) order[++count] = k
    sum[k] += n * $2; sq[k] += (n - 1) * $3 * $3 + n * $2 * $2; total[k] += n
    medians[k, ++rounds_of[k]] = $4 }
  END { for (i = 1; i <= count; i++) { k = order[i]; m = sum[k] / total[k]
          v = (sq[k] - total[k] * m * m) / (total[k] - 1); if (v < 0) v = 0
          r = rounds_of[k]
          for (a = 1; a <= r; a++) for (b = a + 1; b <= r; b++)
            if (medians[k, b] < medians[k, a]) { t = medians[k, a]; medians[k, a] = medians[k, b]; medians[k, b] = t }
          d = r % 2 ? medians[k, (r + 1) / 2] : (medians[k, r / 2] + medians[k, r / 2 + 1]) / 2
          printf "%s %.9f %.9f %.9f\n", k, m, sqrt(v), d } }' "$work"/round-*.csv)

# --- system calls and memory ------------------------------------------------------------------

heading "System calls (strace -f -c, one run) and peak RSS (/usr/bin/time -f %M, max of $rss_runs)"
declare -A calls rss
for ((i = 0; i < ${#names[@]}; i++)); do
  argv=()
  eval "argv=(${commands[i]})"
  calls[${names[i]}]=$(count_syscalls "$work/${prepares[i]}" "${argv[@]}")
  rss[${names[i]}]=$(peak_rss_kib "$work/${prepares[i]}" "${argv[@]}")
done
declare -A dents
for size in "${folder_sizes[@]}"; do
  out=$work/strace-entries-$size.out
  in_folder "$work/entries-$size" "$work/prepare-o.sh" strace -f -c -o "$out" "$shipped" O \
    >/dev/null 2>&1 || fail "strace in the folder of $size entries failed"
  calls[entries-$size:O]=$(awk '$NF == "total" { print $4 }' "$out")
  dents[$size]=$(awk '$NF == "getdents64" { print $4 }' "$out")
done
echo "  done"

# Run as root, the same runs as the user who owns the folder and its files, as a BBS runs its
# doors: root's own look at the drop file's owner is left out.
user_calls=""
user_run() {
  local mode=$1 prepare=$2 out=$3
  rm -f "$work/user-node"/*
  (cd "$work/user-node" && sh "$prepare" && chown "nobody:$(id -gn nobody)" ./* &&
    strace -f -c -u nobody -o "$out" "$shipped" "$mode") >/dev/null 2>&1 || return 1
  awk '$NF == "total" { print $4 }' "$out"
}
if ((EUID == 0)) && id nobody >/dev/null 2>&1; then
  chmod 711 "$work"
  mkdir -p "$work/user-node"
  chown "nobody:$(id -gn nobody)" "$work/user-node"
  if user_o=$(user_run O "$work/prepare-o.sh" "$work/user-o.out") &&
    user_n=$(user_run N "$work/prepare-n.sh" "$work/user-n.out"); then
    user_calls="$user_o and $user_n"
  fi
fi

for size in "${folder_sizes[@]}"; do
  out=$work/strace-scan-$size.out
  (cd "$work/entries-$size" && strace -f -c -o "$out" "$work/bare-scan") >/dev/null 2>&1 ||
    fail "strace of the bare scan in the folder of $size entries failed"
  calls[scan-$size]=$(awk '$NF == "total" { print $4 }' "$out")
done

# The calls of the shipped default by name, mode O beside mode N, and each call of one run as
# strace shows it, of the program and of the bare swap.
in_node "$work/prepare-o.sh" strace -f -c -o "$work/calls-o.txt" "$shipped" O >/dev/null 2>&1
in_node "$work/prepare-n.sh" strace -f -c -o "$work/calls-n.txt" "$shipped" N >/dev/null 2>&1
for mode in O N; do
  prepare=$work/prepare-o.sh
  [[ $mode == N ]] && prepare=$work/prepare-n.sh
  in_node "$prepare" strace -o "$work/trace-$mode.txt" "$shipped" "$mode" >/dev/null 2>&1
  in_node "$prepare" strace -o "$work/bare-trace-$mode.txt" "$work/bare-swap" "$mode" \
    >/dev/null 2>&1
done

# The operations the test seam counts in one run, on Linux and on Windows (under Wine).
seam_trace() {
  local program=$1 mode=$2 out=$3 prepare=$work/prepare-o.sh trace=trace.txt
  shift 3
  [[ $mode == N ]] && prepare=$work/prepare-n.sh
  mkdir -p "$work/seam-node"
  rm -f "$work/seam-node"/*
  in_folder "$work/seam-node" "$prepare" "$@" "$program" --trace-file "$trace" -- "$mode" \
    </dev/null >/dev/null 2>&1 || return 1
  # The Windows program writes its trace with CR LF.
  tr -d '\r' <"$work/seam-node/$trace" >"$out"
}
seam_kinds=()
if [[ -n $seamed_linux ]]; then
  seam_trace "$seamed_linux" O "$work/seam-linux-O.txt" &&
    seam_trace "$seamed_linux" N "$work/seam-linux-N.txt" && seam_kinds+=(linux)
fi
if [[ -n $seamed_windows ]]; then
  export WINEPREFIX=$work/wine-prefix WINEDEBUG=-all WINEDLLOVERRIDES="winedbg.exe=d"
  mkdir -p "$WINEPREFIX"
  wineserver -p </dev/null >/dev/null 2>&1
  wineboot -i </dev/null >/dev/null 2>&1
  seam_trace "$seamed_windows" O "$work/seam-windows-O.txt" wine &&
    seam_trace "$seamed_windows" N "$work/seam-windows-N.txt" wine && seam_kinds+=(windows)
fi

# --- the report -------------------------------------------------------------------------------

cp_mean=${mean[cp]}
ratio() {
  awk -v a="$1" -v b="$cp_mean" 'BEGIN { printf "%.2f", a / b }'
}
of() {
  awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'
}
timing() {
  printf '%s ± %s' "$(ms "${mean[$1]}")" "$(ms "${sd[$1]}")"
}

heading "DROPSWAP against the bare swap and cp of the same 2363-byte drop file (ms, mean ± σ)"
row='%-16s %-17s %-17s %6s %6s %6s %6s %13s %17s\n'
# shellcheck disable=SC2059
printf "$row" variant "mode O" "mode N" "O/bare" "N/bare" "O/cp" "N/cp" "syscalls O/N" "peak RSS O/N"
for variant in "${variants[@]}"; do
  label=$variant
  [[ $variant == "$default_variant" ]] && label="$variant*"
  # shellcheck disable=SC2059
  printf "$row" "$label" "$(timing "$variant:O")" "$(timing "$variant:N")" \
    "$(of "${median[$variant:O]}" "${median[bare:O]}")" "$(of "${median[$variant:N]}" "${median[bare:N]}")" \
    "$(ratio "${mean[$variant:O]}")" "$(ratio "${mean[$variant:N]}")" \
    "${calls[$variant:O]}/${calls[$variant:N]}" \
    "$(mib "${rss[$variant:O]}")/$(mib "${rss[$variant:N]}")"
done
# shellcheck disable=SC2059
printf "$row" "bare swap" "$(timing bare:O)" "$(timing bare:N)" "1.00" "1.00" \
  "$(ratio "${mean[bare:O]}")" "$(ratio "${mean[bare:N]}")" "${calls[bare:O]}/${calls[bare:N]}" \
  "$(mib "${rss[bare:O]}")/$(mib "${rss[bare:N]}")"
# shellcheck disable=SC2059
printf "$row" "cp" "$(timing cp)" "" "" "" "1.00" "" "${calls[cp]}" "$(mib "${rss[cp]}")"
# shellcheck disable=SC2059
printf "$row" "empty static" "$(timing floor)" "" "" "" "$(ratio "${mean[floor]}")" "" \
  "${calls[floor]}" "$(mib "${rss[floor]}")"
echo "* the shipped default (DROPSWAP_LINK in CMakeLists.txt). Mode runs without a log. Of bare:"
echo "  medians (O $(ms "${median[$default_variant:O]}") ms, N $(ms "${median[$default_variant:N]}") ms shipped; O $(ms "${median[bare:O]}") ms, N $(ms "${median[bare:N]}") ms bare); of cp: means."
echo "  'bare swap' (bench/bare_swap.cpp, static) takes the steps of a correct run and nothing"
echo "  else: EXITINFO.LCK made and held with flock, one reading of the folder, the drop files read,"
echo "  the temporary written, the link and the replacing rename (O), the rename and the erase (N)."
echo "  'empty static' only returns: the cost of starting a process here. Run as $(id -un)."

heading "System calls of one run beyond the bare swap's, $default_variant (strace, each with its reason)"
awk -f bench/calls_beyond.awk "$work/bare-trace-O.txt" "$work/trace-O.txt" \
  "$work/bare-trace-N.txt" "$work/trace-N.txt"
folder_opens() {
  grep -c '^openat(AT_FDCWD, "\.", .*O_DIRECTORY' "$1" || true
}
echo "  the node folder opened and read to its end: $(folder_opens "$work/trace-O.txt") time(s) in mode O," \
  "$(folder_opens "$work/trace-N.txt") in mode N"

heading "Appending to a 1 GiB log against an empty one (mode O, $default_variant)"
lrow='%-22s %-17s %9s %9s\n'
# shellcheck disable=SC2059
printf "$lrow" log "mode O" syscalls "peak RSS"
# shellcheck disable=SC2059
printf "$lrow" "none" "$(timing "$default_variant:O")" "${calls[$default_variant:O]}" \
  "$(mib "${rss[$default_variant:O]}")"
# shellcheck disable=SC2059
printf "$lrow" "empty" "$(timing log-empty:O)" "${calls[log-empty:O]}" "$(mib "${rss[log-empty:O]}")"
# shellcheck disable=SC2059
printf "$lrow" "1 GiB ($big_bytes B)" "$(timing log-1GiB:O)" "${calls[log-1GiB:O]}" \
  "$(mib "${rss[log-1GiB:O]}")"

# One bare reading of a folder: the bare scan program less starting a program, in that folder.
declare -A scan_cost extra
for size in "${folder_sizes[@]}"; do
  scan_cost[$size]=$(awk -v a="${median[scan-$size]}" -v b="${median[floor-$size]}" 'BEGIN { print a - b }')
  extra[$size]=$(awk -v a="${median[entries-$size:O]}" -v b="${median[entries-0:O]}" 'BEGIN { print a - b }')
done

heading "Mode O against the number of other entries in the node folder ($default_variant)"
frow='%-14s %-17s %10s %-17s %10s %9s %9s %11s\n'
# shellcheck disable=SC2059
printf "$frow" "other entries" "mode O" "- empty" "bare scan" "its scan" "of scan" syscalls getdents64
for size in "${folder_sizes[@]}"; do
  share=""
  ((size == 0)) || share=$(of "${extra[$size]}" "${scan_cost[$size]}")
  # shellcheck disable=SC2059
  printf "$frow" "$size" "$(timing "entries-$size:O")" "$(ms "${extra[$size]}")" \
    "$(timing "scan-$size")" "$(ms "${scan_cost[$size]}")" "$share" \
    "${calls[entries-$size:O]}/${calls[scan-$size]}" "${dents[$size]:-0}"
done
echo "  'bare scan' (bench/bare_scan.cpp, static) opens the folder and reads it to its end; 'its scan'"
echo "  is that less the empty static program in the same folder, '- empty' mode O less mode O in"
echo "  the empty folder, both of medians; syscalls of mode O / of the bare scan."

heading "System calls of one run, $default_variant, by name (strace -f -c)"
join -a1 -a2 -e 0 -o 0,1.2,2.2 \
  <(awk '$NF != "total" && $1 ~ /^[0-9.]+$/ { print $NF, $4 }' "$work/calls-o.txt" | sort) \
  <(awk '$NF != "total" && $1 ~ /^[0-9.]+$/ { print $NF, $4 }' "$work/calls-n.txt" | sort) |
  sort -k2,2nr -k1,1 | awk 'BEGIN { printf "  %-18s %6s %6s\n", "call", "mode O", "mode N" }
    { printf "  %-18s %6s %6s\n", $1, $2, $3 }'

heading "Operations of one run as the test seam counts them (--trace-file), per platform"
seam_same=""
if ((${#seam_kinds[@]} == 0)); then
  echo "  no program with the test seam was built"
else
  header=$(printf '  %-28s' operation)
  for kind in "${seam_kinds[@]}"; do header+=$(printf '%10s%10s' "$kind O" "$kind N"); done
  echo "$header"
  files=()
  for kind in "${seam_kinds[@]}"; do files+=("$work/seam-$kind-O.txt" "$work/seam-$kind-N.txt"); done
  awk '
    FNR == 1 { ++file }
    { if (!($2 in seen)) { seen[$2] = 1; order[++names] = $2 } ++count[file, $2]; ++total[file] }
    END {
      for (i = 1; i <= names; ++i) {
        line = sprintf("  %-28s", order[i])
        for (f = 1; f <= file; ++f) line = line sprintf("%10d", count[f, order[i]])
        print line
      }
      line = sprintf("  %-28s", "in all")
      for (f = 1; f <= file; ++f) line = line sprintf("%10d", total[f])
      print line
    }' "${files[@]}"
  seam_same=yes
  for kind in "${seam_kinds[@]}"; do
    for mode in O N; do
      cmp -s <(cut -d' ' -f2- "$work/seam-${seam_kinds[0]}-$mode.txt") \
        <(cut -d' ' -f2- "$work/seam-$kind-$mode.txt") || seam_same=""
    done
  done
fi
echo "  Windows finds a name regardless of case itself (FindFirstFileW): it reads no folder."
echo "  DOS is left out: its build and DOSBox would double the benchmark's time."

heading "Verdicts"
verdict() {
  printf '  %-5s %s\n' "$1" "$2"
}
within() {
  awk -v a="$1" -v b="$2" 'BEGIN { exit !(a <= b) }'
}
o_bare=$(of "${median[$default_variant:O]}" "${median[bare:O]}")
n_bare=$(of "${median[$default_variant:N]}" "${median[bare:N]}")
result=MISS
within "$o_bare" "$bare_bound" && within "$n_bare" "$bare_bound" && result=MEETS
verdict "$result" "each mode within ${bare_bound}x the bare swap: $default_variant (medians: O $o_bare, N $n_bare)"
o_calls=${calls[$default_variant:O]}
n_calls=${calls[$default_variant:N]}
result=MISS
((o_calls <= calls_bound_o && n_calls <= calls_bound_n)) && result=MEETS
verdict "$result" "system calls of a run without a log at most $calls_bound_o (O) and $calls_bound_n (N): $o_calls and $n_calls, as $(id -un)"
if [[ -n $user_calls ]]; then
  result=MISS
  ((user_o <= calls_bound_o && user_n <= calls_bound_n)) && result=MEETS
  verdict "$result" "the same bound for the runs as the user who owns the folder and its files (nobody): $user_calls"
fi
result=MISS
[[ $(folder_opens "$work/trace-O.txt") == 1 && $(folder_opens "$work/trace-N.txt") == 1 ]] &&
  result=MEETS
verdict "$result" "one scan of the node folder a run: opened and read to its end once in each mode"
for size in "${folder_sizes[@]}"; do
  ((size == 0)) && continue
  bound=$(awk -v s="${scan_cost[$size]}" -v f="$scan_bound" 'BEGIN { print s * f }')
  result=MISS
  within "${extra[$size]}" "$bound" && result=MEETS
  verdict "$result" "$(printf 'mode O with %d other entries at most the empty folder + %sx one bare scan: + %s ms, bound %s ms' \
    "$size" "$scan_bound" "$(ms "${extra[$size]}")" "$(ms "$bound")")"
done
delta=$(awk -v a="${mean[log-1GiB:O]}" -v b="${mean[log-empty:O]}" 'BEGIN { print a - b }')
noise=$(awk -v a="${sd[log-1GiB:O]}" -v b="${sd[log-empty:O]}" 'BEGIN { print (a > b ? a : b) }')
if awk -v d="$delta" -v s="$noise" 'BEGIN { exit !(d < s && -d < s) }' &&
  [[ ${calls[log-1GiB:O]} == "${calls[log-empty:O]}" ]]; then
  result=MEETS
else
  result=MISS
fi
verdict "$result" "$(printf 'the log size makes no measurable difference: 1 GiB - empty = %s ms, σ %s ms, syscalls %s vs %s' \
  "$(ms "$delta")" "$(ms "$noise")" "${calls[log-1GiB:O]}" "${calls[log-empty:O]}")"
for variant in "${variants[@]}"; do
  peak=${rss[$variant:O]}
  peak_n=${rss[$variant:N]}
  ((peak_n > peak)) && peak=$peak_n
  result=MISS
  ((peak < rss_limit_kib)) && result=MEETS
  verdict "$result" "peak memory under 4 MiB: $variant ($(mib "$peak"))"
done
if ((${#seam_kinds[@]} > 1)); then
  result=MISS
  [[ -n $seam_same ]] && result=MEETS
  verdict "$result" "the same operations per run on ${seam_kinds[*]} (the test seam's trace, O and N)"
else
  verdict NOTE "the operations per run were compared on ${seam_kinds[*]:-no platform} only"
fi
verdict NOTE "$(printf 'of cp: bare swap O %s, N %s; %s O %s, N %s; starting an empty static program %s' \
  "$(ratio "${mean[bare:O]}")" "$(ratio "${mean[bare:N]}")" "$default_variant" \
  "$(ratio "${mean[$default_variant:O]}")" "$(ratio "${mean[$default_variant:N]}")" \
  "$(ratio "${mean[floor]}")")"
mkdir -p "$work/renames"
verdict NOTE "$("$work/rename-cost" "$work/renames" 500)"
