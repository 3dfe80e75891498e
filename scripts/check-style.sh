#!/usr/bin/env bash
# Checks the project's C++ sources, with no finding allowed:
# - the layout of every .cpp and .h that git knows against .clang-format (clang-format);
# - the checks of .clang-tidy on every .cpp of the project that the default build compiles
#   (build/default, as scripts/test.sh makes it) and on the benchmarks (from a configure-only
#   build of them beside it). RUMMAGE_STYLE_BUILD names another build folder than build/default.
# Usage: scripts/check-style.sh [--format-only]
# Prints each finding; exit status 0 when there is none, 1 otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh style

status=0
mapfile -t sources < <(git ls-files -co --exclude-standard -- '*.cpp' '*.h')
echo "check-style: clang-format on ${#sources[@]} files"
if [[ ${#sources[@]} -eq 0 ]]; then
  echo "check-style: no source found to check (git ls-files listed none)" >&2
  exit 1
fi
if ! clang-format --dry-run -Werror "${sources[@]}"; then
  echo "check-style: files not laid out as .clang-format says (fix: clang-format -i FILE)" >&2
  status=1
fi
[[ ${1:-} == --format-only ]] && exit $status

# tidy BUILD FOLDER...: clang-tidy on the .cpp files of FOLDERs that BUILD's compile database
# holds; sets status on a finding.
tidy() {
  local build=$1 folder
  shift
  local files=()
  for folder in "$@"; do
    for file in "${sources[@]}"; do
      [[ $file == "$folder"/*.cpp ]] && grep -qF "\"file\": \"$PWD/$file\"" \
        "$build/compile_commands.json" && files+=("$file")
    done
  done
  echo "check-style: clang-tidy on ${#files[@]} files of $* ($build)"
  if [[ ${#files[@]} -eq 0 ]]; then
    echo "check-style: no source of $* in $build/compile_commands.json" >&2
    status=1
    return 0
  fi
  if ! printf '%s\0' "${files[@]}" |
    xargs -0 -n 1 -P "$(nproc)" clang-tidy -p "$build" --quiet >"$build/clang-tidy.log" 2>&1; then
    grep -E ': (error|warning): ' "$build/clang-tidy.log" | sort -u >&2
    echo "check-style: clang-tidy found the above (its output: $build/clang-tidy.log)" >&2
    status=1
  fi
}

build=${RUMMAGE_STYLE_BUILD:-build/default}
# The test build (its generated headers included), then the benchmarks, which need no generated
# files: configuring them is enough.
cmake --preset default -B "$build" -DRUMMAGE_BUILD_TESTS=ON >/dev/null
cmake --build "$build"
tidy "$build" app cli platform search tests
cmake --preset default -B "$build-style-bench" -DRUMMAGE_BUILD_BENCH=ON -DRUMMAGE_BUILD_APP=OFF \
  -DRUMMAGE_BUILD_TESTS=OFF >/dev/null
tidy "$build-style-bench" bench
exit $status
