#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The benchmark in one command: builds the three link choices of DROPSWAP, times mode O and
# mode N as whole processes against `cp` of the same 2363-byte drop file, appending to a 1 GiB
# log against an empty one, mode O in node folders holding 0, 10,000 and 100,000 other entries,
# counts the system calls of each run and its peak memory, times one rename onto a free name
# against one that replaces a file, and prints one table and a verdict per target. A benchmark, not a test: it never fails on its figures.
#
#   bash bench/run.sh
#
# BENCH_RUNS (300) timed runs per command in each of BENCH_ROUNDS (3) rounds; every round times
# every command, so that a change of load on the machine spreads over all of them alike.
# BENCH_DIR (/tmp) holds the scratch folder; KEEP=1 keeps it. BENCH_SPARSE_LOG=1 makes the
# 1 GiB log a sparse file instead of a written one.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
export LC_ALL=C.UTF-8

runs=${BENCH_RUNS:-300}
rounds=${BENCH_ROUNDS:-3}
warmup=${BENCH_WARMUP:-20}
rss_runs=${BENCH_RSS_RUNS:-5}
variants=(dynamic static-runtime static)
log_bytes=$((1024 * 1024 * 1024))
rss_limit_kib=4096
folder_sizes=(0 10000 100000)
folder_bound=8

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
  local variant=$1 dir=build-bench/$1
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

heading "Building the link choices (build-bench/<variant>, Release)"
for variant in "${variants[@]}"; do
  build_variant "$variant"
  shipped=""
  [[ $variant == "$default_variant" ]] && shipped="  <- shipped default"
  printf '  %-15s %s%s\n' "$variant" "$(describe_binary "build-bench/$variant/dropswap")" "$shipped"
done
tool=$repo/build-bench/${variants[0]}/dropswap_demo_tool
shipped=$repo/build-bench/$default_variant/dropswap

# --- the scratch folder -----------------------------------------------------------------------

work=$(mktemp -d "${BENCH_DIR:-/tmp}/dropswap-bench.XXXXXX")
cleanup() {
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
  "$repo/build-bench/$default_variant/dropswap" O "$work/event.log" >/dev/null 2>&1) ||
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

# Two yardsticks, both static: a program that only returns (the cost of starting any process
# here), and bench/bare_swap.cpp, the file work of one safe swap and nothing else.
printf 'int main() { return 0; }\n' | "${CXX:-g++}" -O2 -static -x c++ -o "$work/empty-static" - ||
  fail "cannot link an empty static program"
"${CXX:-g++}" -std=c++20 -O2 -static -o "$work/bare-swap" bench/bare_swap.cpp ||
  fail "cannot build bench/bare_swap.cpp"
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
  program=$(q "$repo/build-bench/$variant/dropswap")
  add_command "$variant:O" prepare-o.sh "$program O"
  add_command "$variant:N" prepare-n.sh "$program N"
done
program=$(q "$repo/build-bench/$default_variant/dropswap")
add_command "log-empty:O" prepare-o-empty-log.sh "$program O $(q "$empty_log")"
add_command "log-1GiB:O" prepare-o-big-log.sh "$program O $(q "$big_log")"

