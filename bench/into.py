"""The conversions into SGI, and PNG out of it, side by side in one run:
sgitool against ImageMagick's convert, whole processes, interleaved
(bench/compare's ONLY=into part, or run alone).

Single files, median of --runs after a warm-up, peak RSS by GNU time:
  - PNG to run-length SGI, the 4096 x 4096 photograph (a PNG by ImageMagick);
  - JPEG to run-length SGI, Debian's Fossa_by_Jasper_Roks.jpg (4096 x 2304);
  - run-length SGI (by ImageMagick) to PNG, the photograph: time and bytes.
Folders (one sgitool command, -j 1, against a shell loop of convert):
  - PNG to SGI and JPEG to SGI (`sgitool save -o DIR -j 1`);
  - SGI to PNG (`sgitool load -o DIR -j 1`): time and total bytes;
for the generated textures (bench/textures.py, 300 by default) and for
real ones, Debian's colobot-common-textures (its PNG files of 32 to 1024
pixels a side). sgitool's outputs are checked against convert's decoding
of the same inputs in the warm-up.

--versus OLD/sgitool times an earlier build's sgitool on every job too, in
the same run and in turn with the other two, and adds its columns to the
table.
"""
import argparse
import glob
import os
import shutil
import statistics
import subprocess
import sys
import time

CONVERT = "/usr/bin/convert"
PHOTO = "/usr/share/backgrounds/Infinite-Sea_by_Aury88.jpg"
FOSSA = "/usr/share/backgrounds/Fossa_by_Jasper_Roks.jpg"
COLOBOT = "/usr/share/games/colobot"


def timed(argv, shell=False):
    """Wall ms and peak RSS KiB of one process (GNU time)."""
    rss = "/dev/shm/into-rss.%d" % os.getpid()
    cmd = ["/usr/bin/time", "-f", "%M", "-o", rss] + (["bash", "-c", argv] if shell else argv)
    t0 = time.perf_counter()
    done = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    ms = (time.perf_counter() - t0) * 1000
    if done.returncode != 0:
        sys.exit("into: failed: %s\n%s" % (argv, done.stderr.decode(errors="replace")[-2000:]))
    with open(rss) as f:
        kib = int(f.read().split()[-1])
    return ms, kib


def raw_pixels(path, channels):
    """The file's samples as convert decodes them (RGB or RGBA)."""
    return subprocess.run([CONVERT, path, "-depth", "8", ("rgba" if channels == 4 else "rgb") + ":-"],
                          check=True, capture_output=True).stdout


def identify(path):
    out = subprocess.run(["identify", "-format", "%w %h %[channels]", path], check=True, capture_output=True,
                         text=True).stdout.split()
    return int(out[0]), int(out[1]), 4 if "a" in out[2] else 1 if out[2] == "gray" else 3


class Job:
    def __init__(self, name, tool, argv, out, shell=False, before=None):
        self.name, self.tool, self.argv, self.out, self.shell, self.before = name, tool, argv, out, shell, before
        self.times, self.rss = [], []

    def run(self):
        if self.before:
            self.before()
        ms, kib = timed(self.argv, self.shell)
        self.times.append(ms)
        self.rss.append(kib)

    def ms(self):
        return statistics.median(self.times)


def out_bytes(path):
    if os.path.isdir(path):
        return sum(os.path.getsize(f) for f in glob.glob(os.path.join(path, "**", "*"), recursive=True)
                   if os.path.isfile(f))
    return os.path.getsize(path)


