"""Pillow's SGI codec doing the job sgitool does, for bench/compare.

    pil_sgi.py load FILE.sgi OUT.pam     decode, write the pixels as PAM
    pil_sgi.py save IN.pam OUT.sgi       read PAM, encode (Pillow writes
                                         verbatim SGI only)
    pil_sgi.py topng IN.sgi OUT.png [LEVEL]
                                         decode, write a PNG at zlib level
                                         LEVEL (Pillow's default 6)
    pil_sgi.py topng-many LEVEL IN.sgi...
                                         the same for many files in one
                                         process, each to IN.pil.png

Pillow 9 neither reads nor writes PAM, so the few header lines are handled
here; the pixels go straight between the file and Pillow's buffer.
"""
import sys

from PIL import Image

MODES = {1: ("L", "GRAYSCALE"), 3: ("RGB", "RGB"), 4: ("RGBA", "RGB_ALPHA")}


def read_pam(path):
    fields = {}
    with open(path, "rb") as f:
        if f.readline().strip() != b"P7":
            raise ValueError(path + ": not a PAM file")
        for line in iter(f.readline, b""):
            if line.strip() == b"ENDHDR":
                break
            key, _, value = line.decode().partition(" ")
            fields[key] = value.strip()
        pixels = f.read()
    return int(fields["WIDTH"]), int(fields["HEIGHT"]), int(fields["DEPTH"]), pixels


def load(src, dst):
    image = Image.open(src)
    depth = {mode: d for d, (mode, _) in MODES.items()}[image.mode]
    pixels = image.tobytes()
    with open(dst, "wb") as f:
        f.write(b"P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL 255\nTUPLTYPE %s\nENDHDR\n"
                % (image.width, image.height, depth, MODES[depth][1].encode()))
        f.write(pixels)


def save(src, dst):
    width, height, depth, pixels = read_pam(src)
    mode = MODES[depth][0]
    Image.frombuffer(mode, (width, height), pixels, "raw", mode, 0, 1).save(dst, format="SGI")


def topng(src, dst, level=6):
    Image.open(src).save(dst, format="PNG", compress_level=int(level))


def topng_many(level, *sources):
    for src in sources:
        topng(src, src[:-4] + ".pil.png", level)


if __name__ == "__main__":
    if sys.argv[1] == "topng-many":
        topng_many(*sys.argv[2:])
    else:
        {"load": load, "save": save, "topng": topng}[sys.argv[1]](*sys.argv[2:])
