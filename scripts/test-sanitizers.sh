#!/usr/bin/env bash
# Installs what is missing, builds the whole project with AddressSanitizer and
# UndefinedBehaviorSanitizer (asan preset) and runs every test through CTest; any report of
# either sanitizer fails the test it comes from. Tests labelled no-sanitizer are left out (they
# lower the address-space limit, which the sanitizers cannot run under).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh sanitize
cmake --preset asan -DRUMMAGE_BUILD_TESTS=ON >/dev/null
cmake --build --preset asan
ctest --preset asan -j "$(nproc)"
