#!/usr/bin/env bash
# Fuzzes one target (or `all`) for the given seconds each:
#   scripts/fuzz.sh <target|all> <seconds>
# Builds the `fuzz` flavour first. Each run starts from the kept seeds in
# fuzz/corpus/<target>/ and the inputs earlier runs found (build/fuzz/corpus/,
# where new ones go; the kept seeds are never written). A finding stops the
# run and is saved as build/fuzz/findings/<target>/<kind>-<hash>; libFuzzer's
# log is build/fuzz/logs/<target>.log.
# TESSARYN_FUZZ_PARALLEL runs that many targets at once (default 1).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
targets=(command_json canvas_file image_data project_file tool_args protocol command_list deflate pixel_paths)
if (($# != 2)) || ! [[ "$2" =~ ^[0-9]+$ ]]; then
  echo "usage: scripts/fuzz.sh <$(IFS='|'; echo "${targets[*]}")|all> <seconds>" >&2
  exit 2
fi
if [[ "$1" == all ]]; then
  selected=("${targets[@]}")
elif [[ " ${targets[*]} " == *" $1 "* ]]; then
  selected=("$1")
else
  echo "fuzz.sh: unknown target '$1'" >&2
  exit 2
fi
seconds=$2
"$root/scripts/deps.sh" --fuzz
build=$("$root/scripts/build.sh" fuzz)

fuzz_one() {
  local target=$1
  local found="$build/corpus/$target" findings="$build/findings/$target" log="$build/logs/$target.log"
  mkdir -p "$found" "$findings" "$build/logs"
  # Every target but the image decoder, the deflate round trip and the pixel paths reads JSON: its keys
  # and tags help.
  local dict=()
  [[ "$target" == image_data || "$target" == deflate || "$target" == pixel_paths ]] ||
    dict=(-dict="$root/fuzz/json.dict")
  # -timeout: seconds one input may take; -rss_limit_mb: memory of the whole
  # process. Both count as findings.
  if "$build/fuzz/tessaryn-fuzz-$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 "${dict[@]}" -artifact_prefix="$findings/" "$found" "$root/fuzz/corpus/$target" >"$log" 2>&1; then
    echo "$target: $(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | grep -o '[0-9]*$') executions, no finding"
  else
    echo "$target: FINDING (log: $log)"
    grep -E '^(==[0-9]+==ERROR|SUMMARY|artifact_prefix|Test unit written|.*invariant failed)' "$log" | head -8
    return 1
  fi
}

status=0
parallel=${TESSARYN_FUZZ_PARALLEL:-1}
running=0
for target in "${selected[@]}"; do
  if ((running >= parallel)); then
    wait -n || status=1
    running=$((running - 1))
  fi
  fuzz_one "$target" &
  running=$((running + 1))
done
while ((running > 0)); do
  wait -n || status=1
  running=$((running - 1))
done
exit $status
