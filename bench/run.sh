#!/usr/bin/env bash
# Measures the search (through the command-line front end) against the floor, a bare walk, and
# against GNU find, bfs and fd, on trees made once; prints the tables in Markdown and writes
# them to $RUMMAGE_BENCH_DIR/results.md. Builds in release mode first and installs what is
# missing (scripts/install-deps.sh bench).
#
# Every time is the median of RUMMAGE_BENCH_RUNS runs after one warm-up (hyperfine, no shell,
# output to /dev/null, warm cache); every ratio is to the floor measured on the same tree in
# the same run of this script. Peak memory is the maximum resident set size of one more run
# (/usr/bin/time), whose output is counted to check that every command found every file.
#
# Environment:
#   RUMMAGE_BENCH_DIR      where the trees are made and kept (default /tmp/rummage-bench);
#                          delete a tree (or the whole directory) to have it made again
#   RUMMAGE_BENCH_RUNS     timed runs per command (default 5)
#   RUMMAGE_BENCH_TIMEOUT  seconds one run may take before the command is given up (default 120)
#   RUMMAGE_BENCH_MICRO    0 to skip the micro-benchmarks (default 1)
set -euo pipefail
cd "$(dirname "$0")/.."

dir=${RUMMAGE_BENCH_DIR:-/tmp/rummage-bench}
runs=${RUMMAGE_BENCH_RUNS:-5}
limit=${RUMMAGE_BENCH_TIMEOUT:-120}
micro=${RUMMAGE_BENCH_MICRO:-1}
build=build/release

log() { printf '%s\n' "$*" >&2; }

scripts/install-deps.sh bench
cmake --preset release >&2
targets=(rummage rummage_floor rummage_maketree rummage_microbench)
if [[ -f app/Unit1.h ]]; then targets+=(rummage_listfill_bench); fi
cmake --build --preset release --target "${targets[@]}" >&2

rummage=$PWD/$build/cli/rummage
floor=$PWD/$build/bench/rummage_floor
maketree=$PWD/$build/bench/rummage_maketree
microbench=$PWD/$build/bench/rummage_microbench
listfill=$PWD/$build/bench/rummage_listfill_bench

mkdir -p "$dir"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# make_tree NAME KIND COUNT: makes $dir/NAME unless a finished one is there; its summary
# (files, directories, "*.txt" files, depth) goes to $dir/NAME.made.
make_tree() {
  local name=$1 kind=$2 count=$3
  if [[ -f $dir/$name.made && -d $dir/$name ]]; then return; fi
  log "making $dir/$name ($kind $count), once"
  rm -rf "${dir:?}/$name" "$dir/$name.made"
  "$maketree" "$kind" "$count" "$dir/$name" >"$work/made"
  mv "$work/made" "$dir/$name.made"
}
made_field() { awk -v key="$2" '{ for (i = 1; i < NF; ++i) if ($i == key) print $(i + 1) }' \
  "$dir/$1.made"; }

make_tree tree-10k tree 10000
make_tree tree-100k tree 100000
make_tree tree-1m tree 1000000
make_tree chain-20k chain 20000
make_tree flat-1m flat 1000000

# Results of measure, by key.
declare -A median rss found status note

# measure KEY COMMAND...: times COMMAND (output to /dev/null), and in one more run measures its
# peak memory and counts the lines it prints (the floor: reads the files it reports).
measure() {
  local key=$1
  shift
  log "  $key"
  status[$key]=ok
  note[$key]=
  median[$key]=
  local rc
  set +e
  if [[ $1 == "$floor" ]]; then
    timeout "$limit" /usr/bin/time -f '%M' -o "$work/rss" "$@" >"$work/out" 2>"$work/err"
    rc=$?
    found[$key]=$(awk '{ print $2 }' "$work/out")
  else
    timeout "$limit" /usr/bin/time -f '%M' -o "$work/rss" "$@" 2>"$work/err" | wc -l >"$work/out"
    rc=${PIPESTATUS[0]}
    found[$key]=$(<"$work/out")
  fi
  set -e
  rss[$key]=$(grep -E '^[0-9]+$' "$work/rss" | tail -1 || true)
  if [[ $rc -eq 124 ]]; then
    status[$key]="timed out after $limit s"
    rss[$key]=
    found[$key]=
    return
  fi
  [[ $rc -ne 0 ]] && status[$key]="exit status $rc"
  local errors
  errors=$(wc -l <"$work/err")
  if [[ $errors -gt 0 ]]; then
    note[$key]="$errors lines on standard error, the first: $(head -1 "$work/err" | cut -c1-160)"
  fi
  hyperfine -N --style none --warmup 1 --runs "$runs" -i --export-csv "$work/times.csv" \
    -- "$(printf '%q ' "$@")" >/dev/null 2>"$work/hyperfine.err" || {
    status[$key]="hyperfine failed: $(head -1 "$work/hyperfine.err")"
    return
  }
  median[$key]=$(awk -F, 'NR == 2 { print $(NF - 4) }' "$work/times.csv")
}