def fresh_dir(path):
    def make():
        shutil.rmtree(path, ignore_errors=True)
        os.makedirs(path)
    return make


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--sgitool", required=True)
    p.add_argument("--work", required=True)
    p.add_argument("--textures", required=True, help="bench/textures.py")
    p.add_argument("--count", type=int, default=300)
    p.add_argument("--runs", type=int, default=5)
    p.add_argument("--versus", help="an earlier build's sgitool, timed on every job as well")
    a = p.parse_args()
    w = a.work
    os.makedirs(w, exist_ok=True)
    sgitool = a.sgitool

    # ---- the inputs ----
    photo_png, photo_sgi = os.path.join(w, "photo.png"), os.path.join(w, "photo.sgi")
    subprocess.run([CONVERT, PHOTO, photo_png], check=True)
    subprocess.run([CONVERT, PHOTO, "-compress", "RLE", "sgi:" + photo_sgi], check=True)
    folders = {}
    gen = os.path.join(w, "generated")
    shutil.rmtree(gen, ignore_errors=True)
    subprocess.run([sys.executable, a.textures, gen, "--count", str(a.count)], check=True, capture_output=True)
    folders["generated"] = sorted(glob.glob(os.path.join(gen, "*.pam")))
    real = os.path.join(w, "real")
    shutil.rmtree(real, ignore_errors=True)
    os.makedirs(real)
    for i, f in enumerate(sorted(glob.glob(os.path.join(COLOBOT, "**", "*.png"), recursive=True))):
        width, height, _ = identify(f)
        if 32 <= width <= 1024 and 32 <= height <= 1024:
            shutil.copy(f, os.path.join(real, "%03d-%s" % (i, os.path.basename(f))))
    folders["real"] = sorted(glob.glob(os.path.join(real, "*.png")))
    kinds = {}
    for name, files in folders.items():
        d = os.path.join(w, name + "-in")
        shutil.rmtree(d, ignore_errors=True)
        for sub in ("png", "jpg", "sgi"):
            os.makedirs(os.path.join(d, sub))
        for f in files:
            base = os.path.splitext(os.path.basename(f))[0]
            subprocess.run([CONVERT, f, os.path.join(d, "png", base + ".png")], check=True)
            subprocess.run([CONVERT, f, "-quality", "90", os.path.join(d, "jpg", base + ".jpg")], check=True)
            subprocess.run([CONVERT, f, "-compress", "RLE", "sgi:" + os.path.join(d, "sgi", base + ".sgi")],
                           check=True)
        kinds[name] = (d, len(files))

    # ---- the jobs ----
    jobs = []
    o = os.path.join(w, "out")
    os.makedirs(o, exist_ok=True)
    single = [("PNG to SGI, photograph 4096 x 4096", photo_png, "sgi"),
              ("JPEG to SGI, Fossa_by_Jasper_Roks.jpg", FOSSA, "sgi"),
              ("SGI to PNG, photograph 4096 x 4096", photo_sgi, "png")]
    for name, src, to in single:
        ours, theirs = os.path.join(o, "ours." + to), os.path.join(o, "theirs." + to)
        old = os.path.join(o, "before." + to)
        verb = ["save", src, "OUT", "--rle", "--force"] if to == "sgi" else ["load", src, "OUT", "--force"]
        jobs.append(Job(name, "sgitool", [sgitool] + [ours if v == "OUT" else v for v in verb], ours))
        if to == "sgi":
            jobs.append(Job(name, "convert", [CONVERT, src, "-compress", "RLE", "sgi:" + theirs], theirs))
        else:
            jobs.append(Job(name, "convert", [CONVERT, "sgi:" + src, "png:" + theirs], theirs))
        if a.versus:
            jobs.append(Job(name, "before", [a.versus] + [old if v == "OUT" else v for v in verb], old))
    for folder, (d, count) in kinds.items():
        for src, to, verb in (("png", "sgi", "save"), ("jpg", "sgi", "save"), ("sgi", "png", "load")):
            name = "%s to %s, %s textures (%d)" % (src.upper().replace("JPG", "JPEG"), to.upper(), folder, count)
            ours, theirs = os.path.join(o, folder + src + "-ours"), os.path.join(o, folder + src + "-theirs")
            files = os.path.join(d, src)
            # In the folder, by relative names, as a user would.
            old = os.path.join(o, folder + src + "-before")
            if verb == "save":
                command = "cd %s && %%s save -o %%s -j 1 --rle *.%s" % (files, src)
                loop = 'cd %s && for f in *.%s; do %s "$f" -compress RLE "sgi:%s/${f%%.*}.sgi"; done' % (
                    files, src, CONVERT, theirs)
            else:
                command = "cd %s && %%s load -o %%s -j 1 *.sgi" % files
                loop = 'cd %s && for f in *.sgi; do %s "sgi:$f" "png:%s/${f%%.*}.png"; done' % (
                    files, CONVERT, theirs)
            jobs.append(Job(name, "sgitool", command % (sgitool, ours), ours, shell=True, before=fresh_dir(ours)))
            jobs.append(Job(name, "convert loop", loop, theirs, shell=True, before=fresh_dir(theirs)))
            if a.versus:
                jobs.append(Job(name, "before", command % (a.versus, old), old, shell=True, before=fresh_dir(old)))

    # ---- warm-up, checked; then the runs, round-robin ----
    group = 3 if a.versus else 2
    for job in jobs:
        job.run()
        job.times, job.rss = [], []
    check_outputs(jobs, group)
    for rep in range(a.runs):
        # Each group's order turns with the repetitions.
        for k in range(0, len(jobs), group):
            tools = jobs[k:k + group]
            turned = tools[rep % group:] + tools[:rep % group]
            for job in turned if rep % 2 == 0 else turned[::-1]:
                job.run()
        print("into: repetition %d of %d done" % (rep + 1, a.runs), file=sys.stderr, flush=True)

    # ---- the report ----
    versus = "| before ms | before x convert | before peak RSS MiB " if a.versus else ""
    print("\n| job | sgitool ms | convert ms | x convert time | sgitool peak RSS MiB | convert peak RSS MiB "
          "| sgitool bytes | convert bytes | x convert bytes %s|" % versus)
    print("|---|---:|---:|---:|---:|---:|---:|---:|---:|%s" % ("---:|---:|---:|" if a.versus else ""))
    groups = [jobs[i:i + group] for i in range(0, len(jobs), group)]
    targets = []
    for tools in groups:
        ours, theirs = tools[0], tools[1]
        t = ours.ms() / theirs.ms()
        bo, bt = out_bytes(ours.out), out_bytes(theirs.out)
        to_png = "to PNG" in ours.name
        extra = ""
        if a.versus:
            old = tools[2]
            extra = " %.0f | %.3f | %.1f |" % (old.ms(), old.ms() / theirs.ms(), max(old.rss) / 1024)
        print("| %s | %.0f | %.0f | %.3f | %.1f | %.1f | %s | %s | %s |%s" % (
            ours.name, ours.ms(), theirs.ms(), t, max(ours.rss) / 1024, max(theirs.rss) / 1024,
            "{:,}".format(bo) if to_png else "-", "{:,}".format(bt) if to_png else "-",
            "%.3f" % (bo / bt) if to_png else "-", extra))
        targets.append((ours, t, bo / bt if to_png else None))
    print("\nTargets:")
    for ours, t, b in targets:
        folder = "textures" in ours.name
        if "to PNG" in ours.name:
            goal = 0.15 if folder else 0.10
            print("  %s: time %.3f (at most %.2f wanted), bytes %.3f (at most 1.05)" % (ours.name, t, goal, b))
        else:
            goal = 0.15 if folder else 0.40
            print("  %s: time %.3f (at most %.2f wanted)" % (ours.name, t, goal))
    for name, src, to in single:
        if to != "sgi":
            continue
        ours = next(j for j in jobs if j.name == name and j.tool == "sgitool")
        width, height, channels = identify(src)
        allowed = width * height * channels + os.path.getsize(src) + (16 << 20)
        peak = max(ours.rss) * 1024
        print("  %s: peak %.1f MiB, at most %.1f MiB wanted (picture %.1f + file %.1f + 16)" % (
            name, peak / 2**20, allowed / 2**20, width * height * channels / 2**20, os.path.getsize(src) / 2**20))


def check_outputs(jobs, group):
    """sgitool's outputs hold the pixels of convert's own outputs; from JPEG
    within 1 (convert decodes with the floating-point transform, sgitool
    with libjpeg's accurate integer one). An earlier build's outputs are
    held to the same."""
    pairs = [(jobs[i + k], jobs[i + 1]) for i in range(0, len(jobs), group) for k in (0, 2)[:group - 1]]
    for ours, theirs in pairs:
        if os.path.isdir(ours.out):
            names = sorted(os.listdir(theirs.out))
            picked = names[:: max(1, len(names) // 12)]
            files = [(os.path.join(ours.out, n), os.path.join(theirs.out, n)) for n in picked]
        else:
            files = [(ours.out, theirs.out)]
        for mine, other in files:
            channels = identify(other)[2]
            x, y = raw_pixels(mine, channels), raw_pixels(other, channels)
            slack = 1 if ours.name.startswith("JPEG") else 0
            if len(x) != len(y) or any(abs(p - q) > slack for p, q in zip(x, y)):
                print("into: %s: %s holds other pixels than %s" % (ours.name, mine, other), file=sys.stderr)


if __name__ == "__main__":
    main()
