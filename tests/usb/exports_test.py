#!/usr/bin/python3
"""Every function libusb.h declares (the static inline helpers aside) is
exported by the virtual USB bus's library, so a client binding any of them
at load time finds it.

  exports_test.py LIBUSB_H LIBRARY
"""
import re
import subprocess
import sys


def declared(header_path):
    text = open(header_path).read()
    text = re.sub(r'/\*.*?\*/', '', text, flags=re.S)
    names = set(re.findall(r'LIBUSB_CALL\s+(libusb_\w+)\s*\(', text))
    inline = set(re.findall(r'static inline[^;{]*?(libusb_\w+)\s*\(', text))
    return names - inline


def exported(library_path):
    out = subprocess.run(['nm', '-D', '--defined-only', library_path], check=True,
                         capture_output=True, text=True).stdout
    return {line.split()[-1] for line in out.splitlines() if ' T ' in line}


def main():
    header, library = sys.argv[1], sys.argv[2]
    want = declared(header)
    # A header read wrongly would make the check pass on nothing.
    if len(want) < 80 or 'libusb_submit_transfer' not in want:
        print('FAIL: read only %d functions from %s' % (len(want), header))
        return 1
    missing = sorted(want - exported(library))
    if missing:
        print('FAIL: not exported: %s' % ' '.join(missing))
        return 1
    print('all %d functions of %s exported' % (len(want), header))
    return 0


if __name__ == '__main__':
    sys.exit(main())