fmt_s() { [[ -n $1 ]] && awk -v t="$1" 'BEGIN { printf "%.3f", t }' || printf -- '–'; }
fmt_ratio() {
  [[ -n $1 && -n $2 ]] && awk -v t="$1" -v f="$2" 'BEGIN { printf "%.2f", t / f }' || printf -- '–'
}
fmt_mib() { [[ -n $1 ]] && awk -v k="$1" 'BEGIN { printf "%.0f", k / 1024 }' || printf -- '–'; }
fmt_count() { [[ -n $1 ]] && sed ':a; s/\B[0-9]\{3\}\>/,&/; ta' <<<"$1" || printf -- '–'; }
# verdict VALUE LIMIT: "yes" when VALUE <= LIMIT, otherwise "NO" with the excess.
verdict() {
  [[ -z $1 || -z $2 ]] && { printf 'NO (not measured)'; return; }
  awk -v v="$1" -v l="$2" 'BEGIN { if (v <= l) printf "yes"; else printf "NO (+%.0f%%)", (v / l - 1) * 100 }'
}

out=$work/results.md
emit() { printf '%s\n' "$*" >>"$out"; }

# row KEY LABEL FLOORKEY EXPECTED GOAL: one line of a table: median, ratio to the floor, goal and
# whether it is met, files found against EXPECTED, peak memory.
row() {
  local key=$1 label=$2 floorkey=$3 expected=$4 goal=$5
  local ratio
  ratio=$(fmt_ratio "${median[$key]}" "${median[$floorkey]}")
  local goalcell=
  if [[ -n $goal ]]; then goalcell="≤ $goal: $(verdict "$ratio" "$goal")"; fi
  local foundcell
  foundcell=$(fmt_count "${found[$key]}")
  if [[ -n ${found[$key]} && ${found[$key]} != "$expected" ]]; then
    foundcell="**$foundcell of $(fmt_count "$expected")**"
  fi
  local state=${status[$key]}
  [[ $state == ok ]] && state= || state=" ($state)"
  emit "| $label$state | $(fmt_s "${median[$key]}") | $ratio | $goalcell | $foundcell |" \
    "$(fmt_mib "${rss[$key]}") |"
}

table_head() {
  emit ""
  emit "| command | median s | × floor | goal | files found | max RSS MiB |"
  emit "|---|---|---|---|---|---|"
}

path_bytes() { awk '{ print $6 }' <<<"$("$floor" -c "$1")"; }

# memory_line KEY LABEL BYTES: the memory goal of a search storing paths of BYTES bytes.
memory_line() {
  local key=$1 label=$2 bytes=$3
  local limitkib
  limitkib=$(awk -v b="$bytes" 'BEGIN { printf "%.0f", (1.3 * b + 16 * 1048576) / 1024 }')
  emit "- $label: peak $(fmt_mib "${rss[$key]}") MiB; goal ≤ 1.3 × $(fmt_mib $((bytes / 1024))) MiB" \
    "+ 16 MiB = $(fmt_mib "$limitkib") MiB: $(verdict "${rss[$key]}" "$limitkib")"
}

