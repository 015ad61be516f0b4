#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once on the normal
# build, once under AddressSanitizer and UndefinedBehaviorSanitizer.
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
exit $status
