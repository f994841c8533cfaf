"""Small PNG files for tests/tool/png_test.sh and read_test.sh, written
into the current folder, and the pictures they hold.

  png_files.py read      every colour type at 8 and 16 bits, palettes with
                         and without tRNS, grey and RGB with tRNS,
                         interlaced files of 8 and 16 bits in sizes that
                         leave passes empty: NAME.png and NAME.want, the
                         bitmap bytes sgitool should read from it (1, 3 or 4
                         channels, top row first), listed in read.list as
                         "NAME CHANNELS"
  png_files.py bad       broken files, listed in bad.list as "NAME|REASON"
                         where REASON is part of the message expected
  png_files.py wide      every 16-bit value once, 256 x 256: as grey PNG,
                         interlaced grey PNG and PAM (maxval 65535),
                         wide-grey.want their 8-bit samples; as an RGBA PNG
                         whose channels hold them in different orders,
                         wide-rgba.want; each 8-bit sample the nearest value
                         (v + 128) // 257
  png_files.py interlaced W H DEPTH NAME
                         a grey interlaced PNG of 8 or 16 bits, each row
                         one value (y * 37 % 256, in both bytes at 16), and
                         NAME.want its 8-bit samples: large pictures for
                         the readers' memory, deflated as they are made
  png_files.py pam W H KIND NAME
                         a PAM picture of kind grey, rgb, rgba, grey-rgb
                         (R = G = B), opaque-rgba (alpha 255), grey-rgba
                         (R = G = B, alpha varies), grey-opaque-rgba
                         (R = G = B, alpha 255) or mixed (flat areas,
                         gradients, noise) for the writer's round trips
"""
import random
import struct
import sys
import zlib

from PIL import Image


def sample(x, y, c, w, h):
    """Gradients, a flat block and a little noise, different per channel."""
    if w // 4 <= x < w // 2 and h // 4 <= y < h // 2:
        return 200 - 40 * c
    return (x * 255 // max(w - 1, 1) + y * 7 + c * 61 + ((x * 31 + y * 17) % 5)) & 0xFF


def picture(w, h, kind):
    rows = []
    for y in range(h):
        row = []
        noise = random.Random(y)
        for x in range(w):
            r, g, b = (sample(x, y, c, w, h) for c in range(3))
            a = (x * 13 + y * 29) & 0xFF
            if kind == "grey":
                row.append((r,))
            elif kind == "rgb":
                row.append((r, g, b))
            elif kind == "rgba":
                row.append((r, g, b, a))
            elif kind == "grey-rgb":
                row.append((r, r, r))
            elif kind == "opaque-rgba":
                row.append((r, g, b, 255))
            elif kind == "grey-rgba":
                row.append((r, r, r, a))
            elif kind == "grey-opaque-rgba":
                row.append((r, r, r, 255))
            elif kind == "mixed":
                row.append((r, g, noise.randrange(256) if x % 3 else b))
        rows.append(row)
    return rows


def write_interlaced(name, w, h, depth):
    """A grey picture of rows of one value each, written pass by pass."""
    sample = depth // 8
    deflate = zlib.compressobj(9)
    idat = []
    for x0, dx, y0, dy in PASSES:
        columns = len(range(x0, w, dx))
        if columns == 0:
            continue
        for y in range(y0, h, dy):
            idat.append(deflate.compress(b"\0" + bytes([y * 37 % 256]) * (columns * sample)))
    idat.append(deflate.flush())
    with open(name, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, depth, 0, 0, 0, 1)))
        f.write(chunk(b"IDAT", b"".join(idat)) + chunk(b"IEND", b""))
    with open(name[:-4] + ".want", "wb") as f:
        for y in range(h):
            f.write(bytes([y * 37 % 256]) * w)


def write_pam(name, w, h, kind):
    rows = picture(w, h, kind)
    depth = len(rows[0][0])
    tupl = {1: "GRAYSCALE", 3: "RGB", 4: "RGB_ALPHA"}[depth]
    with open(name, "wb") as f:
        f.write(b"P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL 255\nTUPLTYPE %s\nENDHDR\n"
                % (w, h, depth, tupl.encode()))
        f.write(bytes(v for row in rows for px in row for v in px))


def chunk(kind, data, crc=None):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) if crc is None else crc)


# Adam7: each pass's first column, column step, first row and row step.
PASSES = [(0, 8, 0, 8), (4, 8, 0, 8), (0, 4, 4, 8), (2, 4, 0, 4), (0, 2, 2, 4), (1, 2, 0, 2), (0, 1, 1, 2)]


