#!/usr/bin/env bash
# The component through the real libftdi1 over the virtual USB bus, with no
# vendor library anywhere: the example board's chain reads as it does on
# the virtual probe's D2XX face, and `probes` lists the virtual bridge
# through libftdi. Skipped (77) in a build without the virtual USB bus or
# without libftdi1.
# Usage: libftdi_bus_e2e.sh BUILD_DIR SOURCE_DIR
set -uo pipefail
build=${1:?build folder}
source=${2:?source folder}
bus=$build/sim/usb
board=$source/boards/example.board
if [ ! -e "$bus/libusb-1.0.so.0" ]; then
  echo "no virtual USB bus in this build"
  exit 77
fi
if ! /sbin/ldconfig -p | grep -q 'libftdi1\.so\.2'; then
  echo "libftdi1.so.2 is not installed"
  exit 77
fi
expected=$("$build/jsc-host" --sim --board "$board" chain) || {
  echo "the chain on the virtual probe's D2XX face failed"
  exit 1
}
over_bus() {
  env LP3_USB_BACKEND=libftdi LP3SIM_BOARD="$board" LD_LIBRARY_PATH="$bus" \
    "$build/jsc-host" --board "$board" "$@"
}
got=$(over_bus chain 2>&1)
if [ "$got" != "$expected" ]; then
  echo "through libftdi1 over the virtual USB bus the chain reads:"
  echo "$got"
  echo "where the D2XX face reads:"
  echo "$expected"
  exit 1
fi
# Open, connect, detection and disconnect wait for eight answers: the
# open's synchronisation, five readings of the bring-up, the detection's
# three captures together and the shutdown. An IN transfer that carries
# answer bytes is one of them; empty ones are not.
counts=$(mktemp)
LP3USB_COUNTS_FILE=$counts over_bus chain >/dev/null 2>&1
read -r _ _ _ _ _ bulk_in _ _ _ empty_in _ _ < <(tail -n 1 "$counts")
rm -f "$counts"
answers=$((bulk_in - empty_in))
if [ "$answers" -gt 8 ]; then
  echo "the chain over the virtual USB bus waited for $answers answers (at most 8)"
  exit 1
fi
probes=$(over_bus probes 2>&1)
if ! grep -q '^libftdi 0403:6010 channel A serial "FT000001A"' <<<"$probes" ||
  ! grep -q "^the board's probe: libftdi 0403:6010 channel A" <<<"$probes"; then
  echo "probes does not list the virtual bridge through libftdi:"
  echo "$probes"
  exit 1
fi
echo "the chain and the listing through libftdi1 over the virtual USB bus match"
