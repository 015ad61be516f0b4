#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: on the normal build,
# under AddressSanitizer and UndefinedBehaviorSanitizer, and the server's
# threads (its unit tests and the end-to-end suites) under ThreadSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh" --tests
# The end-to-end client comes from npm, pinned by the lock file.
(cd "$root/tests/e2e" && npm ci --silent --no-audit --no-fund >/dev/null)

cd "$root"
status=0
for flavour in release asan tsan; do
  echo "== $flavour"
  targets=()
  # The tsan test preset runs the server's tests only; the core has no threads.
  [[ $flavour == tsan ]] && targets=(--target tessaryn-server-tests --target tessaryn-mcp)
  "$root/scripts/build.sh" "$flavour" "${targets[@]}" >/dev/null
  # One line per passing case would bury the rest: failures, their output and
  # the summary are kept.
  ctest --preset "$flavour" --parallel "$(nproc)" 2>&1 |
    grep -Ev '^ +Start +[0-9]+: |^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed ' || status=1
done
exit $status