def adam7(w, h, rows, pixel):
    """The scanlines of rows (bytes of `pixel` bytes a pixel) in Adam7's
    seven passes, filter None; an empty pass has none."""
    out = b""
    for x0, dx, y0, dy in PASSES:
        if x0 >= w:
            continue
        for y in range(y0, h, dy):
            out += b"\0" + b"".join(rows[y][x * pixel:(x + 1) * pixel] for x in range(x0, w, dx))
    return out


def png(w, h, depth, colour, rows, extra=b"", end=True, idat=None, idat_crc=None, interlaced_pixel=0):
    """A PNG of filter-None rows (bytes, already packed) by hand;
    interlaced (Adam7) when interlaced_pixel gives the bytes a pixel."""
    raw = adam7(w, h, rows, interlaced_pixel) if interlaced_pixel else b"".join(b"\0" + r for r in rows)
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, depth, colour, 0, 0,
                                                            1 if interlaced_pixel else 0))
    out += extra + chunk(b"IDAT", zlib.compress(raw) if idat is None else idat, idat_crc)
    return out + (chunk(b"IEND", b"") if end else b"")


def write_read_fixtures():
    w, h = 13, 7
    listing = []

    def want(name, channels, pixels):
        with open(name + ".want", "wb") as f:
            f.write(bytes(v for px in pixels for v in px))
        listing.append("%s %d" % (name, channels))

    grey = [sample(x, y, 0, w, h) for y in range(h) for x in range(w)]
    rgb = [tuple(sample(x, y, c, w, h) for c in range(3)) for y in range(h) for x in range(w)]
    alpha = [(x * 13 + y * 29) & 0xFF for y in range(h) for x in range(w)]

    # 8 bits, by Pillow.
    Image.frombytes("L", (w, h), bytes(grey)).save("grey8.png")
    want("grey8", 1, [(v,) for v in grey])
    la = bytes(v for g, a in zip(grey, alpha) for v in (g, a))
    Image.frombytes("LA", (w, h), la).save("greyalpha8.png")
    want("greyalpha8", 4, [(g, g, g, a) for g, a in zip(grey, alpha)])
    Image.frombytes("RGB", (w, h), bytes(v for px in rgb for v in px)).save("rgb8.png")
    want("rgb8", 3, rgb)
    rgba = [px + (a,) for px, a in zip(rgb, alpha)]
    Image.frombytes("RGBA", (w, h), bytes(v for px in rgba for v in px)).save("rgba8.png")
    want("rgba8", 4, rgba)

    # A palette of 16 entries, then the same with transparency for some.
    colours = [((i * 37) & 0xFF, (i * 91) & 0xFF, (i * 53) & 0xFF) for i in range(16)]
    index = [(x + 3 * y) % 16 for y in range(h) for x in range(w)]
    pal = Image.frombytes("P", (w, h), bytes(index))
    pal.putpalette([v for c in colours for v in c])
    pal.save("palette.png")
    want("palette", 3, [colours[i] for i in index])
    trns = [255 if i % 3 else i * 15 for i in range(16)]
    pal.save("palette-trns.png", transparency=bytes(trns))
    want("palette-trns", 4, [colours[i] + (trns[i],) for i in index])

    # By hand: 16 bits, low bytes of every kind, each sample the nearest
    # 8-bit value; 2-bit grey, tRNS on grey and RGB; interlaced files.
    def wide(v, i):
        return v * 256 + (i * 71) % 256

    def pack(fmt, pixels):
        return [b"".join(struct.pack(fmt, *px) for px in pixels[y * w:(y + 1) * w]) for y in range(h)]

    grey16 = [(wide(g, i),) for i, g in enumerate(grey)]
    open("grey16.png", "wb").write(png(w, h, 16, 0, pack(">H", grey16)))
    want("grey16", 1, [nearest(px) for px in grey16])
    rgb16 = [tuple(wide(c, 3 * i + k) for k, c in enumerate(px)) for i, px in enumerate(rgb)]
    open("rgb16.png", "wb").write(png(w, h, 16, 2, pack(">HHH", rgb16)))
    want("rgb16", 3, [nearest(px) for px in rgb16])
    rgba16 = [tuple(wide(c, 4 * i + k) for k, c in enumerate(px)) for i, px in enumerate(rgba)]
    open("rgba16.png", "wb").write(png(w, h, 16, 6, pack(">HHHH", rgba16)))
    want("rgba16", 4, [nearest(px) for px in rgba16])
    greyalpha16 = [(wide(g, i), wide(a, i + 1)) for i, (g, a) in enumerate(zip(grey, alpha))]
    open("greyalpha16.png", "wb").write(png(w, h, 16, 4, pack(">HH", greyalpha16)))
    want("greyalpha16", 4, [nearest((g, g, g, a)) for g, a in greyalpha16])
    two = [(x + y) % 4 for y in range(h) for x in range(w)]
    rows = []
    for y in range(h):
        bits = two[y * w:(y + 1) * w] + [0] * 3
        rows.append(bytes((bits[i] << 6) | (bits[i + 1] << 4) | (bits[i + 2] << 2) | bits[i + 3]
                          for i in range(0, w, 4)))
    open("grey2.png", "wb").write(png(w, h, 2, 0, rows))
    want("grey2", 1, [(v * 85,) for v in two])
    key = grey[0]
    rows = [bytes(grey[y * w:(y + 1) * w]) for y in range(h)]
    open("grey-trns.png", "wb").write(png(w, h, 8, 0, rows, extra=chunk(b"tRNS", struct.pack(">H", key))))
    want("grey-trns", 4, [(g, g, g, 0 if g == key else 255) for g in grey])
    keypx = rgb[0]
    rows = [bytes(v for px in rgb[y * w:(y + 1) * w] for v in px) for y in range(h)]
    open("rgb-trns.png", "wb").write(png(w, h, 8, 2, rows, extra=chunk(b"tRNS", struct.pack(">HHH", *keypx))))
    want("rgb-trns", 4, [px + (0 if px == keypx else 255,) for px in rgb])
    # Two tRNS chunks: the first one counts, as libspng, libpng and netpbm
    # apply it.
    other = grey[w + 1]
    rows = [bytes(grey[y * w:(y + 1) * w]) for y in range(h)]
    twice = chunk(b"tRNS", struct.pack(">H", key)) + chunk(b"tRNS", struct.pack(">H", other))
    open("grey-trns-twice.png", "wb").write(png(w, h, 8, 0, rows, extra=twice))
    want("grey-trns-twice", 4, [(g, g, g, 0 if g == key else 255) for g in grey])
    plte = chunk(b"PLTE", bytes(v for c in colours for v in c))
    twice = plte + chunk(b"tRNS", bytes(trns)) + chunk(b"tRNS", bytes(255 - a for a in trns))
    rows = [bytes(index[y * w:(y + 1) * w]) for y in range(h)]
    open("palette-trns-twice.png", "wb").write(png(w, h, 8, 3, rows, extra=twice))
    want("palette-trns-twice", 4, [colours[i] + (trns[i],) for i in index])

    # Interlaced: sizes whose passes are all there, and sizes that leave
    # some empty (a column or a row alone, fewer than eight of either).
    for iw, ih in ((13, 7), (1, 1), (9, 1), (1, 9), (3, 2)):
        pixels = [tuple(sample(x, y, c, iw, ih) for c in range(3)) for y in range(ih) for x in range(iw)]
        rows = [bytes(v for px in pixels[y * iw:(y + 1) * iw] for v in px) for y in range(ih)]
        name = "interlaced-rgb8-%dx%d" % (iw, ih)
        open(name + ".png", "wb").write(png(iw, ih, 8, 2, rows, interlaced_pixel=3))
        want(name, 3, pixels)
        grey16 = [(wide(px[0], i),) for i, px in enumerate(pixels)]
        rows = [b"".join(struct.pack(">H", *px) for px in grey16[y * iw:(y + 1) * iw]) for y in range(ih)]
        name = "interlaced-grey16-%dx%d" % (iw, ih)
        open(name + ".png", "wb").write(png(iw, ih, 16, 0, rows, interlaced_pixel=2))
        want(name, 1, [nearest(px) for px in grey16])
        rgba16 = [tuple(wide(c, 4 * i + k) for k, c in enumerate(px + (200,))) for i, px in enumerate(pixels)]
        rows = [b"".join(struct.pack(">HHHH", *px) for px in rgba16[y * iw:(y + 1) * iw]) for y in range(ih)]
        name = "interlaced-rgba16-%dx%d" % (iw, ih)
        open(name + ".png", "wb").write(png(iw, ih, 16, 6, rows, interlaced_pixel=8))
        want(name, 4, [nearest(px) for px in rgba16])

    with open("read.list", "w") as f:
        f.write("\n".join(listing) + "\n")


