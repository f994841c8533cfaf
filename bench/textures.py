"""A folder of generated textures, the kind of small pictures games and
3-D scenes keep by the hundred: mixed sizes (32 x 32 to 1024 x 1024, most of
them small), grey, RGB and RGBA, made of flat areas, gradients, antialiased
edges and noise in varying shares. The same seed gives the same files.

  textures.py DIR [--count N] [--seed S]

writes DIR/tex-NNN-KIND-WxH.pam (PAM, 8 bits a sample: GRAYSCALE, RGB or
RGB_ALPHA) and prints the number of files and of pixel bytes.
"""
import argparse
import os
import random

from PIL import Image, ImageChops, ImageDraw, ImageFilter

SIZES = (32, 48, 64, 96, 128, 256, 512, 1024)
SIZE_WEIGHTS = (14, 6, 18, 6, 18, 16, 8, 3)
KINDS = ("L", "RGB", "RGBA")


def colour(rng, mode):
    if mode == "L":
        return rng.randrange(256)
    return tuple(rng.randrange(256) for _ in range(3))


def gradient(rng, mode, w, h):
    g = Image.linear_gradient("L").resize((w, h)).rotate(rng.choice((0, 90, 180, 270)), expand=False)
    if mode == "L":
        return g
    a, b = colour(rng, "RGB"), colour(rng, "RGB")
    return Image.composite(Image.new("RGB", (w, h), a), Image.new("RGB", (w, h), b), g)


def shapes(rng, base, count):
    """Flat shapes with antialiased edges: drawn at four times the size and
    brought down."""
    w, h = base.size
    big = base.resize((w * 4, h * 4), Image.NEAREST)
    draw = ImageDraw.Draw(big)
    for _ in range(count):
        x0, y0 = rng.randrange(w * 4), rng.randrange(h * 4)
        x1, y1 = x0 + rng.randrange(4, w * 2 + 5), y0 + rng.randrange(4, h * 2 + 5)
        fill = colour(rng, base.mode)
        if rng.random() < 0.5:
            draw.ellipse((x0, y0, x1, y1), fill=fill)
        else:
            draw.polygon([(x0, y0), (x1, y0 + rng.randrange(h * 2)), (x0 + rng.randrange(w * 2), y1)], fill=fill)
    return big.resize((w, h), Image.LANCZOS)


def noise(rng, mode, w, h, sigma):
    n = Image.effect_noise((w, h), sigma)
    if mode == "L":
        return n
    return Image.merge("RGB", [Image.effect_noise((w, h), sigma) for _ in range(3)])


def texture(rng, mode, w, h):
    base_mode = "L" if mode == "L" else "RGB"
    style = rng.choice(("flat", "gradient", "shapes", "noisy", "mixed"))
    if style == "flat":
        img = Image.new(base_mode, (w, h), colour(rng, base_mode))
        img = shapes(rng, img, rng.randrange(1, 4))
    elif style == "gradient":
        img = gradient(rng, base_mode, w, h)
    elif style == "shapes":
        img = shapes(rng, Image.new(base_mode, (w, h), colour(rng, base_mode)), rng.randrange(3, 12))
    elif style == "noisy":
        img = noise(rng, base_mode, w, h, rng.choice((8, 24, 64)))
        img = img.filter(ImageFilter.GaussianBlur(rng.choice((0, 0.6, 1.5))))
    else:
        img = shapes(rng, gradient(rng, base_mode, w, h), rng.randrange(2, 8))
        img = ImageChops.add(img, noise(rng, base_mode, w, h, 6), 1, -48)
    if mode == "RGBA":
        alpha_style = rng.choice(("opaque-edges", "gradient", "shape"))
        if alpha_style == "gradient":
            alpha = gradient(rng, "L", w, h)
        else:
            alpha = shapes(rng, Image.new("L", (w, h), 0 if alpha_style == "shape" else 255), rng.randrange(1, 5))
        img = img.convert("RGBA")
        img.putalpha(alpha)
    return img


def write_pam(path, img):
    depth = {"L": 1, "RGB": 3, "RGBA": 4}[img.mode]
    tupl = {1: "GRAYSCALE", 3: "RGB", 4: "RGB_ALPHA"}[depth]
    with open(path, "wb") as f:
        f.write(b"P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL 255\nTUPLTYPE %s\nENDHDR\n"
                % (img.width, img.height, depth, tupl.encode()))
        f.write(img.tobytes())
    return img.width * img.height * depth


def main():
    p = argparse.ArgumentParser()
    p.add_argument("dir")
    p.add_argument("--count", type=int, default=300)
    p.add_argument("--seed", type=int, default=9)
    a = p.parse_args()
    os.makedirs(a.dir, exist_ok=True)
    rng = random.Random(a.seed)
    total = 0
    for i in range(a.count):
        w = rng.choices(SIZES, SIZE_WEIGHTS)[0]
        h = w if rng.random() < 0.7 else rng.choices(SIZES, SIZE_WEIGHTS)[0]
        mode = rng.choice(KINDS)
        img = texture(rng, mode, w, h)
        total += write_pam(os.path.join(a.dir, "tex-%03d-%s-%dx%d.pam" % (i, mode.lower(), w, h)), img)
    print("%d textures, %d pixel bytes" % (a.count, total))


if __name__ == "__main__":
    main()
