#!/usr/bin/env bash
# Installs what is missing, builds the project with its tests and runs every test through CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test
cmake --preset default -DRUMMAGE_BUILD_TESTS=ON >/dev/null
cmake --build --preset default
ctest --preset default -j "$(nproc)"
