#!/usr/bin/env bash
# Builds the engine for WebAssembly: an ES module (engine.mjs) and engine.wasm.
# Usage: engine/wasm/build.sh <out-dir>
# Recompiles only the sources newer than their objects, so repeated builds
# stay quick.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
out="${1:-$root/build/wasm}"
mkdir -p "$out/obj"
export NODE_PATH=/usr/share/nodejs

# The package version is the project version in CMakeLists.txt; the quotes
# are escaped for the compile command below.
version="$(sed -n 's/^project(quillabrandt VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
[[ -n "$version" ]] || { echo "no project version in $root/CMakeLists.txt" >&2; exit 1; }

# -fwasm-exceptions: WebAssembly's own exception handling. The emulated kind
# (-fexceptions) routes every call that may unwind through a JavaScript
# trampoline; writing a plan of 2,500 units took half as long again.
# -flto: the packer's hot calls cross source files (geometry, candidates);
# some 8 % faster for about 30 s more link time.
flags=(-std=c++20 -O2 -flto -fwasm-exceptions -Wall -Wextra -Wpedantic -ffp-contract=off -fno-fast-math
       -I"$root/engine/include" -I"$root/engine/src" "-DQB_APP_VERSION=\\\"$version\\\"")
# Objects built with other flags (say, another kind of exceptions) do not
# link with these: start over when the flags change.
if [[ "$(cat "$out/obj/flags" 2>/dev/null)" != "${flags[*]}" ]]; then
  find "$out/obj" \( -name '*.o' -o -name '*.d' \) -delete
  printf '%s' "${flags[*]}" > "$out/obj/flags"
fi
# Objects mirror the sources' paths below engine/ (obj/src/packing/fast.o),
# so that two sources of one name in different folders stay apart.
mapfile -t sources < <(find "$root/engine/src" -name '*.cpp' | LC_ALL=C sort)
sources+=("$root/engine/wasm/binding.cpp")
objs=()
stale=()
for src in "${sources[@]}"; do
  name="${src#"$root/engine/"}"
  name="${name%.cpp}"
  obj="$out/obj/$name.o"
  dep="$out/obj/$name.d"
  rebuild=0
  if [[ ! -f "$obj" || "$src" -nt "$obj" ]]; then
    rebuild=1
  elif [[ -f "$dep" ]]; then
    # Any header listed in the dependency file newer than the object.
    for h in $(sed -e 's/^[^:]*://' -e 's/\\$//' "$dep"); do
      if [[ -f "$h" && "$h" -nt "$obj" ]]; then rebuild=1; break; fi
    done
  fi
  (( rebuild )) && stale+=("$src")
  objs+=("$obj")
done
# Compile the stale sources in parallel, one em++ per core.
if (( ${#stale[@]} )); then
  export out root
  printf '%s\n' "${stale[@]}" | xargs -P "$(nproc)" -I{} bash -c '
    name="{}"
    name="${name#"$root/engine/"}"
    name="${name%.cpp}"
    echo "em++ $name.cpp"
    mkdir -p "$(dirname "$out/obj/$name.o")"
    em++ '"${flags[*]}"' -MMD -MF "$out/obj/$name.d" -c "{}" -o "$out/obj/$name.o"'
fi
# Drop objects of sources that no longer exist (and of the flat layout before
# the folders).
while IFS= read -r obj; do
  name="${obj#"$out/obj/"}"
  name="${name%.o}"
  [[ -f "$root/engine/$name.cpp" ]] || rm -f "$obj" "$out/obj/$name.d"
done < <(find "$out/obj" -name '*.o')

# DYNAMIC_EXECUTION=0: the glue must not use eval/new Function, which the
# page's security policy refuses.
mkdir -p "$out/stage"
em++ -O2 -flto -fwasm-exceptions "${objs[@]}" -o "$out/stage/engine.mjs" \
  -sMODULARIZE=1 -sEXPORT_ES6=1 -sEXPORT_NAME=createEngineModule \
  -sENVIRONMENT=web,worker -sDYNAMIC_EXECUTION=0 \
  -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=33554432 -sFILESYSTEM=0 \
  -sEXPORTED_FUNCTIONS=_qb_call,_qb_call_progress,_qb_free,_malloc,_free \
  -sEXPORTED_RUNTIME_METHODS=UTF8ToString,stringToUTF8,lengthBytesUTF8 \
  -sTOTAL_STACK=1048576
# Replace the outputs only when they changed, so the interface build sees no
# change when the engine did not change.
for f in engine.mjs engine.wasm; do
  cmp -s "$out/stage/$f" "$out/$f" || cp -f "$out/stage/$f" "$out/$f"
done
