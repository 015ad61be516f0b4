#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once on the normal
# build, once under AddressSanitizer and UndefinedBehaviorSanitizer; then
# runs every fuzz target over its kept corpus and fuzzes it a short while.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh" --tests
# The end-to-end client comes from npm, pinned by the lock file.
(cd "$root/tests/e2e" && npm ci --silent --no-audit --no-fund >/dev/null)

status=0
for flavour in release asan; do
  echo "== $flavour"
  build=$("$root/scripts/build.sh" "$flavour")
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir "$build" --output-on-failure -j"$(nproc)" || status=1
done
echo "== fuzz"
TESSARYN_FUZZ_PARALLEL=$(( $(nproc) < 3 ? $(nproc) : 3 )) \
  "$root/scripts/fuzz.sh" all "${TESSARYN_FUZZ_SECONDS:-20}" || status=1
exit $status
