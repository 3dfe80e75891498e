#!/usr/bin/env bash
# Cross-builds the component, the command-line front end, the window and their tests for 64-bit
# Windows (the "windows" preset: mingw-w64) and runs the tests under Wine through CTest, with a
# private X server (Xvfb) as Wine's display.
# Installs what is missing, fetches the source of Debian's utf8proc package (no Windows build of
# it exists), and keeps a Wine server running for the build's test discovery and for CTest, so
# that no test waits for a server to start.
set -euo pipefail
cd "$(dirname "$0")/.."
started=$SECONDS
scripts/install-deps.sh windows
scripts/fetch-debian-source.sh utf8proc build/deps/utf8proc

# A Wine prefix of the project's own (made on first use), quiet, and without the installers of
# Wine's .NET and HTML engines, which would try to download them.
export WINEPREFIX=${WINEPREFIX:-$PWD/build/wine}
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Wine turns Windows names into host names through the locale's character set: without a
# UTF-8 locale (a bare machine has none set) names outside ASCII cannot be made.
export LC_ALL=C.UTF-8
mkdir -p "$WINEPREFIX"
# Wine's display for the window and its tests: a private X server, ended on exit.
display_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$display_file" 2>/dev/null &
xvfb=$!
cleanup() {
  kill "$xvfb" 2>/dev/null || true
  rm -f "$display_file"
}
trap cleanup EXIT
for _ in $(seq 100); do [[ -s $display_file ]] && break; sleep 0.1; done
[[ -s $display_file ]] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(head -1 "$display_file")
# A server already running for the prefix is used as it is, and left running.
if wineserver -p 2>/dev/null; then
  trap 'cleanup; wineserver -k 2>/dev/null || true' EXIT
fi
wine cmd /c exit >/dev/null 2>&1

cmake --preset windows >/dev/null
cmake --build --preset windows
ctest --preset windows -j "$(nproc)"

# The front end on a whole drive, as a user would run it; Wine's drive C: is never empty.
wine build/windows/cli/rummage.exe -r '*.txt' 'C:\' >/dev/null
files=$(wine build/windows/cli/rummage.exe -c -r '*' 'C:\')
echo "rummage.exe -r * C:\\ under Wine: $files files"
[[ $files -gt 0 ]] || { echo "rummage.exe found nothing on drive C:" >&2; exit 1; }
echo "Windows stage: $((SECONDS - started)) s"