# measure_tree PREFIX TREE: the floor, the floor collecting the paths, rummage -r '*' and the
# peers on TREE, under keys PREFIX.*.
measure_tree() {
  local prefix=$1 tree=$2
  measure "$prefix.floor" "$floor" "$tree"
  measure "$prefix.floorc" "$floor" -c "$tree"
  measure "$prefix.all" "$rummage" -r '*' "$tree"
  measure "$prefix.bfs" bfs "$tree" -nohidden -type f
  measure "$prefix.find" find "$tree" -type f
  measure "$prefix.fd1" fdfind -u -t f -j 1 '' "$tree"
  measure "$prefix.fd4" fdfind -u -t f -j 4 '' "$tree"
}
# tree_rows PREFIX EXPECTED GOAL: the rows of measure_tree, GOAL the ratio rummage must meet.
tree_rows() {
  local prefix=$1 expected=$2 goal=$3
  row "$prefix.floor" "floor" "$prefix.floor" "$expected" ""
  row "$prefix.floorc" "floor, collecting every path into one buffer" "$prefix.floor" "$expected" ""
  row "$prefix.all" "rummage -r '*' DIR" "$prefix.floor" "$expected" "$goal"
  peer_rows "$prefix" "$expected"
}
peer_rows() {
  local prefix=$1 expected=$2
  row "$prefix.bfs" "bfs DIR -nohidden -type f" "$prefix.floor" "$expected" ""
  row "$prefix.find" "find DIR -type f" "$prefix.floor" "$expected" ""
  row "$prefix.fd1" "fdfind -u -t f -j 1 '' DIR" "$prefix.floor" "$expected" ""
  row "$prefix.fd4" "fdfind -u -t f -j 4 '' DIR" "$prefix.floor" "$expected" ""
}

big=$dir/tree-1m
bigfiles=$(made_field tree-1m files)
bigtxt=$(made_field tree-1m txt)
log "the million-file tree"
measure_tree big "$big"
measure big.floorm "$floor" -m "$big"
measure big.txt "$rummage" -r '*.txt' "$big"
measure big.sorted "$rummage" -r -s '*' "$big"
measure big.bfstxt bfs "$big" -nohidden -type f -iname '*.txt'
measure big.findtxt find "$big" -type f -iname '*.txt'
measure big.floor2 "$floor" "$big"
bigbytes=$(path_bytes "$big")

log "linear growth"
for size in 10k 100k; do
  measure "t$size.floor" "$floor" "$dir/tree-$size"
  measure "t$size.all" "$rummage" -r '*' "$dir/tree-$size"
  measure "t$size.sorted" "$rummage" -r -s '*' "$dir/tree-$size"
done
for k in floor all sorted; do
  median[t1m.$k]=${median[big.$k]:-}; found[t1m.$k]=${found[big.$k]:-}
done

chain=$dir/chain-20k
chainfiles=$(made_field chain-20k files)
log "the deep chain"
measure_tree chain "$chain"
chainbytes=$(path_bytes "$chain")

flat=$dir/flat-1m
flatfiles=$(made_field flat-1m files)
log "one directory of a million files"
measure_tree flat "$flat"

# The report.
: >"$out"
commit=$(git rev-parse --short HEAD)
changed=$(git status --porcelain --untracked-files=no | wc -l)
[[ $changed -gt 0 ]] && commit="$commit (working tree: $changed files changed, built as they were)"
emit "Measured $(date -u '+%Y-%m-%d %H:%M UTC'), commit $commit."
emit ""
emit "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //')," \
  "$(awk '/MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo) memory, Linux $(uname -r)," \
  "trees on $(df -T "$dir" | awk 'NR == 2 { print $2 }') ($dir). $runs timed runs a command."
emit ""
emit "### The million-file tree"
emit ""
emit "$(fmt_count "$bigfiles") files ($(fmt_count "$bigtxt") named *.txt) in" \
  "$(fmt_count "$(made_field tree-1m directories)") directories, depth up to" \
  "$(made_field tree-1m depth); $(fmt_mib $((bigbytes / 1024))) MiB of paths."
table_head
row big.floor "floor" big.floor "$bigfiles" ""
row big.floorc "floor, collecting every path into one buffer" big.floor "$bigfiles" ""
row big.floorm "floor, inserting every path into a std::multiset" big.floor "$bigfiles" ""
row big.all "rummage -r '*' DIR" big.floor "$bigfiles" 1.20
row big.txt "rummage -r '*.txt' DIR" big.floor "$bigtxt" 1.10
row big.sorted "rummage -r -s '*' DIR" big.floor "$bigfiles" 1.45
peer_rows big "$bigfiles"
row big.bfstxt "bfs DIR -nohidden -type f -iname '*.txt'" big.floor "$bigtxt" ""
row big.findtxt "find DIR -type f -iname '*.txt'" big.floor "$bigtxt" ""
emit ""
emit "- the floor measured again after the other commands: $(fmt_s "${median[big.floor2]}") s," \
  "$(fmt_ratio "${median[big.floor2]}" "${median[big.floor]}") × the first (how much the machine drifted)"
