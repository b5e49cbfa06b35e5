#!/usr/bin/env bash
# Fails when a folder includes a header of a layer above it. Layers from the
# top: app, compose, input, core, msgbase, platform; tools use the library
# only through its public header msgbase/msgbase.h (and the generated
# quillox_version.h, which any folder may include).
set -u
root=${1:-$(dirname "$0")/..}
cd "$root" || exit 2

# folder: the folders its includes may name
declare -A allowed=(
  [platform]="platform"
  [msgbase]="msgbase platform"
  [core]="core msgbase platform"
  [input]="input core msgbase platform"
  [compose]="compose input core msgbase platform"
  [app]="app compose input core msgbase platform"
)

bad=0
for folder in "${!allowed[@]}"; do
  while IFS= read -r line; do
    file=${line%%:*}
    target=$(sed -n 's/^#include "\([^/"]*\)\/.*/\1/p' <<<"${line#*:}")
    [ -z "$target" ] && continue
    if [[ " ${allowed[$folder]} " != *" $target "* ]]; then
      echo "$file includes $target/, a layer above $folder/: ${line#*:}"
      bad=1
    fi
  done < <(grep -H '^#include "' "$folder"/*.h "$folder"/*.cpp 2>/dev/null)
done

while IFS= read -r line; do
  header=$(sed -n 's/^#include "\(.*\)"/\1/p' <<<"${line#*:}")
  if [ "$header" != "msgbase/msgbase.h" ] && [ "$header" != "quillox_version.h" ]; then
    echo "${line%%:*} includes $header; tools use only msgbase/msgbase.h"
    bad=1
  fi
done < <(grep -H '^#include "' tools/*.cpp tools/*.h 2>/dev/null)

if [ $bad -eq 0 ]; then echo "layers: every include points down"; fi
exit $bad
