#!/usr/bin/python3
"""SGI files of every layout, made here without sgitool, and the PAM and PNG
files sgitool load writes of them read back here, for layouts_test.sh.

  layouts.py make               c{C}b{B}{v|r}.sgi for 1 to 5 channels, 1 and 2
                                bytes a sample, verbatim and run-length, each
                                with its samples as c{C}b{B}.want (raw,
                                top row first, 16-bit big-endian), and
                                opaque.sgi (RGBA, alpha 255 everywhere),
                                c{C}b2.want8 (the 16-bit samples rounded to
                                8 bits, (v + 128) / 257), and damaged files:
                                cut.sgi (a grey and alpha file cut within
                                its planes), outside.sgi (16-bit RGB whose
                                table puts a row past the file's end),
                                short.sgi (16-bit grey and alpha with a row
                                of fewer samples than the width)
  layouts.py pam OUT WANT C B   OUT is a PAM of C channels of B bytes a
                                sample holding WANT's samples
  layouts.py png OUT WANT C B   the same for a PNG file
  layouts.py png-channels OUT   the channels OUT's header says

A check prints what is wrong and exits 1.
"""
import struct
import sys
import zlib

W, H = 13, 7


def sample(x, y, c, b):
    if b == 1:
        return (x * 37 + y * 91 + c * 53 + (x // 4) * 7) & 0xFF
    return (x * 4099 + y * 9973 + c * 30011 + 257) & 0xFFFF


def runs_of(values):
    """Run packets for runs of three and more, literals between them."""
    packets, i = [], 0
    while i < len(values):
        j = i
        while j < len(values) and values[j] == values[i] and j - i < 127:
            j += 1
        if j - i >= 3:
            packets.append((False, values[i:j]))
            i = j
            continue
        k = i
        while k < len(values) and k - i < 127:
            if k + 2 < len(values) and values[k] == values[k + 1] == values[k + 2]:
                break
            k += 1
        packets.append((True, values[i:k]))
        i = k
    return packets


def encode_row(values, b):
    put = (lambda v: bytes([v])) if b == 1 else (lambda v: struct.pack(">H", v))
    out = b""
    for literal, part in runs_of(values):
        if literal:
            out += put(0x80 | len(part)) + b"".join(put(v) for v in part)
        else:
            out += put(len(part)) + put(part[0])
    return out + put(0)


def header(storage, b, channels, dim=3):
    h = struct.pack(">HBBHHHH", 474, storage, b, dim, W, H, channels)
    h += struct.pack(">II", 0, 255 if b == 1 else 65535)
    return h + bytes(512 - len(h))


def plane(c, b, f):
    """Rows of channel c, row 0 (the bottom) first."""
    return [[f(x, y, c, b) for x in range(W)] for y in range(H)]


def sgi_file(channels, b, rle, f=sample):
    planes = [plane(c, b, f) for c in range(channels)]
    if not rle:
        fmt = "B" if b == 1 else ">H"
        body = b"".join(struct.pack(fmt, v) if b == 2 else bytes([v]) for p in planes for row in p for v in row)
        return header(0, b, channels) + body
    rows = [encode_row(row, b) for p in planes for row in p]
    offset = 512 + 8 * len(rows)
    starts, lengths = [], []
    for r in rows:
        starts.append(offset)
        lengths.append(len(r))
        offset += len(r)
    tables = b"".join(struct.pack(">I", v) for v in starts + lengths)
    return header(1, b, channels) + tables + b"".join(rows)


def want(channels, b, f=sample):
    """The samples top row first, interleaved."""
    out = bytearray()
    for y in range(H - 1, -1, -1):
        for x in range(W):
            for c in range(channels):
                v = f(x, y, c, b)
                out += bytes([v]) if b == 1 else struct.pack(">H", v)
    return bytes(out)


def make():
    for channels in range(1, 6):
        for b in (1, 2):
            for rle in (False, True):
                name = "c%db%d%s.sgi" % (channels, b, "r" if rle else "v")
                open(name, "wb").write(sgi_file(channels, b, rle))
            open("c%db%d.want" % (channels, b), "wb").write(want(channels, b))
        wide = want(channels, 2)
        eight = bytes((wide[i] * 256 + wide[i + 1] + 128) // 257 for i in range(0, len(wide), 2))
        open("c%db2.want8" % channels, "wb").write(eight)
    opaque = lambda x, y, c, b: 255 if c == 3 else sample(x, y, c, b)
    open("opaque.sgi", "wb").write(sgi_file(4, 1, True, opaque))
    open("cut.sgi", "wb").write(sgi_file(2, 1, False)[:-W])
    # The last row's start moved past the end.
    outside = bytearray(sgi_file(3, 2, True))
    at = 512 + 4 * (3 * H - 1)
    outside[at:at + 4] = struct.pack(">I", len(outside) + 100)
    open("outside.sgi", "wb").write(bytes(outside))
    # Row 2 of channel 1 cut to its first element, which gives no sample.
    short = bytearray(sgi_file(2, 2, True))
    at = 512 + 4 * (2 * H + H + 2)
    short[at:at + 4] = struct.pack(">I", 2)
    open("short.sgi", "wb").write(bytes(short))


def fail(text):
    print(text)
    sys.exit(1)


def compare(got, wanted, what):
    if got == wanted:
        return
    at = next((i for i in range(min(len(got), len(wanted))) if got[i] != wanted[i]), min(len(got), len(wanted)))
    fail("%s: %d bytes, %d wanted; first difference at byte %d" % (what, len(got), len(wanted), at))


def check_pam(path, wanted, channels, b):
    data = open(path, "rb").read()
    end = data.find(b"ENDHDR\n")
    if not data.startswith(b"P7\n") or end < 0:
        fail("%s is no PAM file" % path)
    fields = dict(line.split(" ", 1) for line in data[3:end].decode().splitlines() if line)
    tuple_types = {1: "GRAYSCALE", 2: "GRAYSCALE_ALPHA", 3: "RGB", 4: "RGB_ALPHA"}
    expected = {"WIDTH": str(W), "HEIGHT": str(H), "DEPTH": str(channels), "MAXVAL": "255" if b == 1 else "65535"}
    if channels in tuple_types:
        expected["TUPLTYPE"] = tuple_types[channels]
    if fields != expected:
        fail("%s: header %s, %s wanted" % (path, fields, expected))
    compare(data[end + 7:], wanted, path)


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else b if pb <= pc else c


def read_png(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        fail("%s is no PNG file" % path)
    at, idat, ihdr = 8, b"", None
    while at < len(data):
        (size,) = struct.unpack(">I", data[at:at + 4])
        kind, body = data[at + 4:at + 8], data[at + 8:at + 8 + size]
        if zlib.crc32(kind + body) != struct.unpack(">I", data[at + 8 + size:at + 12 + size])[0]:
            fail("%s: chunk %s has a wrong checksum" % (path, kind))
        if kind == b"IHDR":
            ihdr = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        at += 12 + size
    width, height, depth, colour = ihdr[:4]
    channels = {0: 1, 4: 2, 2: 3, 6: 4}[colour]
    bpp = channels * depth // 8
    stride = width * bpp
    raw = zlib.decompress(idat)
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            up, c = previous[i], previous[i - bpp] if i >= bpp else 0
            line[i] = (line[i] + [0, a, up, (a + up) >> 1, paeth(a, up, c)][kind]) & 0xFF
        rows.append(bytes(line))
        previous = line
    return (width, height, depth, channels), b"".join(rows)


def check_png(path, wanted, channels, b):
    (width, height, depth, got_channels), samples = read_png(path)
    if (width, height, depth, got_channels) != (W, H, 8 * b, channels):
        fail("%s: %d x %d, %d bits, %d channels; %d x %d, %d bits, %d channels wanted" %
             (path, width, height, depth, got_channels, W, H, 8 * b, channels))
    compare(samples, wanted, path)
    if b == 1:
        # Pillow as a second reader of the 8-bit files.
        from PIL import Image
        modes = {1: "L", 2: "LA", 3: "RGB", 4: "RGBA"}
        image = Image.open(path)
        if image.mode != modes[channels]:
            fail("%s: Pillow reads mode %s, %s wanted" % (path, image.mode, modes[channels]))
        compare(image.tobytes(), wanted, path + " (read by Pillow)")


def main():
    what = sys.argv[1]
    if what == "make":
        make()
    elif what in ("pam", "png"):
        path, want_path, channels, b = sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5])
        (check_pam if what == "pam" else check_png)(path, open(want_path, "rb").read(), channels, b)
    elif what == "png-channels":
        print(read_png(sys.argv[2])[0][3])


main()