memory_line big.all "rummage -r '*'" "$bigbytes"
memory_line big.sorted "rummage -r -s '*'" "$bigbytes"

emit ""
emit "### Growth with the number of files (the standard shape at each size)"
emit ""
emit "| files | floor s | rummage -r '*' s | × floor | ns a file | rummage -r -s '*' s | × floor | ns a file |"
emit "|---|---|---|---|---|---|---|---|"
for size in 10k 100k 1m; do
  n=$(made_field "tree-$size" files)
  per() { [[ -n $1 ]] && awk -v t="$1" -v n="$n" 'BEGIN { printf "%.0f", t / n * 1e9 }' || printf -- '–'; }
  emit "| $(fmt_count "$n") | $(fmt_s "${median[t$size.floor]:-}") | $(fmt_s "${median[t$size.all]:-}")" \
    "| $(fmt_ratio "${median[t$size.all]:-}" "${median[t$size.floor]:-}") | $(per "${median[t$size.all]:-}")" \
    "| $(fmt_s "${median[t$size.sorted]:-}") | $(fmt_ratio "${median[t$size.sorted]:-}" "${median[t$size.floor]:-}")" \
    "| $(per "${median[t$size.sorted]:-}") |"
done

emit ""
emit "### The deep chain"
emit ""
emit "$(fmt_count "$chainfiles") directories nested in one another, one file in each;" \
  "$(fmt_mib $((chainbytes / 1024))) MiB of paths."
table_head
tree_rows chain "$chainfiles" 3.2

emit ""
emit "### One directory holding a million files"
table_head
tree_rows flat "$flatfiles" 1.25

notes=()
for key in "${!note[@]}"; do
  [[ -n ${note[$key]} ]] && notes+=("- $key: ${note[$key]}")
done
if [[ ${#notes[@]} -gt 0 ]]; then
  emit ""
  emit "Messages on standard error:"
  printf '%s\n' "${notes[@]}" | sort >>"$out"
fi

if [[ -x $listfill ]]; then
  log "filling the window's list"
  emit ""
  emit "### The window's list after a search of the million-file tree (offscreen)"
  emit ""
  if ! timeout "$limit" "$listfill" "$big" "$runs" >>"$out" 2>"$work/listfill.err"; then
    emit "- failed or timed out: $(tail -1 "$work/listfill.err")"
  fi
fi

# micro_table: runs every micro-benchmark in a process of its own (so that one that takes too
# long is given up alone) and emits a table of the results.
micro_table() {
  emit "| benchmark | time | per path | heap / bytes of paths |"
  emit "|---|---|---|---|"
  local name
  while read -r name; do
    log "  $name"
    if timeout "$limit" "$microbench" --benchmark_filter="^${name}\$" --benchmark_min_time=0.2 \
      --benchmark_format=csv >"$work/micro.csv" 2>/dev/null; then
      awk -F, '
        NR == 1 { for (i = 1; i <= NF; ++i) { gsub(/"/, "", $i); col[$i] = i }; next }
        {
          gsub(/"/, "")
          perpath = col["per_path"] && $col["per_path"] != "" ? sprintf("%.1f ns", $col["per_path"] * 1e9) : ""
          heap = col["heap_per_byte"] && $col["heap_per_byte"] != "" ? sprintf("%.2f", $col["heap_per_byte"]) : ""
          err = $col["error_occurred"] == "true" ? " (" $col["error_message"] ")" : ""
          printf "| %s%s | %.4g %s | %s | %s |\n", $col["name"], err, $col["real_time"], $col["time_unit"], perpath, heap
        }' "$work/micro.csv" >>"$out"
    else
      emit "| $name | timed out after $limit s or failed | | |"
    fi
  done < <("$microbench" --benchmark_list_tests)
}

if [[ $micro != 0 ]]; then
  log "micro-benchmarks"
  emit ""
  emit "### Micro-benchmarks (Google Benchmark; time per name, per call or per fill of the list)"
  emit ""
  micro_table
fi

cp "$out" "$dir/results.md"
cat "$out"
