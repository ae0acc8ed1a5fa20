#!/usr/bin/env bash
# cmake --install into a fresh prefix; then the example host builds against
# it through pkg-config alone and reads the identity record, a CMake project
# finds the package, and the installed tool runs from its link on PATH.
#   install_example_test.sh BUILD_DIR SOURCE_DIR WORK_DIR C_COMPILER
set -euo pipefail
build=$1 source=$2 work=$3 cc=$4
rm -rf "$work"
mkdir -p "$work"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "FAIL: $*" >&2; exit 1; }
for f in include/linkport3.h lib/linkport3.so lib/pkgconfig/linkport3.pc \
         lib/cmake/linkport3/linkport3Config.cmake share/linkport3/boards/example.board \
         share/doc/linkport3/LICENSE share/doc/linkport3/CHANGELOG.md; do
  [ -e "$prefix/$f" ] || fail "$f not installed"
done

# The example host, built with nothing but what pkg-config says.
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
flags=$(pkg-config --cflags --libs linkport3) || fail "pkg-config does not know linkport3"
# shellcheck disable=SC2086
"$cc" -std=c99 -Wall -Wextra -Werror "$source/examples/identity.c" $flags -o "$work/identity" ||
  fail "the example host does not build with: $flags"
out=$(LD_LIBRARY_PATH=$prefix/lib "$work/identity") || fail "the example host failed: $out"
grep -qx "product: linkport3" <<<"$out" || fail "no product name in: $out"
grep -qx "file version: 35.35.0.0" <<<"$out" || fail "no file version in: $out"
grep -qx "product version: 20.1.0.3357" <<<"$out" || fail "no product version in: $out"
# The package's version is the project's.
[ "$(pkg-config --modversion linkport3)" = "$(sed -n 's/^## \[\([0-9.]*\)\].*/\1/p' "$source/CHANGELOG.md" | head -1)" ] ||
  fail "pkg-config's version is not the changelog's latest release"

# A CMake host: find_package and the imported target.
mkdir -p "$work/cmake_host"
cat >"$work/cmake_host/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.16)
project(host C)
find_package(linkport3 REQUIRED)
add_executable(identity "$source/examples/identity.c")
target_link_libraries(identity PRIVATE linkport3::linkport3)
CMAKE
cmake -S "$work/cmake_host" -B "$work/cmake_host/build" -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_PREFIX_PATH="$prefix" >"$work/cmake_host.log" 2>&1 || { cat "$work/cmake_host.log"; fail "find_package(linkport3)"; }
cmake --build "$work/cmake_host/build" >>"$work/cmake_host.log" 2>&1 || { cat "$work/cmake_host.log"; fail "the CMake host does not build"; }
"$work/cmake_host/build/identity" | grep -qx "product: linkport3" || fail "the CMake host does not read the record"

# The tool on PATH finds the component and the virtual probe it was installed with.
if [ -e "$prefix/lib/linkport3/jsc-host" ]; then
  [ -L "$prefix/bin/jsc-host" ] || fail "bin/jsc-host is not a link"
  "$prefix/bin/jsc-host" --sim --board "$prefix/share/linkport3/boards/example.board" chain \
    >"$work/chain.txt" 2>&1 || { cat "$work/chain.txt"; fail "the installed tool does not run the example chain"; }
fi
echo ok
