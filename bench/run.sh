#!/usr/bin/env bash
# Measures the search against its peers and prints the report (Markdown), also written to
# $RUMMAGE_BENCH_DIR/results.md beside the raw figures ($RUMMAGE_BENCH_DIR/raw.json).
#
# This script only prepares: it installs what is missing (scripts/install-deps.sh bench), builds
# the release preset's benchmark targets, bfs 4.1.4 from its source and the search as it was
# before read-ahead, then hands over to bench/measure.py (makes the trees, measures, writes the
# raw figures) and bench/report.py (the goals and the tables). See bench/README.md.
#
# Environment:
#   RUMMAGE_BENCH_DIR       where the trees are made and kept (default /tmp/rummage-bench)
#   RUMMAGE_BENCH_RUNS      timed runs a command, warm (default 5)
#   RUMMAGE_BENCH_COLD_RUNS timed runs a command with the cache dropped before each (default 3)
#   RUMMAGE_BENCH_SLOW_RUNS timed runs a command on the slow file system (default 3)
#   RUMMAGE_BENCH_SLOW_DELAY_US  the slow file system's wait per open and listing (default 500)
#   RUMMAGE_BENCH_TIMEOUT   seconds one run may take before a command is given up (default 120)
#   RUMMAGE_BENCH_QUIET_CORES  cores busy with other work below which a command is timed (3)
#   RUMMAGE_BENCH_QUIET_WAIT   seconds to wait for that before timing it anyway (default 60)
#   RUMMAGE_BENCH_ATTEMPTS  times a command is timed at most while other work disturbs it (3)
#   RUMMAGE_BENCH_ONLY      comma-separated blocks to measure (default all; see measure.py -h)
#   RUMMAGE_BENCH_MICRO     0 to skip the micro-benchmarks (default 1)
#   RUMMAGE_BENCH_BASELINE  the commit measured against (default below: the walk with the first
#                           read-ahead, links never followed, before the reader pool)
#   RUMMAGE_BENCH_BFS_SOURCE  the source archive of bfs 4.1.4 (default: beside the project, in
#                             ../shared/peers from its root)
set -euo pipefail
cd "$(dirname "$0")/.."

dir=${RUMMAGE_BENCH_DIR:-/tmp/rummage-bench}
baseline=${RUMMAGE_BENCH_BASELINE:-ce1fd97}
build=$PWD/build/release
bfs_version=4.1.4
# bfs's source beside the project: ../shared/peers from its root.
bfs_source=${RUMMAGE_BENCH_BFS_SOURCE:-$(dirname "$PWD")/shared/peers/bfs-$bfs_version.tar.gz}
log() { printf '%s\n' "$*" >&2; }

scripts/install-deps.sh bench >&2
cmake --preset release >&2
targets=(rummage rummage_floor rummage_maketree rummage_microbench)
[[ -f app/Unit1.h ]] && targets+=(rummage_listfill_bench)
grep -q '^FUSE3_FOUND:INTERNAL=1' "$build/CMakeCache.txt" && targets+=(rummage_slowfs)
cmake --build --preset release --target "${targets[@]}" >&2
tool() { [[ -x $build/$1 ]] && printf '%s' "$build/$1" || true; }

# bfs from its source, built once under build/peers (its io_uring path needs a newer liburing
# than Debian 12's, so it runs on its thread pool).
bfs=$PWD/build/peers/bfs-$bfs_version/bin/bfs
bfs_note=
if [[ ! -x $bfs ]]; then
  if [[ ! -f $bfs_source ]]; then
    bfs_note="bfs $bfs_version not built: $bfs_source is missing"
  else
    log "building bfs $bfs_version, once"
    mkdir -p build/peers
    tar -xzf "$bfs_source" -C build/peers
    (cd "build/peers/bfs-$bfs_version" && ./configure --enable-release --without-liburing &&
      make -j "$(nproc)") >build/peers/bfs-build.log 2>&1 ||
      bfs_note="bfs $bfs_version not built: see build/peers/bfs-build.log"
  fi
fi
[[ -x $bfs ]] || bfs=

# The walk before read-ahead, built from its commit unless this build's search is that code.
baseline_bin=
baseline_commit=
if git diff --quiet "$baseline" HEAD -- platform search cli cmake CMakeLists.txt; then
  log "the search is the same as at $baseline: no separate build to compare with"
else
  baseline_commit=$(git rev-parse --short "$baseline")
  src=$PWD/build/baseline-$baseline_commit
  if [[ ! -x $src/build/cli/rummage ]]; then
    log "building the search at $baseline_commit, once"
    rm -rf "$src" && mkdir -p "$src/source"
    git archive "$baseline_commit" | tar -x -C "$src/source"
    cmake -S "$src/source" -B "$src/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DRUMMAGE_BUILD_APP=OFF -DRUMMAGE_BUILD_TESTS=OFF -DRUMMAGE_INSTALL=OFF >&2
    cmake --build "$src/build" --target rummage >&2
  fi
  baseline_bin=$src/build/cli/rummage
fi

commit=$(git rev-parse --short HEAD)
changed=$(git status --porcelain --untracked-files=no | wc -l)
[[ $changed -gt 0 ]] && commit="$commit (working tree: $changed files changed, built as they were)"
micro=$(tool bench/rummage_microbench)
[[ ${RUMMAGE_BENCH_MICRO:-1} == 0 ]] && micro=

mkdir -p "$dir"
/usr/bin/python3 bench/measure.py --dir "$dir" --out "$dir/raw.json" --commit "$commit" \
  --rummage "$build/cli/rummage" --floor "$build/bench/rummage_floor" \
  --maketree "$build/bench/rummage_maketree" --slowfs "$(tool bench/rummage_slowfs)" \
  --microbench "$micro" --listfill "$(tool bench/rummage_listfill_bench)" \
  --bfs "$bfs" --bfs-note "$bfs_note" \
  --baseline "$baseline_bin" --baseline-commit "$baseline_commit" \
  --runs "${RUMMAGE_BENCH_RUNS:-5}" --cold-runs "${RUMMAGE_BENCH_COLD_RUNS:-3}" \
  --slow-runs "${RUMMAGE_BENCH_SLOW_RUNS:-3}" \
  --slow-delay-us "${RUMMAGE_BENCH_SLOW_DELAY_US:-500}" \
  --timeout "${RUMMAGE_BENCH_TIMEOUT:-120}" --only "${RUMMAGE_BENCH_ONLY:-}" \
  --quiet-cores "${RUMMAGE_BENCH_QUIET_CORES:-3}" --quiet-wait "${RUMMAGE_BENCH_QUIET_WAIT:-60}" \
  --attempts "${RUMMAGE_BENCH_ATTEMPTS:-3}"
/usr/bin/python3 bench/report.py "$dir/raw.json" >"$dir/results.md"
cat "$dir/results.md"