def nearest(samples):
    """16-bit samples as their nearest 8-bit values, halves rounded up."""
    return tuple((v + 128) // 257 for v in samples)


def write_wide_fixtures():
    every = list(range(65536))
    rows = [b"".join(struct.pack(">H", v) for v in every[y * 256:(y + 1) * 256]) for y in range(256)]
    open("wide-grey.png", "wb").write(png(256, 256, 16, 0, rows))
    open("wide-grey-interlaced.png", "wb").write(png(256, 256, 16, 0, rows, interlaced_pixel=2))
    with open("wide-grey.pam", "wb") as f:
        f.write(b"P7\nWIDTH 256\nHEIGHT 256\nDEPTH 1\nMAXVAL 65535\nTUPLTYPE GRAYSCALE\nENDHDR\n")
        f.write(b"".join(rows))
    open("wide-grey.want", "wb").write(bytes(v for px in map(nearest, [(v,) for v in every]) for v in px))
    rgba = [(v, 65535 - v, (v * 251) % 65536, v ^ 0xA5A5) for v in every]
    rows = [b"".join(struct.pack(">HHHH", *px) for px in rgba[y * 256:(y + 1) * 256]) for y in range(256)]
    open("wide-rgba.png", "wb").write(png(256, 256, 16, 6, rows))
    open("wide-rgba.want", "wb").write(bytes(v for px in map(nearest, rgba) for v in px))


def write_bad_fixtures():
    w, h = 8, 4
    rows = [bytes(range(y, y + w)) for y in range(h)]
    good = png(w, h, 8, 0, rows)
    ihdr_end = 8 + 8 + 13 + 4
    cases = []

    def bad(name, data, reason):
        open(name + ".png", "wb").write(data)
        cases.append("%s|%s" % (name, reason))

    # A signature damaged in one byte: no other kind (a GIF is named as one).
    bad("not-png", b"\x89PNX\r\n\x1a\n" + b"\0" * 40, "signature")
    bad("truncated", good[:len(good) - 20], "ends early")
    bad("no-iend", png(w, h, 8, 0, rows, end=False), "IEND")
    bad("idat-crc", png(w, h, 8, 0, rows, idat_crc=0), "checksum")
    stream = bytearray(zlib.compress(b"".join(b"\0" + r for r in rows)))
    stream[2] ^= 0xFF  # the first block's header, under a checksum that fits
    bad("idat-data", png(w, h, 8, 0, rows, idat=bytes(stream)), "IDAT")
    bad("ihdr-crc", b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 0, 0, 0, 0), crc=1)
        + good[ihdr_end:], "checksum")
    bad("text-crc", png(w, h, 8, 0, rows, extra=chunk(b"tEXt", b"a\0b", crc=7)), "checksum")
    bad("short-idat", png(w, h, 8, 0, rows, idat=zlib.compress(b"\0" * 5)), "too short")
    bad("bad-adler", png(w, h, 8, 0, rows, idat=zlib.compress(b"".join(b"\0" + r for r in rows))[:-1] + b"\0"),
        "IDAT stream")
    bad("bad-depth", png(w, h, 7, 0, rows), "bit depth")
    # A palette of 4 entries and indices up to 7 (ImageMagick refuses it
    # too; libspng decodes it).
    four = chunk(b"PLTE", bytes(range(12)))
    bad("index-past-palette", png(w, h, 8, 3, [bytes(x % 8 for x in range(y, y + w)) for y in range(h)], extra=four),
        "palette index")
    # Larger than an SGI file holds, and a picture too large to decode in a
    # file a few kilobytes long: refused from the header, before decoding.
    bad("too-wide", png(40000, 1, 8, 0, [b"\0" * 40000]), "32767")
    bad("bomb", png(20000, 20000, 8, 2, [], idat=zlib.compress(b"\0" * (1 << 20))), "MiB")
    bad("empty", b"", "is empty")
    with open("bad.list", "w") as f:
        f.write("\n".join(cases) + "\n")


def main():
    mode = sys.argv[1]
    if mode == "read":
        write_read_fixtures()
    elif mode == "bad":
        write_bad_fixtures()
    elif mode == "interlaced":
        write_interlaced(sys.argv[5], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]))
    elif mode == "wide":
        write_wide_fixtures()
    elif mode == "pam":
        write_pam(sys.argv[5], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4])
    else:
        sys.exit("usage: png_files.py read | bad | wide | interlaced W H DEPTH NAME | pam W H KIND NAME")


if __name__ == "__main__":
    main()
