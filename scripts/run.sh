#!/usr/bin/env bash
# Installs what is missing, builds the server where it is not built yet (or
# its sources changed), and starts it on stdio. Standard output belongs to the
# protocol: everything else goes to stderr. The built server is
# build/release/server/tessaryn-mcp, the folder scripts/build.sh release uses.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/release"
"$root/scripts/deps.sh" >&2

# A dry run tells whether anything is out of date; only then is there a build.
if [[ ! -f "$build/build.ninja" ]] ||
   ! cmake --build "$build" --target tessaryn-mcp -- -n 2>/dev/null | grep -q '^ninja: no work to do'; then
  echo "tessaryn: building the server first; this takes about three minutes on 2 cores" >&2
  "$root/scripts/build.sh" release --target tessaryn-mcp >/dev/null
fi
exec "$build/server/tessaryn-mcp"