heading "Checking that every command runs from its prepared folder"
for ((i = 0; i < ${#names[@]}; i++)); do
  (cd "$node" && sh "$work/${prepares[i]}" && eval "${commands[i]}") >/dev/null 2>&1 ||
    fail "'${commands[i]}' failed after ${prepares[i]}"
done
in_node "$work/prepare-o.sh" "$repo/build-bench/$default_variant/dropswap" O >/dev/null 2>&1
[[ $(stat -c %s "$node/EXITINFO.BBS") == 1493 && $(stat -c %s "$node/EXITINFO.N\$\$") == 2363 ]] ||
  fail "mode O did not leave a 1493-byte EXITINFO.BBS and a 2363-byte EXITINFO.N\$\$"
in_node "$work/prepare-n.sh" "$repo/build-bench/$default_variant/dropswap" N >/dev/null 2>&1
[[ $(stat -c %s "$node/EXITINFO.BBS") == 2363 && ! -e "$node/EXITINFO.N\$\$" ]] ||
  fail "mode N did not leave a 2363-byte EXITINFO.BBS alone"
in_node "$work/prepare-o-big-log.sh" "$repo/build-bench/$default_variant/dropswap" O "$big_log" \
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
  # The crowded folders each in a hyperfine of their own: it runs every command in one folder.
  for size in "${folder_sizes[@]}"; do
    (cd "$work/entries-$size" && hyperfine -N --style none --runs "$runs" --warmup "$warmup" \
      --prepare "sh $(q "$work/prepare-o.sh")" --command-name "entries-$size:O" \
      --export-csv "$work/round-$round-entries-$size.csv" "$(q "$shipped") O") \
      >"$work/hyperfine-$round-entries-$size.txt" 2>&1 || {
      cat "$work/hyperfine-$round-entries-$size.txt"
      fail "hyperfine failed in round $round in the folder of $size entries"
    }
  done
  echo "  round $round of $rounds done"
done

# Pools the rounds into one mean and one sample standard deviation per command.
declare -A mean sd
while read -r name m s; do
  mean[$name]=$m
  sd[$name]=$s
done < <(awk -F, -v n="$runs" '
  FNR == 1 { next }
  { k = $1; if (!(k in sum)) order[++count] = k
    sum[k] += n * $2; sq[k] += (n - 1) * $3 * $3 + n * $2 * $2; total[k] += n }
  END { for (i = 1; i <= count; i++) { k = order[i]; m = sum[k] / total[k]
          v = (sq[k] - total[k] * m * m) / (total[k] - 1); if (v < 0) v = 0
          printf "%s %.9f %.9f\n", k, m, sqrt(v) } }' "$work"/round-*.csv)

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

# The calls of the shipped default by name, mode O beside mode N.
program=$repo/build-bench/$default_variant/dropswap
in_node "$work/prepare-o.sh" strace -f -c -o "$work/calls-o.txt" "$program" O >/dev/null 2>&1
in_node "$work/prepare-n.sh" strace -f -c -o "$work/calls-n.txt" "$program" N >/dev/null 2>&1

# --- the report -------------------------------------------------------------------------------

cp_mean=${mean[cp]}
ratio() {
  awk -v a="$1" -v b="$cp_mean" 'BEGIN { printf "%.2f", a / b }'
}
timing() {
  printf '%s ± %s' "$(ms "${mean[$1]}")" "$(ms "${sd[$1]}")"
}

heading "DROPSWAP against cp of the same 2363-byte drop file (times in ms, mean ± σ)"
row='%-16s %-17s %-17s %7s %6s %6s %13s %17s\n'
# shellcheck disable=SC2059
printf "$row" variant "mode O" "mode N" "cp" "O/cp" "N/cp" "syscalls O/N" "peak RSS O/N"
for variant in "${variants[@]}"; do
  label=$variant
  [[ $variant == "$default_variant" ]] && label="$variant*"
  # shellcheck disable=SC2059
  printf "$row" "$label" "$(timing "$variant:O")" "$(timing "$variant:N")" "$(ms "$cp_mean")" \
    "$(ratio "${mean[$variant:O]}")" "$(ratio "${mean[$variant:N]}")" \
    "${calls[$variant:O]}/${calls[$variant:N]}" \
    "$(mib "${rss[$variant:O]}")/$(mib "${rss[$variant:N]}")"
done
# shellcheck disable=SC2059
printf "$row" "bare swap" "$(timing bare:O)" "$(timing bare:N)" "$(ms "$cp_mean")" \
  "$(ratio "${mean[bare:O]}")" "$(ratio "${mean[bare:N]}")" "${calls[bare:O]}/${calls[bare:N]}" \
  "$(mib "${rss[bare:O]}")/$(mib "${rss[bare:N]}")"
# shellcheck disable=SC2059
printf "$row" "cp" "$(timing cp)" "" "$(ms "$cp_mean")" "1.00" "" "${calls[cp]}" "$(mib "${rss[cp]}")"
# shellcheck disable=SC2059
printf "$row" "empty static" "$(timing floor)" "" "$(ms "$cp_mean")" "$(ratio "${mean[floor]}")" "" \
  "${calls[floor]}" "$(mib "${rss[floor]}")"
echo "* the shipped default (DROPSWAP_LINK in CMakeLists.txt). Mode runs without a log."
echo "  'bare swap' (bench/bare_swap.cpp, static) does only the file work of a safe swap;"
echo "  'empty static' only returns: the cost of starting a process here."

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

heading "Mode O against the number of other entries in the node folder ($default_variant)"
frow='%-16s %-17s %9s %9s %11s\n'
# shellcheck disable=SC2059
printf "$frow" "other entries" "mode O" "of empty" syscalls getdents64
for size in "${folder_sizes[@]}"; do
  # shellcheck disable=SC2059
  printf "$frow" "$size" "$(timing "entries-$size:O")" \
    "$(awk -v a="${mean[entries-$size:O]}" -v b="${mean[entries-0:O]}" 'BEGIN { printf "%.2f", a / b }')" \
    "${calls[entries-$size:O]}" "${dents[$size]:-0}"
done

heading "System calls of one run, $default_variant, by name (strace -f -c)"
join -a1 -a2 -e 0 -o 0,1.2,2.2 \
  <(awk '$NF != "total" && $1 ~ /^[0-9.]+$/ { print $NF, $4 }' "$work/calls-o.txt" | sort) \
  <(awk '$NF != "total" && $1 ~ /^[0-9.]+$/ { print $NF, $4 }' "$work/calls-n.txt" | sort) |
  sort -k2,2nr -k1,1 | awk 'BEGIN { printf "  %-18s %6s %6s\n", "call", "mode O", "mode N" }
    { printf "  %-18s %6s %6s\n", $1, $2, $3 }'

heading "Verdicts"
verdict() {
  printf '  %-5s %s\n' "$1" "$2"
}
meets_half=()
for variant in "${variants[@]}"; do
  o=$(ratio "${mean[$variant:O]}")
  n=$(ratio "${mean[$variant:N]}")
  if awk -v o="$o" -v n="$n" 'BEGIN { exit !(o <= 0.5 && n <= 0.5) }'; then
    meets_half+=("$variant")
    result=MEETS
  else
    result=MISS
  fi
  verdict "$result" "each mode at most half the time of cp: $variant (O $o, N $n of cp)"
done
if [[ " ${meets_half[*]} " != *" $default_variant "* && ${#meets_half[@]} -gt 0 ]]; then
  verdict NOTE "the shipped default $default_variant misses half of cp; ${meets_half[*]} meets it"
fi
verdict NOTE "$(printf 'bare swap, the file work alone: O %s, N %s of cp; starting an empty static program: %s' \
  "$(ratio "${mean[bare:O]}")" "$(ratio "${mean[bare:N]}")" "$(ratio "${mean[floor]}")")"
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
crowded=$(awk -v a="${mean[entries-10000:O]}" -v b="${mean[entries-0:O]}" 'BEGIN { printf "%.2f", a / b }')
result=MISS
awk -v r="$crowded" -v bound="$folder_bound" 'BEGIN { exit !(r <= bound) }' && result=MEETS
verdict "$result" "mode O with 10,000 other entries at most $folder_bound times an empty folder: $crowded"
for variant in "${variants[@]}"; do
  peak=${rss[$variant:O]}
  peak_n=${rss[$variant:N]}
  ((peak_n > peak)) && peak=$peak_n
  result=MISS
  ((peak < rss_limit_kib)) && result=MEETS
  verdict "$result" "peak memory under 4 MiB: $variant ($(mib "$peak"))"
done
mkdir -p "$work/renames"
verdict NOTE "$("$work/rename-cost" "$work/renames" 500)"
