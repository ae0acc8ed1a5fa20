#!/usr/bin/env bash
# A stand-in for jsc-host on the virtual USB bus, for the bench's own test:
# it prints what the real tool prints when a workload passes and appends
# the bus's counts line, taken from FAKE_COUNTS_<workload> (the workload
# named by the last argument's file name; FAKE_COUNTS_<workload>=none
# writes no line). It fails when the bench did not set up the bus as the
# tool needs it.
# Usage: fake_jsc_host.sh --board BOARD COMMAND ... [FILE]
set -uo pipefail
board=$2
last=${!#}
workload=$(basename "$last")
workload=${workload%.*}
if [ "${LP3_USB_BACKEND:-}" != libftdi ] || [ "${LP3SIM_BOARD:-}" != "$board" ] ||
  [ ! -e "${LD_LIBRARY_PATH:-}/libusb-1.0.so.0" ] || [ -n "${LP3SIM_USB_BREAK_FRAMING:-}" ]; then
  echo "fake jsc-host: the environment is not the bus's" >&2
  exit 1
fi
case $workload in
  chain) echo "scan chain: 3 devices, instruction registers 17 bits in all" ;;
  program_verify) echo "svf: 8 of 8 commands, 1 TDO check, 0 mismatches" ;;
  checks) echo "svf: 10002 of 10002 commands, 10000 TDO checks, 0 mismatches" ;;
  expect) echo "run: 10002 commands, 10000 expectations met" ;;
  prologue) echo "run: 2 commands, 0 expectations met" ;;
  printed)
    yes "dr captured 32 bits: 0362D093" | head -n 10000
    echo "run: 10002 commands, 0 expectations met"
    ;;
  *)
    echo "fake jsc-host: no workload $workload" >&2
    exit 2
    ;;
esac
var=FAKE_COUNTS_$workload
counts=${!var:-"bulk_out 1 out_bytes 1 bulk_in 1 in_payload 1 empty_in 0 bus_us 1 tck_cycles 1"}
if [ "$counts" != none ]; then
  echo "$counts" >>"$LP3USB_COUNTS_FILE"
fi
