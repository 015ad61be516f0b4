#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once on the normal
# build, once under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh" --tests
# The end-to-end client comes from npm, pinned by the lock file.
(cd "$root/tests/e2e" && npm ci --silent --no-audit --no-fund >/dev/null)

cd "$root"
status=0
for flavour in release asan; do
  echo "== $flavour"
  "$root/scripts/build.sh" "$flavour" >/dev/null
  # One line per passing case would bury the rest: failures, their output and
  # the summary are kept.
  ctest --preset "$flavour" --parallel "$(nproc)" 2>&1 |
    grep -Ev '^ +Start +[0-9]+: |^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed ' || status=1
done
exit $status
