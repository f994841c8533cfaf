"""The timing loop of bench/compare: sgitool against Debian's other SGI
codecs, whole processes, on the same files, interleaved; and the conversions
between SGI and PNG against ImageMagick and Pillow, on the same pictures and
on a folder of generated textures (bench/textures.py).

Every repetition runs every job once (round-robin: one job of each tool
before the next repetition, the tools' order within a case rotated each
time), after one warm-up repetition whose outputs are checked against the
source pixels; oiiotool, by far the slowest, runs in the first three
repetitions only. Each process runs under GNU time (/usr/bin/time -f %M), which
reports its peak resident set; the wall time is taken here around it, so
every tool carries the same small cost of starting `time` (its own line in
the start-up table). Outputs go to files that are removed after each run,
outside the timing.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

from PIL import Image, ImageChops

CONTENTS = ("photo", "synthetic", "noise")
LAYOUTS = {"rgb": 3, "rgba": 4}
STORAGES = ("rle", "verbatim")
# Loads also read a run-length file that ImageMagick wrote: Pillow's and
# netpbm's readers refuse run-length rows without a terminating zero packet,
# which the module's files do not carry.
LOAD_STORAGES = ("rle", "rle-by-im", "verbatim")
TOOL_ORDER = ("sgitool", "ImageMagick", "netpbm", "Pillow", "oiiotool")
# The PNG conversions: SGI (run-length, written by ImageMagick, which every
# reader takes) to PNG, and PNG (written by ImageMagick) to run-length SGI.
PNG_CASES = (("photo", "rgb"), ("photo", "rgba"), ("synthetic", "rgb"), ("noise", "rgb"))


class Job:
    def __init__(self, op, case, tool, argv, out, stdout=None, pixel_bytes=0, check=None, floor=False):
        self.op, self.case, self.tool, self.argv = op, case, tool, argv
        self.out, self.stdout = out, stdout
        self.pixel_bytes, self.check, self.floor = pixel_bytes, check, floor
        self.times, self.rss, self.size = [], [], None
        self.note, self.valid, self.failed = "", True, None
        # oiiotool takes seconds a file, several times the slowest other
        # tool: three runs of it keep the whole comparison within minutes.
        self.max_runs = 3 if tool == "oiiotool" else None


def spawn(job, err_path, rss_path):
    # GNU time rather than our own wait4: a child of this Python process
    # would inherit its resident set as the starting high-water mark.
    argv = ["/usr/bin/time", "-f", "%M", "-o", rss_path] + job.argv
    devnull = os.open(os.devnull, os.O_RDWR)
    out_flags = os.O_WRONLY | os.O_CREAT | os.O_TRUNC
    actions = [(os.POSIX_SPAWN_DUP2, devnull, 0),
               (os.POSIX_SPAWN_OPEN, 2, err_path, out_flags, 0o644)]
    if job.stdout:
        actions.append((os.POSIX_SPAWN_OPEN, 1, job.stdout, out_flags, 0o644))
    else:
        actions.append((os.POSIX_SPAWN_DUP2, devnull, 1))
    t0 = time.perf_counter_ns()
    pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=actions)
    _, status, _ = os.wait4(pid, 0)
    elapsed = (time.perf_counter_ns() - t0) / 1e6
    os.close(devnull)
    with open(rss_path) as f:
        lines = f.read().split()
    rss = int(lines[-1]) if lines and lines[-1].isdigit() else 0
    return elapsed, rss, os.waitstatus_to_exitcode(status)


# ---- Pixels, for the checks ------------------------------------------------

def read_pnm(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:2] == b"P7":
        end = data.index(b"ENDHDR\n") + 7
        fields = dict(l.split(None, 1) for l in data[3:end].decode().splitlines() if " " in l)
        return int(fields["WIDTH"]), int(fields["HEIGHT"]), int(fields["DEPTH"]), data[end:]
    # P5 / P6: magic, width, height, maxval, one whitespace byte.
    tokens, pos = [], 2
    while len(tokens) < 3:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        start = pos
        while not data[pos:pos + 1].isspace():
            pos += 1
        tokens.append(int(data[start:pos]))
    depth = 3 if data[:2] == b"P6" else 1
    return tokens[0], tokens[1], depth, data[pos + 1:]


def read_pixels(path):
    if path.endswith((".pam", ".ppm", ".pgm", ".pnm")):
        return read_pnm(path)
    image = Image.open(path)
    image.load()
    depth = {"L": 1, "RGB": 3, "RGBA": 4}.get(image.mode)
    if depth is None:
        image = image.convert("RGBA")
        depth = 4
    return image.width, image.height, depth, image.tobytes()


def drop_alpha(pixels):
    out = bytearray(len(pixels) // 4 * 3)
    out[0::3], out[1::3], out[2::3] = pixels[0::4], pixels[1::4], pixels[2::4]
    return bytes(out)


def differs_only_where_translucent(width, height, expected, got):
    # In Pillow's C loops: the difference, masked to the opaque pixels, is
    # zero everywhere.
    want = Image.frombytes("RGBA", (width, height), expected)
    have = Image.frombytes("RGBA", (width, height), got)
    opaque = want.getchannel("A").point(lambda a: 255 if a == 255 else 0)
    diff = ImageChops.difference(want.convert("RGB"), have.convert("RGB"))
    return all(ImageChops.multiply(band, opaque).getbbox() is None for band in diff.split())


def compare_pixels(expected, got):
    """'' when equal, else a short note; the second value says whether the
    job did the whole job."""
    ew, eh, ed, ep = expected
    gw, gh, gd, gp = got
    if (ew, eh) != (gw, gh):
        return "wrong size %dx%d" % (gw, gh), False
    if ed == gd:
        if ep == gp:
            return "", True
        if ed == 4 and ep[3::4] == gp[3::4] and differs_only_where_translucent(ew, eh, ep, gp):
            # The decode is whole; the tool hands out colour multiplied by
            # alpha, losing what lies under transparent pixels.
            return "colour premultiplied by alpha", True
        return "pixels differ", False
    if ed == 4 and gd == 3:
        return ("RGB only: alpha dropped", False) if drop_alpha(ep) == gp else ("RGB only, pixels differ", False)
    return "%d channels, not %d" % (gd, ed), False


def load_check(source_pam):
    def check(job):
        return compare_pixels(read_pnm(source_pam), read_pixels(job.out))
    return check


def save_check(source_pam, rle):
    def check(job):
        with open(job.out, "rb") as f:
            head = f.read(3)
        note, whole = compare_pixels(read_pnm(source_pam), read_pixels_sgi(job.out))
        stored_rle = len(head) == 3 and head[2] == 1
        if stored_rle != rle:
            note = ("wrote %s" % ("run-length" if stored_rle else "verbatim")) + ("; " + note if note else "")
            whole = False
        return note, whole
    return check


def read_pixels_sgi(path):
    # ImageMagick reads every writer's files here, the module's run-length
    # rows without a terminating zero included (Pillow and netpbm refuse
    # those).
    pam = path + ".check.pam"
    subprocess.run(["/usr/bin/convert", "sgi:" + path, "pam:" + pam], check=True, capture_output=True)
    try:
        return read_pnm(pam)
    finally:
        os.unlink(pam)


# ---- The jobs ----------------------------------------------------------------

def pam_to_ppm(src, dst):
    width, height, depth, pixels = read_pnm(src)
    with open(dst, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (width, height))
        f.write(pixels)


def build_jobs(a, tools):
    inp, out = os.path.join(a.work, "in"), os.path.join(a.work, "out")
    py, pil = tools["python3"], os.path.join(a.root, "bench", "pil_sgi.py")
    jobs = []
    for op in ("load", "save"):
        for content in CONTENTS:
            for layout, depth in LAYOUTS.items():
                for storage in (LOAD_STORAGES if op == "load" else STORAGES):
                    case = "%s %s-%s-%s" % (op, content, layout, storage)
                    tag = "%s-%s-%s" % (content, layout, storage)
                    src_pam = os.path.join(inp, "%s-%s.pam" % (content, layout))
                    sgi = os.path.join(inp, tag + ".sgi")
                    px = a.size * a.size * depth
                    o = lambda tool, ext: os.path.join(out, "%s-%s-%s%s" % (op, tool, tag, ext))
                    if op == "load":
                        ck = load_check(src_pam)
                        jobs.append(Job(op, case, "sgitool", [tools["sgitool"], "load", sgi, o("sgitool", ".pam")],
                                        o("sgitool", ".pam"), None, px, ck))
                        jobs.append(Job(op, case, "ImageMagick",
                                        [tools["convert"], "sgi:" + sgi, "pam:" + o("im", ".pam")],
                                        o("im", ".pam"), None, px, ck))
                        jobs.append(Job(op, case, "netpbm", [tools["sgitopnm"], sgi], o("netpbm", ".ppm"),
                                        o("netpbm", ".ppm"), px, ck))
                        jobs.append(Job(op, case, "Pillow", [py, pil, "load", sgi, o("pil", ".pam")],
                                        o("pil", ".pam"), None, px, ck))
                        if depth == 3:
                            argv = [tools["oiiotool"], sgi, "-o", o("oiio", ".ppm")]
                            oo = o("oiio", ".ppm")
                        else:
                            oo = o("oiio", ".tif")
                            argv = [tools["oiiotool"], sgi, "--compression", "none", "-o", oo]
                        jobs.append(Job(op, case, "oiiotool", argv, oo, None, px, ck))
                        jobs.append(Job(op, case, "cat > /dev/null", [tools["cat"], sgi], None, None, px, None,
                                        floor=True))
                    else:
                        rle = storage == "rle"
                        ck = save_check(src_pam, rle)
                        jobs.append(Job(op, case, "sgitool",
                                        [tools["sgitool"], "save", src_pam, o("sgitool", ".sgi"),
                                         "--rle" if rle else "--verbatim"], o("sgitool", ".sgi"), None, px, ck))
                        jobs.append(Job(op, case, "ImageMagick",
                                        [tools["convert"], src_pam, "-compress", "RLE" if rle else "None",
                                         "sgi:" + o("im", ".sgi")], o("im", ".sgi"), None, px, ck))
                        if depth == 3:
                            jobs.append(Job(op, case, "netpbm",
                                            [tools["pnmtosgi"], "-rle" if rle else "-verbatim", src_pam],
                                            o("netpbm", ".sgi"), o("netpbm", ".sgi"), px, ck))
                        if not rle:
                            jobs.append(Job(op, case, "Pillow", [py, pil, "save", src_pam, o("pil", ".sgi")],
                                            o("pil", ".sgi"), None, px, ck))
                            oin = os.path.join(inp, "%s-%s.%s" % (content, layout, "ppm" if depth == 3 else "tif"))
                            # Without the option oiiotool multiplies the TIFF's colour by alpha.
                            jobs.append(Job(op, case, "oiiotool",
                                            [tools["oiiotool"], "--iconfig", "oiio:UnassociatedAlpha", "1", oin,
                                             "-o", o("oiio", ".sgi")],
                                            o("oiio", ".sgi"), None, px, ck))
    return jobs


def build_png_jobs(a, tools):
    inp, out = os.path.join(a.work, "in"), os.path.join(a.work, "out")
    py, pil = tools["python3"], os.path.join(a.root, "bench", "pil_sgi.py")
    jobs = []
    for content, layout in PNG_CASES:
        tag = "%s-%s" % (content, layout)
        src_pam = os.path.join(inp, tag + ".pam")
        sgi = os.path.join(inp, tag + "-rle-by-im.sgi")
        png = os.path.join(inp, tag + ".png")
        px = a.size * a.size * LAYOUTS[layout]
        o = lambda op, tool, ext: os.path.join(out, "%s-%s-%s%s" % (op, tool, tag, ext))
        case = "sgi->png %s" % tag
        ck = load_check(src_pam)
        jobs.append(Job("sgi->png", case, "sgitool", [tools["sgitool"], "load", sgi, o("topng", "sgitool", ".png")],
                        o("topng", "sgitool", ".png"), None, px, ck))
        jobs.append(Job("sgi->png", case, "ImageMagick",
                        [tools["convert"], "sgi:" + sgi, "png:" + o("topng", "im", ".png")],
                        o("topng", "im", ".png"), None, px, ck))
        for level in (6, 1):
            jobs.append(Job("sgi->png", case, "Pillow (level %d)" % level,
                            [py, pil, "topng", sgi, o("topng", "pil%d" % level, ".png"), str(level)],
                            o("topng", "pil%d" % level, ".png"), None, px, ck))
        case = "png->sgi %s" % tag
        ck = save_check(src_pam, True)
        jobs.append(Job("png->sgi", case, "sgitool",
                        [tools["sgitool"], "save", png, o("tosgi", "sgitool", ".sgi"), "--rle"],
                        o("tosgi", "sgitool", ".sgi"), None, px, ck))
        jobs.append(Job("png->sgi", case, "ImageMagick",
                        [tools["convert"], png, "-compress", "RLE", "sgi:" + o("tosgi", "im", ".sgi")],
                        o("tosgi", "im", ".sgi"), None, px, ck))
    return jobs


def build_startup_jobs(a, tools):
    inp, out = os.path.join(a.work, "in"), os.path.join(a.work, "out")
    py, pil = tools["python3"], os.path.join(a.root, "bench", "pil_sgi.py")
    # Start-up: each tool on a 1 x 1 picture.
    tiny_sgi, tiny_pam = os.path.join(inp, "tiny-rgb-rle.sgi"), os.path.join(inp, "tiny-rgb.pam")
    tiny_ppm = os.path.join(inp, "tiny-rgb.ppm")
    to = lambda name: os.path.join(out, "tiny-" + name)
    startup = [
        Job("start", "empty process", "true", [shutil.which("true") or "/usr/bin/true"], None),
        Job("start", "load 1x1", "sgitool", [tools["sgitool"], "load", tiny_sgi, to("s.pam")], to("s.pam")),
        Job("start", "load 1x1", "ImageMagick", [tools["convert"], "sgi:" + tiny_sgi, "pam:" + to("im.pam")],
            to("im.pam")),
        Job("start", "load 1x1", "netpbm", [tools["sgitopnm"], tiny_sgi], to("n.ppm"), to("n.ppm")),
        Job("start", "load 1x1", "Pillow", [py, pil, "load", tiny_sgi, to("p.pam")], to("p.pam")),
        Job("start", "load 1x1", "oiiotool", [tools["oiiotool"], tiny_sgi, "-o", to("o.ppm")], to("o.ppm")),
        Job("start", "load 1x1", "cat > /dev/null", [tools["cat"], tiny_sgi], None),
        Job("start", "save 1x1", "sgitool", [tools["sgitool"], "save", tiny_pam, to("s.sgi"), "--rle"], to("s.sgi")),
        Job("start", "save 1x1", "ImageMagick", [tools["convert"], tiny_pam, "-compress", "RLE", "sgi:" + to("im.sgi")],
            to("im.sgi")),
        Job("start", "save 1x1", "netpbm", [tools["pnmtosgi"], "-rle", tiny_pam], to("n.sgi"), to("n.sgi")),
        Job("start", "save 1x1", "Pillow", [py, pil, "save", tiny_pam, to("p.sgi")], to("p.sgi")),
        Job("start", "save 1x1", "oiiotool", [tools["oiiotool"], tiny_ppm, "-o", to("o.sgi")], to("o.sgi")),
    ]
    return startup


def prepare_png_inputs(a, tools):
    inp = os.path.join(a.work, "in")
    for content, layout in PNG_CASES:
        tag = "%s-%s" % (content, layout)
        subprocess.run([tools["convert"], os.path.join(inp, tag + ".pam"), "png:" + os.path.join(inp, tag + ".png")],
                       check=True)
        sgi = os.path.join(inp, tag + "-rle-by-im.sgi")
        if not os.path.exists(sgi):
            subprocess.run([tools["convert"], os.path.join(inp, tag + ".pam"), "-compress", "RLE", "sgi:" + sgi],
                           check=True)


def prepare_inputs(a, tools):
    inp = os.path.join(a.work, "in")
    for content in CONTENTS:
        pam_to_ppm(os.path.join(inp, content + "-rgb.pam"), os.path.join(inp, content + "-rgb.ppm"))
        # oiiotool reads no PAM: its RGBA input is an uncompressed TIFF.
        subprocess.run([tools["convert"], os.path.join(inp, content + "-rgba.pam"), "-compress", "None",
                        os.path.join(inp, content + "-rgba.tif")], check=True)
        for layout in LAYOUTS:
            pam = os.path.join(inp, "%s-%s.pam" % (content, layout))
            for storage in STORAGES:
                # The files every tool loads are the module's own ...
                subprocess.run([tools["sgitool"], "save", pam,
                                os.path.join(inp, "%s-%s-%s.sgi" % (content, layout, storage)), "--" + storage],
                               check=True)
            # ... and one run-length file that ImageMagick wrote.
            subprocess.run([tools["convert"], pam, "-compress", "RLE",
                            "sgi:" + os.path.join(inp, "%s-%s-rle-by-im.sgi" % (content, layout))], check=True)
    with open(os.path.join(inp, "tiny-rgb.pam"), "wb") as f:
        f.write(b"P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n\x80\x40\x20")
    pam_to_ppm(os.path.join(inp, "tiny-rgb.pam"), os.path.join(inp, "tiny-rgb.ppm"))
    subprocess.run([tools["sgitool"], "save", os.path.join(inp, "tiny-rgb.pam"),
                    os.path.join(inp, "tiny-rgb-rle.sgi"), "--rle"], check=True)


def by_case(jobs):
    """The jobs grouped by case, cases in the order they first come."""
    groups = {}
    for job in jobs:
        groups.setdefault(job.case, []).append(job)
    return groups


def print_failed_row(case, job):
    print("| %s | %s | - | - | - | - | - | %s |" % (case, job.tool, job.failed or "not run"))


def run_all(a, jobs, err_path):
    cases = list(by_case(jobs).values())
    started = time.time()
    for rep in range(a.runs + 1):
        for group in cases:
            k = rep % len(group)
            for job in group[k:] + group[:k]:
                if job.failed is not None or (job.max_runs is not None and rep > job.max_runs):
                    continue
                ms, rss, code = spawn(job, err_path, err_path + ".rss")
                if code != 0:
                    with open(err_path, "rb") as f:
                        msg = f.read().decode(errors="replace").strip().splitlines()
                    job.failed = "exit %d%s" % (code, (": " + msg[-1][:60]) if msg else "")
                    continue
                if rep == 0:
                    # Warm-up: the caches settle, and the output is checked.
                    if job.out:
                        job.size = os.path.getsize(job.out)
                    if job.check:
                        try:
                            job.note, job.valid = job.check(job)
                        except Exception as e:  # an unreadable output is a finding, not a crash
                            job.note, job.valid = "output unreadable: %s" % str(e)[:50], False
                else:
                    job.times.append(ms)
                    job.rss.append(rss)
                if job.out and os.path.exists(job.out):
                    os.unlink(job.out)
        print("compare: repetition %d of %d done (%.0f s)" % (rep, a.runs, time.time() - started),
              file=sys.stderr, flush=True)


# ---- Report ----------------------------------------------------------------

def fmt_bytes(n):
    return "-" if n is None else "{:,}".format(n)


def report(a, jobs, startup):
    print("\n| case | tool | median ms | MB/s | peak RSS MiB | output bytes | x fastest peer | note |")
    print("|---|---|---:|---:|---:|---:|---:|---|")
    summary = {"load": [], "save": []}
    rss_limit = {"load": [], "save": []}
    for case, group in by_case(jobs).items():
        peers = [j for j in group if j.tool != "sgitool" and not j.floor and j.valid and j.failed is None and j.times]
        fastest = min(peers, key=lambda j: statistics.median(j.times)) if peers else None
        fast_ms = statistics.median(fastest.times) if fastest else None
        for job in group:
            if job.failed is not None or not job.times:
                print_failed_row(case, job)
                continue
            ms = statistics.median(job.times)
            mbs = job.pixel_bytes / (ms / 1000) / 1e6
            rss = max(job.rss) / 1024
            ratio = "%.2f" % (ms / fast_ms) if fast_ms and not job.floor else "-"
            if job is fastest:
                ratio += " (fastest)"
            note = job.note if job.note else ("floor: page cache" if job.floor else "")
            print("| %s | %s | %.1f | %.0f | %.1f | %s | %s | %s |" % (
                case, job.tool, ms, mbs, rss, fmt_bytes(job.size), ratio, note))
            if job.tool == "sgitool":
                op = job.op
                if fast_ms:
                    key = "load, ImageMagick's files" if case.endswith("-by-im") else op
                    summary.setdefault(key, []).append((ms / fast_ms, case, fastest.tool))
                # Both hold about a row: a save reads each row from its PAM
                # file when the module asks for it.
                limit = 8.0 if op == "load" else 16.0
                rss_limit[op].append((rss, limit, case))

    print("\nProcess start-up (1 x 1 picture, RGB; save run-length where the tool can):\n")
    print("| job | tool | median ms | peak RSS MiB |")
    print("|---|---|---:|---:|")
    for job in startup:
        if job.failed is not None or not job.times:
            print("| %s | %s | - | %s |" % (job.case, job.tool, job.failed or "not run"))
            continue
        print("| %s | %s | %.1f | %.1f |" % (job.case, job.tool, statistics.median(job.times), max(job.rss) / 1024))

    print("\nTargets (sgitool's median over the fastest peer's, same case, same run):")
    for op, goal in (("load", 0.5), ("load, ImageMagick's files", 0.5), ("save", 2 / 3)):
        rows = summary.get(op, [])
        if not rows:
            print("  %s: no figures" % op)
            continue
        worst = max(rows)
        met = sum(1 for r in rows if r[0] <= goal)
        print("  %s: at most %.2f wanted; worst %.2f (%s, fastest peer %s); %d of %d cases meet it" % (
            op, goal, worst[0], worst[1], worst[2], met, len(rows)))
    for op in ("load", "save"):
        if rss_limit[op]:
            worst = max(rss_limit[op], key=lambda r: r[0] - r[1])
            over = sum(1 for r in rss_limit[op] if r[0] > r[1])
            print("  sgitool %s peak RSS: largest %.1f MiB against a limit of %.1f MiB (%s); %d over" % (
                op, worst[0], worst[1], worst[2], over))


def report_png(a, jobs):
    print("\n| case | tool | median ms | peak RSS MiB | output bytes | x ImageMagick time | x ImageMagick bytes | note |")
    print("|---|---|---:|---:|---:|---:|---:|---|")
    targets = []
    for case, group in by_case(jobs).items():
        im = next((j for j in group if j.tool == "ImageMagick" and j.times and j.failed is None), None)
        im_ms = statistics.median(im.times) if im else None
        for job in group:
            if job.failed is not None or not job.times:
                print_failed_row(case, job)
                continue
            ms = statistics.median(job.times)
            rss = max(job.rss) / 1024
            t = "%.3f" % (ms / im_ms) if im_ms else "-"
            b = "%.3f" % (job.size / im.size) if im and im.size and job.size and job.op == "sgi->png" else "-"
            print("| %s | %s | %.1f | %.1f | %s | %s | %s | %s |" % (
                case, job.tool, ms, rss, fmt_bytes(job.size), t, b, job.note))
            if job.tool == "sgitool" and im_ms:
                targets.append((job, ms / im_ms, job.size / im.size if im.size and job.size else None, rss))
    print("\nTargets (sgitool over ImageMagick, same case, same run):")
    for job, t, b, rss in targets:
        if job.op == "sgi->png":
            print("  %s: time %.3f (at most 0.10 wanted), bytes %.3f (at most 1.05), peak %.1f MiB (at most 96)%s" % (
                job.case, t, b, rss, "" if job.valid else "; OUTPUT WRONG: " + job.note))
        else:
            print("  %s: time %.3f (at most 0.40 wanted)%s" % (job.case, t, "" if job.valid else "; OUTPUT WRONG: " + job.note))


def run_textures(a, tools):
    """The texture folder: each tool converts every file in its own process;
    the loop's time and the PNGs' total size."""
    tex = os.path.join(a.work, "tex")
    py, pil = tools["python3"], os.path.join(a.root, "bench", "pil_sgi.py")
    shutil.rmtree(tex, ignore_errors=True)
    made = subprocess.run([py, os.path.join(a.root, "bench", "textures.py"), tex], check=True,
                          capture_output=True, text=True).stdout.strip()
    pams = sorted(os.path.join(tex, n) for n in os.listdir(tex) if n.endswith(".pam"))
    sgis = []
    for pam in pams:
        sgi = pam[:-4] + ".sgi"
        # Pillow reads no run-length file without terminating zeros:
        # ImageMagick writes the SGI files every tool reads.
        subprocess.run([tools["convert"], pam, "-compress", "RLE", "sgi:" + sgi], check=True)
        sgis.append(sgi)
    loops = {
        "sgitool": lambda sgi, png: [tools["sgitool"], "load", sgi, png],
        "ImageMagick": lambda sgi, png: [tools["convert"], "sgi:" + sgi, "png:" + png],
        "Pillow (level 6)": lambda sgi, png: [py, pil, "topng", sgi, png, "6"],
    }
    results = {}
    for tool, argv in loops.items():
        total_ms, total_bytes, wrong = 0.0, 0, 0
        err = os.path.join(a.work, "stderr.txt")
        for pam, sgi in zip(pams, sgis):
            png = sgi[:-4] + ".out.png"
            job = Job("tex", "tex", tool, argv(sgi, png), png)
            ms, _, code = spawn(job, err, err + ".rss")
            if code != 0:
                wrong += 1
                continue
            total_ms += ms
            total_bytes += os.path.getsize(png)
            if tool == "sgitool" and compare_pixels(read_pnm(pam), read_pixels(png))[0]:
                wrong += 1
            os.unlink(png)
        results[tool] = (total_ms, total_bytes, wrong)
    im_ms, im_bytes, _ = results["ImageMagick"]
    print("\nTextures: %s (bench/textures.py), SGI run-length files by ImageMagick; each tool converts every file "
          "to PNG in a process of its own:\n" % made)
    print("| tool | loop s | PNG bytes in all | x ImageMagick time | x ImageMagick bytes | files wrong or failed |")
    print("|---|---:|---:|---:|---:|---:|")
    for tool, (ms, size, wrong) in results.items():
        print("| %s | %.2f | %s | %.3f | %.3f | %d |" % (tool, ms / 1000, fmt_bytes(size), ms / im_ms,
                                                        size / im_bytes, wrong))
    ms, size, wrong = results["sgitool"]
    print("\n  textures: bytes %.3f of ImageMagick's (at most 1.05 wanted); %d wrong" % (size / im_bytes, wrong))


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--root", required=True)
    p.add_argument("--work", required=True)
    p.add_argument("--sgitool", required=True)
    p.add_argument("--runs", type=int, default=5)
    p.add_argument("--size", type=int, default=4096)
    p.add_argument("--only", choices=("all", "sgi", "png"), default="all")
    a = p.parse_args()

    tools = {"sgitool": a.sgitool, "convert": "/usr/bin/convert", "python3": "/usr/bin/python3"}
    for name in ("sgitopnm", "pnmtosgi", "oiiotool", "cat"):
        tools[name] = shutil.which(name) or name
    os.makedirs(os.path.join(a.work, "out"), exist_ok=True)
    err = os.path.join(a.work, "stderr.txt")
    if a.only in ("all", "sgi"):
        prepare_inputs(a, tools)
        jobs, startup = build_jobs(a, tools), build_startup_jobs(a, tools)
        run_all(a, jobs + startup, err)
        report(a, jobs, startup)
    if a.only in ("all", "png"):
        print("\nSGI <-> PNG (SGI files written by ImageMagick, run-length; PNG files written by ImageMagick):")
        prepare_png_inputs(a, tools)
        png_jobs = build_png_jobs(a, tools)
        run_all(a, png_jobs, err)
        report_png(a, png_jobs)
        run_textures(a, tools)


if __name__ == "__main__":
    main()
