#!/usr/bin/env bash
# The USB bench's judgement, on a stand-in tool whose counts are set per
# workload: counts at their bounds pass, one transfer more fails the row it
# belongs to (with --bounds only), and a workload that wrote no counts
# fails the check. Skipped (77) where the bench skips.
# Usage: usb_bench_test.sh BENCH FAKE_TOOL WORK_DIR
set -uo pipefail
bench=${1:?the bench}
fake=${2:?the stand-in tool}
work=${3:?work folder}
rm -rf "$work"
mkdir -p "$work/bus"
: >"$work/bus/libusb-1.0.so.0"
# The bench must not pass the virtual probe's knobs on.
export LP3SIM_USB_BREAK_FRAMING=1

counts() {
  echo "bulk_out $1 out_bytes 100 bulk_in $2 in_payload 100 empty_in $3 bus_us 1000 tck_cycles 3000"
}
at_bounds() {
  FAKE_COUNTS_chain=$(counts 40 20 12) # 8 exchanges
  FAKE_COUNTS_checks=$(counts 60 60 0)
  FAKE_COUNTS_prologue=$(counts 40 50 30)
  # One OUT and one IN per capture beyond the prologue.
  FAKE_COUNTS_printed=$(counts 10040 10050 30)
  export FAKE_COUNTS_chain FAKE_COUNTS_checks FAKE_COUNTS_prologue FAKE_COUNTS_printed
}
run() {
  "$bench" --check "$@" --tool "$fake" --bus "$work/bus" --work "$work/files" >"$work/out.txt" 2>&1
  status=$?
}
fail() {
  echo "$1 (exit $status):"
  cat "$work/out.txt"
  exit 1
}
# The bench exited with $1 and printed a line matching $2, else fail with $3.
expect() {
  if [ "$status" != "$1" ] || ! grep -q "$2" "$work/out.txt"; then
    fail "$3"
  fi
}

at_bounds
run --bounds
if [ "$status" = 77 ]; then
  cat "$work/out.txt"
  exit 77
fi
[ "$status" = 0 ] || fail "counts at their bounds do not pass"

# row|workload|counts one past the bound
while IFS='|' read -r row workload line; do
  at_bounds
  export "FAKE_COUNTS_$workload=$line"
  run --bounds
  expect 1 "^over its bound: $row" "$workload with $line is not over its bound"
  [ "$(grep -c '^over its bound' "$work/out.txt")" = 1 ] || fail "another row is over too"
done <<LIST
chain, example board|chain|$(counts 40 20 11)
SVF, 10,000 checked 32-bit SDRs|checks|$(counts 61 60 0)
SVF, 10,000 checked 32-bit SDRs|checks|$(counts 60 61 0)
run, 10,000 captures printed|printed|$(counts 10041 10050 30)
run, 10,000 captures printed|printed|$(counts 10040 10051 30)
LIST

# Without --bounds a broken bound is reported, not judged.
at_bounds
FAKE_COUNTS_chain=$(counts 40 20 0)
run
expect 0 "bounds reported, not judged" "a broken bound fails the check without --bounds"

at_bounds
export FAKE_COUNTS_expect=none
run
expect 1 "^failed: run, 10,000 captures with expect: the bus wrote no counts" \
  "a workload without counts passes"
echo "the bench judges its bounds at their edges and fails a workload without counts"
