#!/bin/bash
# The damage rule of `sgitool check` held to the readers on the system:
# Pillow, netpbm's sgitopnm, ImageMagick's convert and OpenImageIO's
# oiiotool, each a black box, and the module (sgitool load --lenient). For
# the crafted files of the check tests whose findings are about the rows,
# planes and tables (tests/tool/check_files.py):
#   - every file that check passes (no FAIL): every reader that reads it
#     gives the module's pixels;
#   - every file that check FAILs: one of them refuses it, or two of them
#     give different pixels.
# The readers' refusals are part of the rule too: Pillow and netpbm refuse
# rows without a terminating zero. Pillow takes one channel only with
# dimension 2, so the files of dimension 3 are read with that byte set to
# 2, which no finding is about. A reader that is not installed is skipped,
# visibly.
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/../tool/lib.sh" "$1"
PYTHON=/usr/bin/python3
CONVERT=/usr/bin/convert

readers=()
if $PYTHON -c 'import PIL' 2>/dev/null; then readers+=(pillow); else skip "Pillow: python3-pil is not installed"; fi
if command -v sgitopnm >/dev/null; then readers+=(netpbm); else skip "netpbm: sgitopnm is not installed"; fi
if [ -x $CONVERT ]; then readers+=(imagemagick); else skip "ImageMagick: $CONVERT is not installed"; fi
if command -v oiiotool >/dev/null; then readers+=(oiio); else skip "OpenImageIO: oiiotool is not installed (openimageio-tools)"; fi
[ ${#readers[@]} -gt 1 ] || skip_all "fewer than two of the readers are installed"

# to8 FILE: the pixels of a PGM or PAM file of one channel at 8 bits a
# sample (a maximum of 65535 taken to 8 bits, the nearest value), on stdout.
cat >to8.py <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
if data[:2] == b"P7":
    head, pixels = data.split(b"ENDHDR\n", 1)
    fields = dict(line.split(b" ", 1) for line in head.split(b"\n")[1:] if b" " in line)
    maxval = int(fields[b"MAXVAL"])
else:
    tokens, at = [], 2
    while len(tokens) < 3:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at)
            continue
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        tokens.append(int(data[at:end]))
        at = end
    maxval, pixels = tokens[2], data[at + 1:]
if maxval > 255:
    pixels = bytes((((a << 8) | b) * 255 + 32767) // 65535 for a, b in zip(pixels[0::2], pixels[1::2]))
sys.stdout.buffer.write(pixels)
PY

# read_as READER FILE: the file's pixels as that reader decodes them, top
# row first, 8 bits a sample, into got.raw; fails when it refuses the file.
read_as() {
    local reader=$1 file=$2
    rm -f got.raw out.pam oi.pgm nb.pgm
    case $reader in
    module)
        "$SGITOOL" load --lenient -q "$file" out.pam 2>reader.err && $PYTHON to8.py out.pam >got.raw
        ;;
    pillow)
        $PYTHON - "$file" <<'PY' 2>reader.err
import sys
from PIL import Image
im = Image.open(sys.argv[1])
if im.mode not in ("L", "I;16B"):
    sys.exit("mode " + im.mode)
data = im.tobytes()
if im.mode == "I;16B":
    data = bytes((((a << 8) | b) * 255 + 32767) // 65535 for a, b in zip(data[0::2], data[1::2]))
open("got.raw", "wb").write(data)
PY
        ;;
    netpbm)
        sgitopnm "$file" >nb.pgm 2>reader.err && $PYTHON to8.py nb.pgm >got.raw
        ;;
    imagemagick)
        $CONVERT "$file" -depth 8 gray:got.raw 2>reader.err && test ! -s reader.err
        ;;
    oiio)
        # In a subshell, which takes the report of an abort with it.
        (oiiotool "$file" -d uint8 -o oi.pgm) >reader.err 2>&1 && $PYTHON to8.py oi.pgm >got.raw
        ;;
    esac
    test -s got.raw
}

python3 "$HERE/../tool/check_files.py" || fail "check_files.py writes the crafted files"
files="ok-rle ok-verbatim plane-cut table-cut row-outside row-outside-end row-outside-cut packet-cut row-short
    row-long row-long-runs module zero-literal zero-literal-mid zero-literal-wide zero-run no-terminator rows-overlap
    rows-overlap-start rows-shared row-slack row-slack-cut row-slack-zeros row-slack-filled gap trailing-bytes
    trailing-bytes-verbatim two-byte-samples"
for name in $files; do
    if [ ! -s $name.sgi ]; then
        fail "$name.sgi is one of the crafted files"
        continue
    fi
    # Dimension 2 for Pillow (byte 5; the files are of one channel).
    printf '\002' | dd of=$name.sgi bs=1 seek=5 conv=notrunc status=none
    "$SGITOOL" check $name.sgi >verdict.txt
    verdict=$(cut -d' ' -f1 verdict.txt)
    took=() refused=()
    for reader in module "${readers[@]}"; do
        if read_as $reader $name.sgi; then
            mv got.raw "$reader.raw"
            took+=("$reader")
        else
            refused+=("$reader")
        fi
    done
    # The readers that give other pixels than the module's, or than the
    # first reader's where the module refuses the file.
    differ=()
    for reader in "${took[@]:1}"; do
        cmp -s "${took[0]}.raw" "$reader.raw" || differ+=("$reader")
    done
    echo "    $name.sgi: check $verdict; ${took[*]:-nobody} read it${refused[*]:+, ${refused[*]} refuse it}${differ[*]:+; ${differ[*]} give other pixels than ${took[0]}}"
    if [ "$verdict" = FAIL ]; then
        check "$name.sgi: check FAILs it, and the module and readers do not agree on it" \
            test ${#refused[@]} -gt 0 -o ${#differ[@]} -gt 0
    else
        check "$name.sgi: check passes it ($verdict), and every reader that reads it gives the module's pixels" \
            eval "test '${took[0]:-}' = module && test ${#differ[@]} -eq 0"
    fi
done

finish
