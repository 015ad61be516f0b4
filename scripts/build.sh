#!/usr/bin/env bash
# Configures and builds one flavour: `release` (default) or `asan`
# (AddressSanitizer + UndefinedBehaviorSanitizer). Prints the build folder.
# TESSARYN_JOBS caps the parallel compile jobs (default: one per core).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
flavour=${1:-release}
shift || true
build="$root/build/$flavour"

case "$flavour" in
  release) flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSARYN_TESTS=ON) ;;
  asan)    flags=(-DCMAKE_BUILD_TYPE=Debug -DTESSARYN_SANITIZE=ON -DTESSARYN_TESTS=ON) ;;
  bench)   flags=(-DCMAKE_BUILD_TYPE=Release -DTESSARYN_BENCH=ON -DTESSARYN_TESTS=OFF) ;;
  *) echo "build.sh: unknown flavour '$flavour' (release, asan, bench)" >&2; exit 2 ;;
esac

cmake -S "$root" -B "$build" -G Ninja "${flags[@]}" "$@" >/dev/null
log="$build/build.log"
if ! cmake --build "$build" -- -j"${TESSARYN_JOBS:-$(nproc)}" >"$log" 2>&1; then
  cat "$log" >&2
  exit 1
fi
# A clean build prints no warnings; show any that appear.
grep -A3 'warning:' "$log" >&2 || true
echo "$build"
