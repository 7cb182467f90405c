#!/usr/bin/env python3
"""fake-sign.py MODE IN OUT

A stand-in for a signing tool, for the tests of `mksetup build --sign-command`: in
mode "good" it does to IN what osslsigncode does (zeros to a multiple of 8, a
certificate table appended and named by the security entry, the checksum rewritten
for the whole file) and writes OUT; the other modes misbehave one way each.
"""
import struct
import sys


def checksum(data, field):
    total = 0
    padded = data + b"\0" * (len(data) % 2)
    for i, (word,) in enumerate(struct.iter_unpack("<H", padded)):
        if 2 * i in (field, field + 2):  # the field itself is left out
            continue
        total += word
        total = (total & 0xFFFF) + (total >> 16)
    return (total + len(data)) & 0xFFFFFFFF


def sign(data, table_bytes=1024):
    data = bytearray(data)
    while len(data) % 8:
        data.append(0)
    start = len(data)
    table = struct.pack("<IHH", table_bytes, 0x0200, 2) + bytes((i * 7) & 0xFF for i in range(table_bytes - 8))
    data += table
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    struct.pack_into("<II", data, pe + 24 + 96 + 4 * 8, start, table_bytes)
    field = pe + 24 + 64
    struct.pack_into("<I", data, field, checksum(bytes(data), field))
    return bytes(data)


def main(mode, source, target):
    data = open(source, "rb").read()
    if mode == "fail":  # a signed copy written, and still a failure
        open(target, "wb").write(sign(data))
        return 3
    if mode == "nooutput":
        return 0
    if mode == "unsigned":
        out = data
    elif mode == "changed":  # a byte of the program image other than the two fields
        changed = bytearray(data)
        changed[0x200] ^= 1
        out = sign(bytes(changed))
    elif mode == "extra":  # bytes after the signature
        out = sign(data) + b"x"
    elif mode == "nottable":  # a table that is no Authenticode signature
        out = bytearray(sign(data))
        pe = struct.unpack_from("<I", out, 0x3C)[0]
        start = struct.unpack_from("<I", out, pe + 24 + 96 + 32)[0]
        struct.pack_into("<H", out, start + 4, 0x0100)
        field = pe + 24 + 64
        struct.pack_into("<I", out, field, checksum(bytes(out), field))
        out = bytes(out)
    else:
        out = sign(data)
    open(target, "wb").write(out)
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
