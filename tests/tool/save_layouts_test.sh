#!/bin/bash
# sgitool save keeps the input's layout: 16-bit samples (PNG, PAM, PGM and
# PPM of a maxval above 255) as two bytes a sample and grey with alpha as
# two channels (a 16-bit tRNS colour as an alpha of 0 or 65535), verbatim
# and run-length, written by sgitool's own writer.
# Each file is read back by a reader of this test's own, written from the
# file layout (header fields, planes, tables and packets of one- or
# two-byte elements, each run-length row ending with a terminating zero),
# and by the other readers on the system for what they read: netpbm's
# sgitopnm and OpenImageIO every layout, Pillow 16-bit grey, RGB and RGBA
# as 8 bits (the high byte). --depth 8 and --bits reduce as they say; 8-bit
# grey, RGB and RGBA stay the module's files.
. "$(dirname "$0")/lib.sh" "$1"
PYTHON=/usr/bin/python3

# ---- the inputs: NAME.png/.pam/.pgm/.ppm, NAME.want (the samples, top row
# first, interleaved, big-endian) and NAME.shape "W H CHANNELS BYTES" ----
$PYTHON - <<'EOF_PY'
import random, struct, zlib
random.seed(20270104)
W, H = 150, 9  # a row longer than a packet

def picture(channels, top):
    """Rows of runs, literals and extreme values; rows 3 and 4 the same, so
    that they are stored once."""
    rows = []
    for y in range(H):
        if y == 4:
            rows.append(rows[3])
            continue
        row = []
        while len(row) < W * channels:
            v = random.choice([0, 1, top, top - 1, top // 2, random.randrange(top + 1)])
            row += [v] * random.choice([1, 1, 2, 3, 7, 130])
        rows.append(row[:W * channels])
    return [v for r in rows for v in r]

def save(name, channels, size, samples, data):
    fmt = ">H" if size == 2 else "B"
    open(name + ".want", "wb").write(b"".join(struct.pack(fmt, v) for v in samples))
    open(name + ".shape", "w").write("%d %d %d %d\n" % (W, H, channels, size))
    open(name, "wb").write(data)

def png(depth, colour, samples, channels, trns=b""):
    fmt = ">H" if depth == 16 else "B"
    raw = b"".join(b"\0" + b"".join(struct.pack(fmt, v) for v in samples[y * W * channels:(y + 1) * W * channels])
                   for y in range(H))
    chunk = lambda t, d: struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, depth, colour, 0, 0, 0)) +
            (chunk(b"tRNS", trns) if trns else b"") + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))

for colour, channels, tag in ((0, 1, "grey"), (4, 2, "ga"), (2, 3, "rgb"), (6, 4, "rgba")):
    s = picture(channels, 65535)
    save("%s16.png" % tag, channels, 2, s, png(16, colour, s, channels))
s = picture(2, 255)
save("ga8.png", 2, 1, s, png(8, 4, s, 2))
# A tRNS colour: alpha 0 where a pixel is that colour, else 65535.
s = picture(1, 65535)
key = s[5]
save("greytrns16.png", 2, 2, [v for g in s for v in (g, 0 if g == key else 65535)],
     png(16, 0, s, 1, struct.pack(">H", key)))
s = picture(3, 65535)
key = s[6:9]
pixels = [s[i:i + 3] for i in range(0, len(s), 3)]
save("rgbtrns16.png", 4, 2, [v for p in pixels for v in p + [0 if p == key else 65535]],
     png(16, 2, s, 3, struct.pack(">HHH", *key)))

def pam(channels, maxval, samples, tupltype):
    fmt = ">H" if maxval > 255 else "B"
    head = "P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL %d\nTUPLTYPE %s\nENDHDR\n" % (W, H, channels, maxval, tupltype)
    return head.encode() + b"".join(struct.pack(fmt, v) for v in samples)

