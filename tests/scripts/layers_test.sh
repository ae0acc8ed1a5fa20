#!/usr/bin/env bash
# The component's layers only look down: a file of a layer includes headers
# of its own layer and of the layers below it, never of a layer above, and
# never of the virtual probe, the tools or the tests. The order, lowest
# first (include/ is below them all and is reached as "linkport3.h"), save
# that protocol/ includes nothing of the project but itself:
#   protocol core config transport queue engine boundary
# Usage: layers_test.sh SOURCE_ROOT
# Before it looks at the tree it makes sure that it catches a planted upward
# include, so that a checker that cannot fail does not pass unseen.
set -uo pipefail
root=${1:?path to the source tree}
layers=(protocol core config transport queue engine boundary)

rank_of() {
  local i
  for i in "${!layers[@]}"; do
    if [ "${layers[$i]}" = "$1" ]; then
      echo "$i"
      return
    fi
  done
  echo -1
}

# Prints every include that looks up or out of the component; answers 1
# when there is one.
check_tree() {
  local tree=$1 bad=0 layer own file line target dir rank
  for layer in "${layers[@]}"; do
    [ -d "$tree/$layer" ] || continue
    own=$(rank_of "$layer")
    while IFS= read -r file; do
      while IFS= read -r line; do
        target=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]*)".*/\1/' <<<"$line")
        if [ "$layer" = protocol ] && [[ $target != protocol/* ]]; then
          echo "${file#"$tree"/}: includes $target; the published facts need only the standard library"
          bad=1
          continue
        fi
        case $target in
          */*) dir=${target%%/*} ;;
          *) continue ;;  # the public header and headers beside the file
        esac
        rank=$(rank_of "$dir")
        if [ "$rank" -lt 0 ]; then
          echo "${file#"$tree"/}: includes $target, outside the component's layers"
          bad=1
        elif [ "$rank" -gt "$own" ]; then
          echo "${file#"$tree"/}: includes $target, a header of the layer above ($dir over $layer)"
          bad=1
        fi
      done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file")
    done < <(find "$tree/$layer" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' \) | sort)
  done
  return $bad
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/core" "$work/engine"
printf '#include "core/handle.h"\n#include <cstdint>\n' >"$work/engine/ok.cpp"
printf '#include "linkport3.h"\n #include "engine/scan.h"\n' >"$work/core/planted.h"
if check_tree "$work" >/dev/null; then
  echo "the check let a planted upward include pass" >&2
  exit 1
fi
rm "$work/core/planted.h"
mkdir -p "$work/protocol"
printf '#include "linkport3.h"\n' >"$work/protocol/planted.h"
if check_tree "$work" >/dev/null; then
  echo "the check let a published fact include a project header" >&2
  exit 1
fi
rm "$work/protocol/planted.h"
if ! check_tree "$work" >/dev/null; then
  echo "the check refused a downward include" >&2
  exit 1
fi

if ! check_tree "$root"; then
  echo "layers look up: move the code to the layer that owns it" >&2
  exit 1
fi
echo "every layer looks only down"
