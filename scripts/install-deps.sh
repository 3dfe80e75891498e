#!/usr/bin/env bash
# Installs the Debian packages the project needs that are not installed yet.
# Usage: scripts/install-deps.sh [build|test|package|style|bench|windows|sanitize]   (default: build)
# Runs apt-get directly as root, through sudo otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."

build=(cmake ninja-build g++ pkg-config libutf8proc-dev qt6-base-dev qt6-base-dev-tools libgl-dev
       fonts-cantarell)
# The tests, with the validators of the desktop files and of the man page, the shells whose
# completions are tried (bash-completion, zsh, fish), and the tools of CPack's dependency scan
# (dpkg-dev, file) for scripts/test-package.sh.
test=("${build[@]}" libgtest-dev libgmock-dev xvfb xauth xdotool dbus dbus-x11 at-spi2-core
      python3-pyatspi fonts-liberation desktop-file-utils appstream groff-base dpkg-dev file
      bash-completion zsh fish)
# The Debian packages' test (scripts/test-package.sh): the tests' tools, and lintian.
package=("${test[@]}" lintian)
# The style checks (scripts/check-style.sh) read the compile commands of the test build and of
# the benchmarks (libfuse3-dev: their slow file system); git lists the sources to check.
style=("${test[@]}" libbenchmark-dev libfuse3-dev clang-format clang-tidy git)
# The benchmarks (bench/run.sh): its scripts (python3), the peers (make builds bfs from its
# source), the slow file system (libfuse3-dev, fuse3), peak memory (time), two cores (taskset).
bench=("${build[@]}" libgtest-dev libgmock-dev libbenchmark-dev libfuse3-dev fuse3 python3 make
       findutils fd-find hyperfine time util-linux)
# The Windows cross-build and its tests under Wine (scripts/test-windows.sh), with the makers of
# the program's icon from its SVG (librsvg2-bin's rsvg-convert, icoutils' icotool; wrestool
# reads it back from the installed program), and pgrep (procps) to wait for the uninstaller.
windows=(cmake ninja-build dpkg-dev xz-utils googletest g++-mingw-w64-x86-64-posix wine wine64 fonts-wine
         xvfb xauth nsis librsvg2-bin icoutils procps)
# The suite under the sanitizers and the fuzz targets (scripts/test-sanitizers.sh, scripts/fuzz.sh):
# clang with libFuzzer's runtime, and llvm-symbolizer for the sanitizers' reports.
sanitize=("${test[@]}" clang libclang-rt-14-dev llvm)

case "${1:-build}" in
  build) wanted=("${build[@]}") ;;
  test) wanted=("${test[@]}") ;;
  package) wanted=("${package[@]}") ;;
  style) wanted=("${style[@]}") ;;
  bench) wanted=("${bench[@]}") ;;
  windows) wanted=("${windows[@]}") ;;
  sanitize) wanted=("${sanitize[@]}") ;;
  *) echo "usage: $0 [build|test|package|style|bench|windows|sanitize]" >&2; exit 2 ;;
esac

missing=()
for pkg in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null || true)
  [[ $status == installed ]] || missing+=("$pkg")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
  "${missing[@]}"
