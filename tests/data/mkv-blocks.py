#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Rewrites a Matroska file as other writers make it:
#   unknown-clusters  every cluster's size field says "unknown", as live
#                     capture writes clusters it cannot go back to
#   laced             the first block of track 1 is flagged as laced
#   block-groups      every SimpleBlock becomes a Block in a BlockGroup; the
#                     file moves, so it must have clusters and a segment of
#                     unknown size and nothing that points into it (Cues)
#   block-durations   as block-groups, each group's Block followed by a
#                     BlockDuration of one PAL frame (40 ms), as other
#                     writers put children after the Block
# Otherwise sizes keep their field widths, so nothing moves.
import sys

SEGMENT, CLUSTER, SIMPLE_BLOCK = 0x18538067, 0x1F43B675, 0xA3
BLOCK_GROUP, BLOCK = 0xA0, 0xA1
BLOCK_DURATION = bytes([0x9B, 0x81, 40])


def size_field(size):
    return bytes([0x08]) + size.to_bytes(4, "big")  # a 5-byte EBML size


def element(data, at):
    width = 1
    while not data[at] & (0x80 >> (width - 1)):
        width += 1
    ident = int.from_bytes(data[at:at + width], "big")
    first = data[at + width]
    size_width = 1
    while not first & (0x80 >> (size_width - 1)):
        size_width += 1
    size = first & (0xFF >> size_width)
    for k in range(1, size_width):
        size = (size << 8) | data[at + width + k]
    return ident, at + width, size_width, at + width + size_width, size


def main():
    mode, source, target = sys.argv[1:4]
    data = bytearray(open(source, "rb").read())
    at = 0
    laced = False
    out = bytearray()
    while at < len(data):
        ident, size_at, size_width, payload, size = element(data, at)
        if ident in (SEGMENT, CLUSTER):
            if ident == CLUSTER and mode == "unknown-clusters":
                data[size_at] = 0xFF >> (size_width - 1)
                data[size_at + 1:size_at + size_width] = b"\xff" * (size_width - 1)
            out += data[at:payload]
            at = payload
            continue
        if ident == SIMPLE_BLOCK and mode in ("block-groups", "block-durations"):
            block = bytes([BLOCK]) + size_field(size) + data[payload:payload + size]
            if mode == "block-durations":
                block += BLOCK_DURATION
            out += bytes([BLOCK_GROUP]) + size_field(len(block)) + block
            at = payload + size
            continue
        if ident == SIMPLE_BLOCK and mode == "laced" and not laced and data[payload] == 0x81:
            data[payload + 3] |= 0x02
            laced = True
        out += data[at:payload + size]
        at = payload + size
    open(target, "wb").write(bytes(out if mode in ("block-groups", "block-durations") else data))


main()
