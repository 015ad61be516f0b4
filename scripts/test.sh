#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: on the normal build,
# under AddressSanitizer and UndefinedBehaviorSanitizer, and the server's
# threads (its unit tests and the end-to-end suites) under ThreadSanitizer; then
# runs every fuzz target over its kept corpus and fuzzes it a short while.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh" --tests
# The end-to-end client comes from npm, pinned by the lock file.
(cd "$root/tests/e2e" && npm ci --silent --no-audit --no-fund >/dev/null)

cd "$root"
# The three builds, the fuzz build and the packaged copy take about 3 GiB; a
# fuller disk fails deep inside a compiler run, so say so first.
free_kib=$(df -Pk "$root" | awk 'NR == 2 { print $4 }')
if (( free_kib < 4 * 1024 * 1024 )); then
  echo "warning: only $(( free_kib / 1024 )) MiB free beside $root; the builds need about 3 GiB" >&2
fi
status=0
for flavour in release asan tsan; do
  echo "== $flavour"
  targets=()
  # Threads live in the server (reader, worker and idle-priority helpers) and
  # in the raster's row pool: the tsan test preset runs those tests, the
  # end-to-end suites and the few codec and engine cases that start threads.
  [[ $flavour == tsan ]] && targets=(--target tessaryn-server-tests --target tessaryn-raster-tests
    --target tessaryn-codec-tests --target tessaryn-engine-tests --target tessaryn-mcp)
  "$root/scripts/build.sh" "$flavour" "${targets[@]}" >/dev/null
  # One line per passing case would bury the rest: failures, their output and
  # the summary are kept.
  ctest --preset "$flavour" --parallel "$(nproc)" 2>&1 |
    grep -Ev '^ +Start +[0-9]+: |^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed ' || status=1
done
echo "== fuzz"
TESSARYN_FUZZ_PARALLEL=$(( $(nproc) < 3 ? $(nproc) : 3 )) \
  "$root/scripts/fuzz.sh" all "${TESSARYN_FUZZ_SECONDS:-20}" || status=1
exit $status