s = picture(3, 65535)
save("rgb16.pam", 3, 2, s, pam(3, 65535, s, "RGB"))
s = picture(2, 65535)
save("ga16.pam", 2, 2, s, pam(2, 65535, s, "GRAYSCALE_ALPHA"))
s = picture(2, 255)
save("ga8.pam", 2, 1, s, pam(2, 255, s, "GRAYSCALE_ALPHA"))
# Other maxvals above 255 are scaled to 65535: the nearest value.
s = picture(1, 1000)
scaled = [(v * 65535 + 500) // 1000 for v in s]
save("grey1000.pgm", 1, 2, scaled, b"P5\n%d %d\n1000\n" % (W, H) + b"".join(struct.pack(">H", v) for v in s))
save("plain1000.pgm", 1, 2, scaled, b"P2\n%d %d\n1000\n" % (W, H) + "".join("%d\n" % v for v in s).encode())
s = picture(3, 65535)
save("rgb16.ppm", 3, 2, s, b"P6\n%d %d\n65535\n" % (W, H) + b"".join(struct.pack(">H", v) for v in s))
EOF_PY

# sgi_samples FILE: the file read by this test's reader: its header fields
# on stdout ("storage S bytes B dimension D size W H Z max M name N") and
# its samples, top row first, interleaved, big-endian, in FILE.got; fails
# (with the reason) on a run-length row that does not end with a zero
# element or does not fill its row.
sgi_samples() {
    $PYTHON - "$1" <<'EOF_PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
magic, storage, bpc, dim, xs, ys, zs, lo, hi = struct.unpack(">HBBHHHHII", data[:20])
name = data[24:104].split(b"\0")[0].decode()
assert magic == 474, "magic %d" % magic
elem = ">H" if bpc == 2 else ">B"
planes = [[None] * ys for _ in range(zs)]  # planes[c][file row] = samples
if storage == 0:
    for c in range(zs):
        for y in range(ys):
            at = 512 + (c * ys + y) * xs * bpc
            planes[c][y] = list(struct.unpack(">%d%s" % (xs, elem[1]), data[at:at + xs * bpc]))
else:
    n = ys * zs
    starts = struct.unpack(">%dI" % n, data[512:512 + 4 * n])
    lengths = struct.unpack(">%dI" % n, data[512 + 4 * n:512 + 8 * n])
    shared = len(set(zip(starts, lengths))) < n
    for c in range(zs):
        for y in range(ys):
            i = c * ys + y
            row = data[starts[i]:starts[i] + lengths[i]]
            vals = list(struct.unpack(">%d%s" % (len(row) // bpc, elem[1]), row))
            out, k = [], 0
            while True:
                head = vals[k] & 0xFF
                k += 1
                count = head & 0x7F
                if count == 0:
                    break
                if head & 0x80:
                    out += vals[k:k + count]
                    k += count
                else:
                    out += [vals[k]] * count
                    k += 1
            assert k == len(vals), "row %d of channel %d: %d elements after its terminating zero" % (y, c, len(vals) - k)
            assert len(out) == xs, "row %d of channel %d holds %d samples, not %d" % (y, c, len(out), xs)
            planes[c][y] = out
with open(sys.argv[1] + ".got", "wb") as f:
    for y in reversed(range(ys)):  # file row 0 is the bottom row
        f.write(b"".join(struct.pack(elem, planes[c][y][x]) for x in range(xs) for c in range(zs)))
print("storage %d bytes %d dimension %d size %d %d %d max %d name %s%s" %
      (storage, bpc, dim, xs, ys, zs, hi, name or "-", " shared" if storage == 1 and shared else ""))
EOF_PY
}

# saves_layout IN STORAGE: IN saved with --STORAGE reads back, by the
# reader above, as IN.want in IN.shape's layout; a run-length file stores
# the picture's two identical rows once.
saves_layout() {
    local in=$1 storage=$2 w h c b fields want
    read -r w h c b <"$in.shape"
    "$SGITOOL" save --$storage "$in" "$in.$storage.sgi" 2>err.txt || { cat err.txt; return 1; }
    test ! -s err.txt || { cat err.txt; return 1; }
    fields=$(sgi_samples "$in.$storage.sgi") || return 1
    local dimension=3 max=255 st=0 extra=""
    [ "$c" -eq 1 ] && dimension=2
    [ "$b" -eq 2 ] && max=65535
    [ "$storage" = rle ] && st=1 extra=" shared"
    want="storage $st bytes $b dimension $dimension size $w $h $c max $max name -$extra"
    [ "$fields" = "$want" ] || { echo "    header: $fields, wanted $want"; return 1; }
    same_bytes "$in.$storage.sgi.got" "$in.want"
}

inputs="grey16.png ga16.png rgb16.png rgba16.png ga8.png greytrns16.png rgbtrns16.png rgb16.pam ga16.pam ga8.pam grey1000.pgm plain1000.pgm rgb16.ppm"
for in in $inputs; do
    for storage in rle verbatim; do
        check "$in saved $storage keeps its layout and samples" saves_layout $in $storage
    done
done

# ---- other readers ----
# channel_of FILE CHANNELS BYTES C: channel C of FILE's samples, big-endian.
channel_of() {
    $PYTHON -c "
import sys
d = open('$1', 'rb').read(); c, b, k = $2, $3, $4
sys.stdout.buffer.write(b''.join(d[(i * c + k) * b:(i * c + k + 1) * b] for i in range(len(d) // (c * b))))"
}
# first_three FILE CHANNELS BYTES: red, green and blue of FILE's samples.
first_three() {
    $PYTHON -c "
import sys
d = open('$1', 'rb').read(); c, b = $2, $3
sys.stdout.buffer.write(b''.join(d[i * c * b:(i * c + 3) * b] for i in range(len(d) // (c * b))))"
}
if command -v sgitopnm >/dev/null; then
    # Every channel, the alpha with -channel, 16-bit samples at maxval 65535.
    netpbm_reads() {
        local in=$1 storage=$2 w h c b k
        read -r w h c b <"$in.shape"
        if [ "$c" -ge 3 ]; then
            sgitopnm "$in.$storage.sgi" >pnm.out 2>/dev/null || return 1
            cmp -s <(tail -c $((w * h * 3 * b)) pnm.out) <(first_three "$in.want" $c $b) || return 1
            [ "$b" -eq 1 ] || head -c 20 pnm.out | grep -q 65535 || return 1
        fi
        for k in $(seq 0 $((c - 1))); do
            [ "$c" -ge 3 ] && [ "$k" -lt 3 ] && continue
            sgitopnm -channel=$k "$in.$storage.sgi" >pnm.out 2>/dev/null || return 1
            cmp -s <(tail -c $((w * h * b)) pnm.out) <(channel_of "$in.want" $c $b $k) || return 1
            [ "$b" -eq 1 ] || head -c 20 pnm.out | grep -q 65535 || return 1
        done
    }
    for in in $inputs; do
        for storage in rle verbatim; do
            check "sgitopnm reads $in saved $storage to its samples" netpbm_reads $in $storage
        done
    done
else
    skip "netpbm: sgitopnm is not installed"
fi
if command -v oiiotool >/dev/null; then
    # --dumpdata: every pixel's samples as integers, rows top first.
    oiio_reads() {
        local in=$1 storage=$2 w h c b
        read -r w h c b <"$in.shape"
        oiiotool --dumpdata "$in.$storage.sgi" 2>/dev/null | $PYTHON -c "
import re, struct, sys
fmt = '>H' if $b == 2 else 'B'
got = [int(v) for line in sys.stdin if line.strip().startswith('Pixel')
       for v in line.split(':', 1)[1].split('(')[0].split()]
want = open('$in.want', 'rb').read()
want = [struct.unpack_from(fmt, want, i * $b)[0] for i in range(len(want) // $b)]
sys.exit(0 if got == want else 'oiiotool: %d of %d samples differ' % (sum(a != b for a, b in zip(got, want)) + abs(len(got) - len(want)), len(want)))"
    }
    for in in $inputs; do
        for storage in rle verbatim; do
            check "oiiotool reads $in saved $storage to its samples" oiio_reads $in $storage
        done
    done
else
    skip "OpenImageIO: oiiotool is not installed (openimageio-tools)"
fi
if $PYTHON -c 'import PIL' 2>/dev/null; then
    pillow_reads() {
        $PYTHON - "$1.$2.sgi" "$1.want" <<'EOF_PY'
import sys
from PIL import Image
im = Image.open(sys.argv[1])
want = open(sys.argv[2], "rb").read()[0::2]
sys.exit(0 if im.tobytes() == want else "Pillow: mode %s, other samples" % im.mode)
EOF_PY
    }
    for in in grey16.png rgb16.png rgba16.png; do
        for storage in rle verbatim; do
            check "Pillow reads $in saved $storage as 8 bits, the high byte" pillow_reads $in $storage
        done
    done
else
    skip "Pillow: python3-pil is not installed"
fi

# ---- reductions ----
# nearest8 FILE: big-endian 16-bit samples as 8-bit ones, the nearest value.
nearest8() {
    $PYTHON -c "
import struct, sys
d = open('$1', 'rb').read()
sys.stdout.buffer.write(bytes((v * 255 + 32767) // 65535 for v in struct.unpack('>%dH' % (len(d) // 2), d)))"
}
"$SGITOOL" save --depth 8 ga16.png ga16-depth8.sgi
check "--depth 8: grey with alpha of 16 bits as two channels of one byte, the nearest values" \
    eval '[ "$(sgi_samples ga16-depth8.sgi)" = "storage 1 bytes 1 dimension 3 size 150 9 2 max 255 name - shared" ] &&
          cmp -s ga16-depth8.sgi.got <(nearest8 ga16.png.want)'
"$SGITOOL" save --depth 8 --verbatim rgba16.png rgba16-depth8.sgi
"$SGITOOL" save --bits 32 --verbatim rgba16.png rgba16-bits32.sgi
check "--depth 8 on 16-bit RGBA is the module's 8-bit file, as --bits 32" \
    eval 'same_bytes rgba16-depth8.sgi rgba16-bits32.sgi && sgi_samples rgba16-bits32.sgi >/dev/null &&
          cmp -s rgba16-bits32.sgi.got <(nearest8 rgba16.png.want)'
"$SGITOOL" save --bits 32 ga8.png ga8-bits32.sgi
check "--bits 32 on grey with alpha: RGBA, grey in red, green and blue" \
    eval '[ "$(sgi_samples ga8-bits32.sgi)" = "storage 1 bytes 1 dimension 3 size 150 9 4 max 255 name - shared" ] &&
          cmp -s ga8-bits32.sgi.got <($PYTHON -c "
import sys
d = open(\"ga8.png.want\", \"rb\").read()
sys.stdout.buffer.write(b\"\".join(bytes((d[i], d[i], d[i], d[i + 1])) for i in range(0, len(d), 2)))")'
"$SGITOOL" save --exact rgb16.pam rgb16-exact.sgi
"$SGITOOL" save --exact --bits 24 rgb16.pam rgb16-exact24.sgi
check "--exact: a 16-bit input as the module saves it at 8 bits" same_bytes rgb16-exact.sgi rgb16-exact24.sgi
"$SGITOOL" save --image-name "wide one" grey16.png named.sgi
check "--image-name goes into the header of sgitool's own file" \
    eval 'sgi_samples named.sgi | grep -q " name wide one shared$"'
"$SGITOOL" save --depth 12 grey16.png no.sgi 2>err.txt
status=$?
check "--depth takes 8 or 16 only (exit 2)" eval "test $status -eq 2 && no_output_left no.sgi"
"$SGITOOL" save -q --depth 16 grey16.png sixteen.sgi
"$SGITOOL" save -q grey16.png default.sgi
check "--depth 16 is the default" same_bytes sixteen.sgi default.sgi

# ---- SGI inputs keep their layout: two bytes a sample, grey and alpha ----
"$SGISAMPLE" --rle --bytes 2 30 20 3 in16.sgi
"$SGISAMPLE" --verbatim 30 20 2 in-ga.sgi
for in in in16 in-ga; do
    for storage in rle verbatim; do
        "$SGITOOL" save -q --$storage $in.sgi $in-$storage.sgi
        "$SGITOOL" load --to pam $in.sgi $in.pam
        "$SGITOOL" load --to pam $in-$storage.sgi $in-$storage.pam
        check "$in.sgi saved anew ($storage) keeps its layout and every sample" \
            eval "test \"\$(header_fields $in-$storage.sgi)\" = \"\$(header_fields $in.sgi | sed 's/^storage [01]/storage $([ $storage = rle ] && echo 1 || echo 0)/')\" && same_bytes $in-$storage.pam $in.pam"
    done
done
head -c 3000 in16.sgi >cut16.sgi
"$SGITOOL" save --lenient cut16.sgi cut16-saved.sgi 2>err.txt
check "a cut 16-bit SGI input is salvaged with --lenient, keeping two bytes a sample" \
    eval "test $? -eq 0 && grep -q 'salvaged (--lenient)' err.txt && test \"\$(header_fields cut16-saved.sgi)\" = 'storage 1, 2 byte(s) a sample, 3 channel(s)'"
finish
