#!/usr/bin/env bash
# Runs every fuzz target of a QUILLOX_FUZZ build for a bounded time over its
# corpus in tests/fuzz/corpus/<target>. New inputs go to a scratch directory,
# so the corpus in the repository changes only by hand.
#   tests/fuzz/run_fuzzers.sh BUILD_DIR [SECONDS_PER_TARGET]
set -euo pipefail
build=$1
seconds=${2:-10}
here=$(cd "$(dirname "$0")" && pwd)
artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
while read -r target; do
  mkdir -p "$work/$target"
  echo "fuzzing $target for ${seconds}s"
  if ! (cd "$work" && "$build/tests/fuzz/$target" -max_total_time="$seconds" -max_len=8192 \
          -timeout=10 -rss_limit_mb=1024 -print_final_stats=0 -artifact_prefix="$artifacts/$target-" \
          "$work/$target" "$here/corpus/$target" </dev/null >"$work/$target.log" 2>&1); then
    echo "$target found a failure; the input is kept in $artifacts:"
    tail -40 "$work/$target.log"
    status=1
  fi
done <"$here/targets.txt"
exit $status
