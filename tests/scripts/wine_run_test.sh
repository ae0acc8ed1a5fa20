#!/usr/bin/env bash
# The wine runner mends a dropped start and a hang after a passing report,
# and passes every other outcome through unchanged. A stand-in for wine plays
# each case: it answers the Nth start with the Nth line of its script.
set -uo pipefail
runner=${1:?path to scripts/wine-run}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/wine" <<'FAKE'
#!/usr/bin/env bash
n=$(($(cat "$FAKE_DIR/starts" 2>/dev/null || echo 0) + 1))
echo "$n" >"$FAKE_DIR/starts"
IFS='|' read -r status text < <(sed -n "${n}p" "$FAKE_DIR/plan")
[ -n "$text" ] && printf '%b' "$text"
exit "${status:-0}"
FAKE
chmod +x "$work/wine"

failures=0
# name, the status, starts and output expected, then one 'status|output'
# per start (the output with \n escapes).
check() {
  local name=$1 want_status=$2 want_starts=$3 want_text=$4
  shift 4
  rm -f "$work/starts"
  printf '%s\n' "$@" >"$work/plan"
  local got
  got=$(FAKE_DIR="$work" LP3_WINE="$work/wine" "$runner" prog.exe 2>/dev/null)
  local status=$?
  local starts
  starts=$(cat "$work/starts")
  if [ "$status" != "$want_status" ] || [ "$starts" != "$want_starts" ] ||
    ! grep -qF -- "$want_text" <<<"$got"; then
    echo "FAIL $name: status $status starts $starts output '$got'"
    failures=$((failures + 1))
  else
    echo "ok $name"
  fi
}

passed='[==========] 3 tests ran.\n[  PASSED  ] 3 tests.\n'
check "a silent failed start is tried again" 0 2 ran '53|' '0|ran'
check "a start that printed is not tried again" 53 1 "failed to open" '53|wine: failed to open' '0|ran'
check "a start that never comes gives up" 53 3 "" '53|' '53|' '53|' '0|ran'
check "a hang after a passing report passes" 0 1 PASSED "124|$passed"
check "a hang after a failing report fails" 124 1 FAILED "124|[  FAILED  ] A.B\n$passed"
check "a hang without a report fails" 124 1 RUN '124|[ RUN      ] A.B\n'
check "a failing program fails" 1 1 FAILED '1|[  FAILED  ] 1 test\n'
check "a passing program passes" 0 1 hello '0|hello\n'
[ "$failures" -eq 0 ]
