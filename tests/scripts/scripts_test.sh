#!/usr/bin/env bash
# The helper scripts as a user runs them: scripts/chain shows a failed
# build's output and keeps the caller's folder for the tool's paths;
# scripts/install-deps installs through sudo when not root, says what it
# needs when it cannot, and leaves the fuzzing compiler to --fuzz. Stand-ins
# for cmake, the tool, id, sudo and apt-get play the system.
set -uo pipefail
# The stand-in repository's own build folder, whatever the caller builds in.
unset LP3_BUILD_DIR
scripts=${1:?path to the scripts folder}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# --- scripts/chain in a stand-in repository ---
repo=$work/repo
mkdir -p "$repo/scripts" "$repo/boards" "$repo/build" "$work/bin" "$work/caller"
cp "$scripts/chain" "$repo/scripts/chain"
printf '#!/usr/bin/env bash\nexit 0\n' >"$repo/scripts/install-deps"
cat >"$repo/build/jsc-host" <<'FAKE'
#!/usr/bin/env bash
echo "cwd=$PWD"
echo "args=$*"
FAKE
cat >"$work/bin/cmake" <<'FAKE'
#!/usr/bin/env bash
echo "cmake $*"
if [ "$1" = --build ] && [ -n "${CMAKE_FAILS:-}" ]; then
  echo "tools/cli.cpp:1:1: error: a compile error"
  exit 1
fi
FAKE
chmod +x "$repo/scripts/chain" "$repo/scripts/install-deps" "$repo/build/jsc-host" "$work/bin/cmake"

out=$(cd "$work/caller" && PATH="$work/bin:$PATH" CMAKE_FAILS=1 "$repo/scripts/chain" 2>&1)
status=$?
[ "$status" = 1 ] || fail "chain: a failed build exits $status, not 1"
grep -q "error: a compile error" <<<"$out" || fail "chain: the build's output is not shown: $out"

out=$(cd "$work/caller" && PATH="$work/bin:$PATH" "$repo/scripts/chain" --trace x.txt 2>&1)
status=$?
[ "$status" = 0 ] || fail "chain: a good build exits $status: $out"
grep -qx "cwd=$work/caller" <<<"$out" || fail "chain: the tool runs outside the caller's folder: $out"
grep -qx "args=--sim --board $repo/boards/example.board --trace x.txt chain" <<<"$out" ||
  fail "chain: the tool's words: $out"
grep -q "cmake" <<<"$out" && fail "chain: a good build is not quiet: $out"

# --- scripts/install-deps with nothing installed under an empty root ---
stubs=$work/stubs
mkdir -p "$stubs" "$work/empty-root"
cat >"$stubs/id" <<'FAKE'
#!/bin/bash
echo "$FAKE_UID"
FAKE
cat >"$stubs/apt-get" <<'FAKE'
#!/bin/bash
echo "apt-get $*" >>"$FAKE_LOG"
FAKE
cat >"$stubs/sudo" <<'FAKE'
#!/bin/bash
echo "sudo" >>"$FAKE_LOG"
while [ "${1#*=}" != "$1" ]; do export "$1"; shift; done
exec "$@"
FAKE
chmod +x "$stubs"/*
nosudo=$work/nosudo
mkdir -p "$nosudo"
cp "$stubs/id" "$stubs/apt-get" "$nosudo/"

# uid, PATH, arguments; the log of calls in $work/log, the output in $out.
deps() {
  local uid=$1 path=$2
  shift 2
  rm -f "$work/log"
  touch "$work/log"
  out=$(FAKE_UID=$uid FAKE_LOG="$work/log" LP3_DEPS_SYSROOT="$work/empty-root" PATH="$path" \
    /bin/bash "$scripts/install-deps" "$@" 2>&1)
}

deps 1000 "$stubs"
status=$?
[ "$status" = 0 ] || fail "install-deps with sudo exits $status: $out"
grep -qx "sudo" "$work/log" || fail "install-deps: not root, sudo is not used: $(cat "$work/log")"
grep -q "^apt-get install -y -qq .*libgtest-dev" "$work/log" ||
  fail "install-deps: the missing packages are not installed: $(cat "$work/log")"
grep -q "clang" "$work/log" && fail "install-deps: without --fuzz it installs clang: $(cat "$work/log")"

deps 1000 "$stubs" --fuzz
grep -q "^apt-get install .*libclang-rt-14-dev" "$work/log" ||
  fail "install-deps --fuzz: no fuzzer runtime: $(cat "$work/log")"

deps 0 "$nosudo"
status=$?
[ "$status" = 0 ] || fail "install-deps as root exits $status: $out"
grep -q "^apt-get install" "$work/log" || fail "install-deps as root: no apt-get: $(cat "$work/log")"

deps 1000 "$nosudo"
status=$?
[ "$status" = 1 ] || fail "install-deps: not root and no sudo exits $status, not 1"
[ -s "$work/log" ] && fail "install-deps: not root and no sudo still runs: $(cat "$work/log")"
grep -q "libgtest-dev" <<<"$out" || fail "install-deps: the message names no package: $out"
grep -q "root" <<<"$out" && grep -q "sudo" <<<"$out" ||
  fail "install-deps: the message does not say what it needs: $out"

deps 1000 "$stubs" --bogus
[ $? = 2 ] || fail "install-deps: an unknown argument is not refused"

[ "$failures" = 0 ] && echo "all script checks passed"
exit $((failures > 0))
