#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need.
# Only what is missing is installed; the package lists are refreshed only then.
#   --fuzz   also the compiler of the fuzz targets (clang 19 with its libFuzzer
#            and sanitizer runtimes; clang 14 cannot build this C++23 code)
#   --tests  everything the test command needs, the fuzz compiler included
#   --bench  also the peer library the benchmarks compare against (Cairo);
#            the benchmarks build without it, leaving out the peer rows
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  nlohmann-json3-dev zlib1g-dev libpng-dev libjpeg62-turbo-dev libwebp-dev
  libfreetype-dev libicu-dev fonts-inter fonts-noto-cjk
  libgtest-dev libgmock-dev libbenchmark-dev
)
if [[ "${1:-}" == "--tests" || "${1:-}" == "--fuzz" ]]; then
  packages+=(clang-19 libclang-rt-19-dev)
fi
if [[ "${1:-}" == "--bench" ]]; then
  packages+=(libcairo2-dev)
fi
if [[ "${1:-}" == "--tests" ]]; then
  # The end-to-end tests drive the server through a real MCP client on Node.js.
  # Node ships its own npm; Debian's npm package conflicts with it, so only add
  # it when Node itself is missing.
  command -v node >/dev/null 2>&1 || packages+=(nodejs npm)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
