#!/usr/bin/env bash
# Installs what is missing, builds, and starts the MCP server on stdio.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh" >&2
build=$("$root/scripts/build.sh" release -DTESSARYN_TESTS=OFF 2>/dev/null) || {
  "$root/scripts/build.sh" release -DTESSARYN_TESTS=OFF >&2; exit 1; }
exec "$build/server/tessaryn-mcp"
