#!/bin/bash
# Batches of large pictures on both targets, more than a 32-bit address
# space holds at once, are converted at -j 8 as at -j 1, each output the
# same as the file converted alone: eight 12000 x 12000 RGBA pictures of
# 576 MiB, as PNG files into SGI (each decoded whole) and as SGI files to
# PNG (each loaded into a whole picture, deflated in pieces that may take as
# much again). -j 8 whatever the processors, as the default -j would be on
# a machine of eight. The pictures are flat, so that their files take
# little room: a PNG of 570 KiB, an SGI file whose row table points every
# row at one run.
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/lib.sh" "$1"

size=12000
python3 - "$size" big.png <<'EOF' || exit 1
import struct, sys, zlib
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
size, out = int(sys.argv[1]), sys.argv[2]
packer = zlib.compressobj(9)
row = b"\0" + bytes([40, 90, 200, 255]) * size
data = b"".join(packer.compress(row) for _ in range(size)) + packer.flush()
with open(out, "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", data) + chunk(b"IEND", b""))
EOF
python3 "$HERE/large_files.py" flat $size $size 4 77 big.sgi || exit 1
mkdir -p pngs sgis
for i in 1 2 3 4 5 6 7 8; do
    cp big.png pngs/p$i.png
    cp big.sgi sgis/s$i.sgi
done

# DIR: every output of the batch is the one made alone.
all_alike() {
    local f
    for f in "$1"/*; do same_bytes "$f" "$2" || return 1; done
    test "$(ls "$1" | wc -l)" -eq 8
}

"$SGITOOL" save big.png alone.sgi || exit 1
"$SGITOOL" save -o saved -j 8 pngs/*.png 2>err.txt
status=$?
check "save -o DIR -j 8 of eight 12000 x 12000 RGBA PNG files converts every one" \
    eval "test $status -eq 0 && grep -q '^sgitool: 8 files converted, 0 failed, ' err.txt && ! grep -q 'out of memory' err.txt"
check "each is the SGI file save IN OUT writes" all_alike saved/pngs alone.sgi
rm -rf saved

"$SGITOOL" load big.sgi alone.png || exit 1
"$SGITOOL" load -o loaded -j 8 sgis/*.sgi 2>err.txt
status=$?
check "load -o DIR -j 8 of eight 12000 x 12000 RGBA SGI files to PNG converts every one" \
    eval "test $status -eq 0 && grep -q '^sgitool: 8 files converted, 0 failed, ' err.txt && ! grep -q 'out of memory' err.txt"
check "each is the PNG file load FILE OUT writes" all_alike loaded/sgis alone.png
rm -rf loaded

finish
