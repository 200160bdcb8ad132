#!/usr/bin/env python3
"""Writes the programmer board's firmware image that Volmar carries.

The board's loader takes its firmware in enciphered form, 12288 bytes sent in
3072 groups of 4. Volmar never looks inside the image, so this release is a
fixed byte stream: SHA-256 in counter mode over a seed that names the version.
Running the script again gives the same bytes.

    make_board_firmware.py [--check] [OUTPUT]

--check compares OUTPUT with what the script would write and exits 1 when
they differ.
"""
import hashlib
import pathlib
import sys

SIZE = 12288
VERSION = "10c"
SEED = f"volmar programmer board firmware {VERSION}".encode("ascii")


def image() -> bytes:
    out = bytearray()
    counter = 0
    while len(out) < SIZE:
        out += hashlib.sha256(SEED + counter.to_bytes(4, "big")).digest()
        counter += 1
    return bytes(out[:SIZE])


def main(argv):
    check = "--check" in argv
    args = [a for a in argv if a != "--check"]
    target = pathlib.Path(args[0]) if args else pathlib.Path(__file__).with_name("board_firmware.bin")
    data = image()
    if check:
        if not target.exists() or target.read_bytes() != data:
            print(f"{target}: differs from the generated image", file=sys.stderr)
            return 1
        return 0
    target.write_bytes(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
