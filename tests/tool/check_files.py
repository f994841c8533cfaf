"""Small SGI files for tests/tool/check_test.sh, each crafted to have one
finding of `sgitool check`, written into the current folder as CODE.sgi
(some codes have more than one, as CODE-WHAT.sgi), and a few files that
give no finding at all, ok-*.sgi. Standard library only.

  check_files.py          writes them all
"""
import os
import struct

# A row of width 4 as a careful writer stores it: a run of four 07 and the
# terminating zero.
GOOD = b"\x04\x07\x00"
# The same row of two-byte samples (0x0707, 07 at 8 bits): each element a
# big-endian 16-bit value.
WIDE = b"\x00\x04\x07\x07\x00\x00"


def header(storage=1, bpc=1, dim=3, w=4, h=2, z=1, lo=0, hi=255, name=b"", cmap=0):
    b = bytearray(512)
    struct.pack_into(">HBBHHHHII", b, 0, 474, storage, bpc, dim, w, h, z, lo, hi)
    b[24:24 + len(name)] = name
    struct.pack_into(">I", b, 104, cmap)
    return b


def verbatim(w=4, h=2, z=1, bpc=1, value=7, **fields):
    return bytes(header(0, bpc, w=w, h=h, z=z, **fields)) + bytes([value]) * (w * h * z * bpc)


def tables(w, h, z, entries, payload, **fields):
    """A run-length file with its tables given as (start, length) pairs in
    index order, then `payload` right after them."""
    b = header(1, w=w, h=h, z=z, **fields)
    b += b"".join(struct.pack(">I", s) for s, _ in entries)
    b += b"".join(struct.pack(">I", n) for _, n in entries)
    return bytes(b) + payload


def rle(rows, w=4, h=2, z=1, **fields):
    """A run-length file whose rows (index order) follow the tables in that
    order."""
    at = 512 + 8 * len(rows)
    entries = []
    for row in rows:
        entries.append((at, len(row)))
        at += len(row)
    return tables(w, h, z, entries, b"".join(rows), **fields)


def files():
    end = 512 + 16  # where the rows of a one-channel, two-row file start
    yield "ok-rle", rle([GOOD, GOOD])
    yield "ok-verbatim", verbatim()
    yield "ok-rgb", rle([GOOD] * 6, z=3)
    yield "not-sgi", b"\x89PNG\r\n\x1a\n" + bytes(600)
    yield "header-cut", rle([GOOD, GOOD])[:100]
    yield "bad-storage", bytes(header(storage=2))
    yield "bad-bpc", verbatim(bpc=3)
    yield "bad-dimension", verbatim(dim=0)
    yield "bad-colormap", verbatim(cmap=4)
    yield "zero-size", verbatim(w=0)
    # No rows, so no tables; and rows of no samples, each a lone zero.
    yield "zero-size-height", rle([], h=0)
    yield "zero-size-rle", rle([b"\x00", b"\x00"], w=0)
    yield "plane-cut", verbatim()[:-3]
    yield "table-cut", rle([GOOD, GOOD])[:512 + 10]
    # Tables that claim 16 GiB (32767 rows of 65535 channels) on a file of
    # 600 bytes, and a table entry that claims a row of 4 GiB.
    yield "table-cut-huge", bytes(header(w=32767, h=32767, z=65535)) + bytes(88)
    yield "row-outside-huge", tables(4, 2, 1, [(end, 3), (end + 3, 0xFFFFFFFF)], GOOD)
    yield "row-outside", tables(4, 2, 1, [(10, 3), (end, 3)], GOOD)
    yield "row-outside-end", tables(4, 2, 1, [(end, 3), (5000, 3)], GOOD)
    # Cut inside its last row: 02 07 02 07 00 with its last three bytes gone.
    yield "row-outside-cut", rle([GOOD, b"\x02\x07\x02\x07\x00"])[:-3]
    yield "packet-cut", rle([GOOD, b"\x83\x01\x02"])
    yield "row-short", rle([GOOD, b"\x03\x07\x00"])
    yield "row-long", rle([GOOD, b"\x05\x07\x00"])
    # Four 07 and two runs past the width: ImageMagick takes the first
    # four, the other readers refuse the row.
    yield "row-long-runs", rle([GOOD, b"\x04\x07\x02\x09\x00"])
    # Nine literals of nothing make the row longer than the 2 x 4 + 2
    # bytes the module reads a row; it decodes and ends as it should.
    yield "module", rle([GOOD, b"\x04\x07" + b"\x80" * 9 + b"\x00"])
    yield "too-large", verbatim(w=32768, h=1)
    yield "channels", verbatim(z=2)
    yield "two-byte-samples", verbatim(bpc=2, hi=65535)
    yield "dimension", rle([GOOD] * 6, z=3, dim=2)
    yield "colormap", verbatim(cmap=1)
    yield "no-terminator", rle([GOOD, b"\x04\x07"])
    yield "zero-literal", rle([GOOD, b"\x80\x04\x07\x00"])
    yield "zero-run", rle([GOOD, b"\x00\x00\x04\x07\x00"])
    # Eight wide: a literal of five, a literal of nothing, a literal of
    # three; readers give zeros for the last three samples.
    yield "zero-literal-mid", rle([b"\x08\x07\x00", b"\x85\x0a\x14\x1e\x28\x32\x80\x83\x3c\x46\x50\x00"], w=8)
    # Two bytes a sample: the literal of nothing is the element 00 80.
    yield "zero-literal-wide", rle([WIDE, b"\x00\x80" + WIDE], bpc=2, hi=65535)
    # The second row lies inside the first: 84 04 07 04 07 00 is a literal
    # of four samples, 04 07 00 from its fourth byte on a run of four.
    first = b"\x84\x04\x07\x04\x07\x00"
    yield "rows-overlap", tables(4, 2, 1, [(end, 6), (end + 3, 3)], first)
    # Two rows from one start, one longer: 04 07 00 and the same followed by
    # two runs of nothing.
    yield "rows-overlap-start", tables(4, 2, 1, [(end, 3), (end, 7)], GOOD + b"\x00\x00\x00\x00")
    yield "pixel-range", rle([GOOD, b"\x04\xc8\x00"], hi=100)
    yield "pixel-range-verbatim", verbatim(value=200, hi=100)
    yield "name", verbatim(name=b"bell\x07")
    yield "name-unended", verbatim(name=b"x" * 80)
    yield "rows-shared", tables(4, 2, 1, [(end, 3), (end, 3)], GOOD)
    # Length entries that give bytes past a row's terminator, or past a
    # zero packet once the width is filled: every reader stops before them.
    yield "row-slack", rle([GOOD, GOOD + GOOD])
    yield "row-slack-cut", rle([GOOD, GOOD + b"\xee\xee\xee"])
    yield "row-slack-zeros", rle([GOOD, b"\x04\x07\x80\x80\x00"])
    yield "row-slack-filled", rle([GOOD, b"\x04\x07\x80\x02\x09\x00"])
    yield "gap", tables(4, 2, 1, [(end, 3), (end + 6, 3)], GOOD + b"\xee\xee\xee" + GOOD)
    yield "trailing-bytes", rle([GOOD, GOOD]) + b"\xee" * 5
    yield "trailing-bytes-verbatim", verbatim() + b"\xee"


def main():
    for name, data in files():
        with open(name + ".sgi", "wb") as f:
            f.write(data)
    os.makedirs("unreadable.d", exist_ok=True)


if __name__ == "__main__":
    main()
