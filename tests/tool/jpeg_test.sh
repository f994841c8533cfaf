#!/bin/bash
# JPEG files whose data is corrupt, on both builds: the Linux build reads
# JPEG with libjpeg-turbo, the Windows build with stb_image after walking
# the file's markers and entropy-coded data as libjpeg does. Each file of
# the table is refused in the same words on both (one line naming it, exit
# status 1, no output), and the sound files it is made from are read.
# Under Wine too (SGI_EMULATOR, as tests/CMakeLists.txt runs it for the
# Windows build).
FILES=$(cd "$(dirname "$0")" && pwd)/png_files.py
. "$(dirname "$0")/lib.sh" "$1"
CONVERT=/usr/bin/convert
PYTHON=/usr/bin/python3
[ -x $CONVERT ] || skip_all "ImageMagick's $CONVERT is not installed"

# refused FILE REASON: one line naming FILE with REASON, exit status 1,
# nothing written.
refused() {
    "$SGITOOL" save "$1" "$1.sgi" 2>err.txt
    local status=$?
    if [ $status -eq 1 ] && [ "$(wc -l <err.txt)" -eq 1 ] && grep -qx "sgitool: $1: $2" err.txt &&
        no_output_left "$1.sgi"; then
        return 0
    fi
    echo "    exit status $status, stderr: $(cat err.txt)"
    return 1
}

$PYTHON "$FILES" pam 67 45 mixed source.pam
$CONVERT source.pam -quality 90 baseline.jpg
$CONVERT source.pam -interlace JPEG progressive.jpg
$CONVERT source.pam -quality 90 -sampling-factor 1x1 baseline-444.jpg
$CONVERT source.pam -resize 400% -quality 85 larger.jpg
for name in baseline progressive baseline-444 larger; do
    check "$name.jpg is read" eval "\"\$SGITOOL\" save $name.jpg $name.sgi 2>err.txt && test ! -s err.txt"
done

# The corrupt files, each from one of those (scans found by their markers:
# the data of a scan runs from the end of its header to the next marker).
$PYTHON - <<'EOF'
def scans(d):
    """(start, end) of each scan's entropy-coded data."""
    out, at = [], 2
    while at < len(d):
        marker = d[at + 1]
        if marker == 0xD9:
            break
        length = d[at + 2] << 8 | d[at + 3]
        at += 2 + length
        if marker == 0xDA:
            end = at
            while not (d[end] == 0xFF and d[end + 1] != 0 and not 0xD0 <= d[end + 1] <= 0xD7):
                end += 1
            out.append((at - 2 - length, at, end))
            at = end
    return out

def write(name, d):
    open(name + ".jpg", "wb").write(bytes(d))

base = bytearray(open("baseline.jpg", "rb").read())
prog = bytearray(open("progressive.jpg", "rb").read())
large = bytearray(open("larger.jpg", "rb").read())
(bsos, bstart, bend), = scans(base)
pscans = scans(prog)

# Two bytes flipped at five places of a scan's data (a single change is
# often decoded through by both, the codes falling into step again): the
# scan of baseline files, and the first (DC), second (AC) and last (AC
# refinement) scans of a progressive one.
def flipped(name, d, scan):
    sos, start, end = scan
    c = bytearray(d)
    for twentieths in (4, 7, 10, 13, 16):
        at = start + (end - start) * twentieths // 20
        c[at] ^= 0x0F
        c[at + 1] ^= 0xF0
    write(name, c)

flipped("flipped", base, (bsos, bstart, bend))
flipped("flipped-444", open("baseline-444.jpg", "rb").read(), scans(open("baseline-444.jpg", "rb").read())[0])
flipped("flipped-larger", large, scans(large)[0])
flipped("flipped-progressive-dc", prog, pscans[0])
flipped("flipped-progressive-ac", prog, pscans[1])
flipped("flipped-progressive-refinement", prog, pscans[-1])
# A marker in the middle of the scan.
c = bytearray(base)
c[(bstart + bend) // 2:(bstart + bend) // 2 + 2] = b"\xff\xc4"
write("marker-in-scan", c)
# The scan ends (at the end marker) before its last MCU.
write("scan-ends-early", base[:(bstart + bend) // 2] + b"\xff\xd9")
# Bytes left over between the scan's end and the end marker.
write("data-after-scan", base[:bend] + b"\x55" * 20 + base[bend:])
# A code the DC table lacks: the first scan's data all ones.
c = bytearray(prog)
c[pscans[0][1]:pscans[0][1] + 8] = b"\xff\x00" * 4
write("bad-code", c)
# A baseline scan with a progressive scan's band (Se 0).
c = bytearray(base)
c[bstart - 2] = 0
write("not-sequential", c)
# A progressive file without its first scan: the AC scans come before the
# DC scan they refine.
c = bytearray(prog)
write("out-of-sequence", c[:pscans[0][0]] + c[pscans[1][0]:])
# A Huffman table numbered past the four a file has.
c = bytearray(base)
dht = c.index(b"\xff\xc4")
c[dht + 4] = 0x05
write("table-number", c)
# A marker JPEG does not define, after SOI.
write("unknown-marker", base[:2] + b"\xff\xf3\x00\x04\x00\x00" + base[2:])
EOF
while read -r name; do
    check "$name.jpg is refused: its data is corrupt" refused $name.jpg "not a valid JPEG file: its data is corrupt"
done <<'EOF'
flipped
flipped-444
flipped-larger
flipped-progressive-dc
flipped-progressive-ac
flipped-progressive-refinement
marker-in-scan
scan-ends-early
data-after-scan
bad-code
not-sequential
out-of-sequence
table-number
unknown-marker
EOF

finish
