#!/usr/bin/env bash
# Installs what is missing, builds the libFuzzer targets (fuzz preset: clang, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs each one for a bounded time on its seed corpus.
# Usage: scripts/fuzz.sh [SECONDS]   (default: 20 seconds per target)
# New inputs go to a temporary folder, so the corpora in fuzz/corpus stay as committed. A target
# that finds a fault stops with its report and the input that caused it; the script then fails.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
scripts/install-deps.sh sanitize
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# target  corpus  dictionary (optional)
run() {
  local target=$1 corpus=$2 dict=${3:-}
  mkdir -p "$work/$target"
  local args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
              -artifact_prefix="$work/$target-")
  [[ -n $dict ]] && args+=(-dict="$dict")
  echo "== $target, $seconds s"
  if ! build/fuzz/fuzz/"$target" "${args[@]}" "$work/$target" "$corpus" >"$work/$target.log" 2>&1
  then
    cat "$work/$target.log"
    for crash in "$work/$target"-*; do
      [[ -e $crash ]] && { echo "input that failed ($crash):"; od -c "$crash" | head -40; }
    done
    return 1
  fi
  grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' "$work/$target.log" || true
}
run name_match_fuzz fuzz/corpus/name fuzz/name.dict
run form_description_fuzz fuzz/corpus/form fuzz/form.dict
