#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Rewrites the sample tables of a QuickTime file as other writers make them:
#   co64   every chunk offset table (stco) becomes a 64-bit one (co64)
#   sizes  the video track's fixed sample size (stsz) becomes a table of one size a frame
#   large  the media data box takes a 64-bit size over the 'wide' box before
#          it, as writers do past 4 GB (nothing moves)
# The movie box grows; when it lies before the media data, every chunk
# offset moves by as much.
import struct
import sys

CONTAINERS = {b"moov", b"trak", b"mdia", b"minf", b"stbl", b"edts", b"dinf"}


def parse(data, start, end):
    boxes = []
    while start + 8 <= end:
        size, kind = struct.unpack(">I4s", data[start:start + 8])
        header = 8
        if size == 1:
            size = struct.unpack(">Q", data[start + 8:start + 16])[0]
            header = 16
        elif size == 0:
            size = end - start
        payload = data[start + header:start + size]
        children = parse(data, start + header, start + size) if kind in CONTAINERS else None
        boxes.append([kind, payload, children])
        start += size
    return boxes


def serialise(boxes):
    out = b""
    for kind, payload, children in boxes:
        body = serialise(children) if children is not None else payload
        out += struct.pack(">I4s", 8 + len(body), kind) + body
    return out


def rewrite(boxes, mode, shift):
    for box in boxes:
        kind, payload, children = box
        if children is not None:
            rewrite(children, mode, shift)
        elif kind in (b"stco", b"co64"):
            count = struct.unpack(">I", payload[4:8])[0]
            wide = kind == b"co64"
            offsets = struct.unpack(">%d%s" % (count, "Q" if wide else "I"), payload[8:8 + count * (8 if wide else 4)])
            offsets = [o + shift for o in offsets]
            if mode == "co64":
                box[0] = b"co64"
                box[1] = payload[:8] + struct.pack(">%dQ" % count, *offsets)
            else:
                box[1] = payload[:8] + struct.pack(">%d%s" % (count, "Q" if wide else "I"), *offsets)
        elif kind == b"stsz" and mode == "sizes":
            size, count = struct.unpack(">II", payload[4:12])
            if size > 1000:  # the video track's: its samples are frames
                box[1] = payload[:4] + struct.pack(">II", 0, count) + struct.pack(">I", size) * count


def large_media_data(data):
    at = data.index(b"wide") - 4
    size = struct.unpack(">I", data[at + 8:at + 12])[0]
    assert data[at + 12:at + 16] == b"mdat"
    return data[:at] + struct.pack(">I4sQ", 1, b"mdat", size + 8) + data[at + 16:]


def main():
    mode, source, target = sys.argv[1:4]
    data = open(source, "rb").read()
    if mode == "large":
        open(target, "wb").write(large_media_data(data))
        return
    top = parse(data, 0, len(data))
    kinds = [b[0] for b in top]
    moov = top[kinds.index(b"moov")]
    before = len(serialise([moov]))
    rewrite([moov], mode, 0)
    growth = len(serialise([moov])) - before
    if kinds.index(b"moov") < kinds.index(b"mdat"):
        moov[:] = parse(data, 0, len(data))[kinds.index(b"moov")]
        rewrite([moov], mode, growth)
    open(target, "wb").write(serialise(top))


main()
