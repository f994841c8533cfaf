"""Run-length SGI files for tests/tool/large_test.sh that stand for large
ones without taking their room.

  large_files.py flat W H CHANNELS VALUE OUT
        every row of every channel is one row in the file, a run of VALUE
        the whole width, that all the row table's entries point at: a
        27000 x 27000 RGB picture in 649 KB
  large_files.py far OUT
        a 2 x 2 grey file whose rows lie at 3 GiB and just below 4 GiB, the
        largest offset a row table can name, in a sparse file of 5 GiB: the
        header, the tables and two short rows are all it stores
"""
import struct
import sys


def header(width, height, channels):
    """Magic, run-length, one byte a sample, dimension 3, the sizes,
    minimum 0 and maximum 255; the rest of the 512 bytes zero."""
    return struct.pack(">HBBHHHHII", 474, 1, 1, 3, width, height, channels, 0, 255).ljust(512, b"\0")


def run_row(width, value):
    """Runs of at most 127 samples, then the terminating zero packet."""
    row = bytearray()
    while width > 0:
        count = min(width, 127)
        row += bytes([count, value])
        width -= count
    return bytes(row + b"\0")


def tables(starts, lengths):
    return b"".join(struct.pack(">I", s) for s in starts) + b"".join(struct.pack(">I", n) for n in lengths)


def flat(width, height, channels, value, out):
    rows = height * channels
    row = run_row(width, value)
    start = 512 + 8 * rows
    with open(out, "wb") as f:
        f.write(header(width, height, channels))
        f.write(tables([start] * rows, [len(row)] * rows))
        f.write(row)


def far(out):
    row = run_row(2, 90)
    starts = [3 << 30, (1 << 32) - 1 - len(row)]
    with open(out, "wb") as f:
        f.write(header(2, 2, 1))
        f.write(tables(starts, [len(row)] * len(starts)))
        for start in starts:
            f.seek(start)
            f.write(row)
        f.truncate(5 << 30)


if __name__ == "__main__":
    if sys.argv[1:2] == ["flat"] and len(sys.argv) == 7:
        flat(*(int(a) for a in sys.argv[2:6]), sys.argv[6])
    elif sys.argv[1:2] == ["far"] and len(sys.argv) == 3:
        far(sys.argv[2])
    else:
        sys.exit(__doc__)
