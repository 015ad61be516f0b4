#!/usr/bin/env bash
# Configures and builds one flavour of CMakePresets.json: `release` (default),
# `asan` (AddressSanitizer + UndefinedBehaviorSanitizer), `tsan`
# (ThreadSanitizer), `bench` (installs the peer library the benchmarks compare
# against first: scripts/deps.sh --bench) or `fuzz` (the libFuzzer targets,
# clang 19).
# Prints the build folder, build/<flavour>.
# After the flavour:
#   --target NAME   build only NAME (repeatable), e.g. the server: tessaryn-mcp
#   anything else   goes to the configure step, e.g. -DTESSARYN_TESTS=OFF
# TESSARYN_JOBS caps the parallel compile jobs (default: one per core).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
flavour=${1:-release}
shift || true
targets=()
configure=()
while (($#)); do
  case "$1" in
    --target) targets+=(--target "$2"); shift 2 ;;
    *) configure+=("$1"); shift ;;
  esac
done
build="$root/build/$flavour"

cd "$root"
# The benchmarks compare against a peer library that only they need; they
# build without it, leaving out the peer rows.
if [[ "$flavour" == "bench" ]]; then
  "$root/scripts/deps.sh" --bench >&2 ||
    echo "build.sh: could not install the benchmarks' peer library; its rows are left out" >&2
fi
presets=$(cmake --list-presets=configure)
if ! grep -q "^ *\"$flavour\"" <<<"$presets"; then
  echo "build.sh: unknown flavour '$flavour'" >&2
  sed -n 's/^ *"\([^"]*\)" *- \(.*\)/  \1: \2/p' <<<"$presets" >&2
  exit 2
fi
cmake --preset "$flavour" "${configure[@]}" >/dev/null
log="$build/build.log"
if ! cmake --build --preset "$flavour" "${targets[@]}" --parallel "${TESSARYN_JOBS:-$(nproc)}" >"$log" 2>&1; then
  cat "$log" >&2
  exit 1
fi
# A clean build prints no warnings; show any that appear.
grep -A3 'warning:' "$log" >&2 || true
echo "$build"
