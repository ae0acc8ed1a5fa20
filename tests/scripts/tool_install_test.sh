#!/usr/bin/env bash
# cmake --install puts the tool, its manual page and the example board in
# place; the installed tool finds the example board by itself; the manual
# page renders without warnings and documents every command of the usage
# and the exit codes.
set -uo pipefail
build=${1:?build folder}
component=$(realpath "${2:?the component library}")
simlib=$(realpath "${3:?the virtual probe library}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; fail "cmake --install failed"; exit 1; }
for file in bin/jsc-host share/man/man1/jsc-host.1 share/linkport3/boards/example.board; do
  [ -f "$prefix/$file" ] || fail "not installed: $file"
done
[ -x "$prefix/bin/jsc-host" ] || fail "the installed tool is not executable"

out=$(cd "$work" && "$prefix/bin/jsc-host" --sim --lib "$component" --sim-lib "$simlib" chain 2>&1)
status=$?
[ "$status" = 0 ] || fail "installed --sim chain exits $status: $out"
grep -q "IDCODE 0x4BA00477" <<<"$out" || fail "installed --sim chain: not the example chain: $out"

page=$prefix/share/man/man1/jsc-host.1
if command -v groff >/dev/null; then
  warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
  [ -z "$warnings" ] || fail "the manual page warns: $warnings"
fi
text=$(groff -man -Tutf8 -P-cbou "$page" 2>/dev/null || cat "$page")
usage=$("$prefix/bin/jsc-host" --help)
commands=$(sed -n '/^commands:/,/^exit status/p' <<<"$usage" | grep -oE '^  [a-z]+' | sort -u)
[ -n "$commands" ] || fail "no commands in the usage: $usage"
for command in $commands; do
  grep -qE "^ +$command( |$)" <<<"$text" || fail "the manual page leaves out $command"
done
for section in "EXIT STATUS" "OPTIONS" "COMMANDS" "FILES"; do
  grep -q "^$section" <<<"$text" || fail "the manual page has no $section"
done
for option in --board --sim --trace --vcd --lib --sim-lib --real-d2xx --help --version; do
  grep -qE "^ +$option( |,|$)" <<<"$text" || fail "the manual page leaves out $option"
done
[ "$failures" = 0 ] && echo "install checks passed"
exit $((failures > 0))
