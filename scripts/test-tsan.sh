#!/usr/bin/env bash
# Installs what is missing, builds the project without the window under ThreadSanitizer (tsan
# preset: Qt is not instrumented, so its suites stay out) and runs the platform, component,
# front-end and reliability suites through CTest; any report of the sanitizer fails the test it
# comes from. Tests labelled no-sanitizer (a lowered address-space limit), large or install are
# left out.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test
cmake --preset tsan >/dev/null
cmake --build --preset tsan
ctest --preset tsan -j "$(nproc)"
