#!/usr/bin/env bash
# The layer checker on small fixture trees: a clean tree passes, and each kind
# of violation it is there to catch makes it fail with a line naming the file.
set -u
checker=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0

# tree NAME FILE=CONTENT...: a fixture tree under the scratch directory.
tree() {
  local dir="$scratch/$1"; shift
  mkdir -p "$dir/src"
  for entry in "$@"; do
    local file=${entry%%=*} content=${entry#*=}
    mkdir -p "$dir/src/$(dirname "$file")"
    printf '%b\n' "$content" > "$dir/src/$file"
  done
  echo "$dir"
}

expect() {  # expect WANT(0|1) TREE PATTERN
  local want=$1 dir=$2 pattern=$3 out rc
  out=$("$checker" "$dir" 2>&1); rc=$?
  if [ "$want" -eq 0 ] && [ $rc -ne 0 ]; then
    echo "FAIL: $(basename "$dir") should pass, got: $out"; failed=1
  elif [ "$want" -ne 0 ] && { [ $rc -eq 0 ] || ! grep -q -- "$pattern" <<<"$out"; }; then
    echo "FAIL: $(basename "$dir") should fail naming '$pattern', got ($rc): $out"; failed=1
  fi
}

expect 0 "$(tree clean \
  'engine/scan.cc=#include "engine/scan.h"\n#include "config/reader.h"\n#include "base/ascii.h"' \
  'frame/run.cc=#include "areas/fido_area.h"\n#include "nodelist/lookup.h"' \
  'areas/fido_area.cc=#include "engine/area.h"')" ""
expect 1 "$(tree config_to_engine \
  'config/reader.cc=#include "config/reader.h"\n#include "engine/program.h"')" "src/config/reader.cc"
expect 1 "$(tree base_to_frame 'base/ascii.cc=  #  include "frame/run.h"')" "src/base/ascii.cc"
expect 1 "$(tree siblings 'areas/outbound.cc=#include "nodelist/lookup.h"')" "src/areas/outbound.cc"
expect 1 "$(tree unknown_layer 'extra/thing.cc=#include "base/ascii.h"')" "src/extra"
expect 1 "$(tree posix_above 'engine/scan.cc=#include <unistd.h>')" "src/engine/scan.cc"

[ $failed -eq 0 ] && echo "check_layers fixtures: ok"
exit $failed
