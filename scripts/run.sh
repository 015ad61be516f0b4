#!/usr/bin/env bash
# Installs what is missing, builds, and starts the MCP server on stdio.
# Standard output belongs to the protocol: everything else goes to stderr.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh" >&2
build=$("$root/scripts/build.sh" release -DTESSARYN_TESTS=OFF)
exec "$build/server/tessaryn-mcp"
