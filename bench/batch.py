"""The batch job of bench/compare: a folder of generated textures
(bench/textures.py) loaded to PNG by one sgitool command, with -j 1 and with more threads, against
a shell loop of ImageMagick's convert over the same files.

Every repetition runs every job once, the jobs' order rotated each time,
after one warm-up repetition whose PNG files are checked against the SGI
files' pixels. The output folder is removed before each run, outside the
timing. Figures are medians; the machine's load average is shown before and
after, since other work on the machine slows the threaded runs first.
"""
import argparse
import glob
import os
import shutil
import statistics
import subprocess
import time

from PIL import Image


def sh(argv, cwd=None):
    subprocess.run(argv, cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def prepare(a):
    pam, sgi = os.path.join(a.work, "textures-pam"), os.path.join(a.work, "textures")
    for d in (pam, sgi):
        shutil.rmtree(d, ignore_errors=True)
        os.makedirs(d)
    sh(["/usr/bin/python3", a.textures, pam, "--count", str(a.count)])
    names = sorted(os.listdir(pam))
    # Half the files run-length, half verbatim, as a folder of renders and
    # archives holds both.
    for storage, part in (("--rle", names[0::2]), ("--verbatim", names[1::2])):
        sh([a.sgitool, "save", storage, "-o", sgi] + part, cwd=pam)
    shutil.rmtree(pam)
    return sgi, sorted(f for f in os.listdir(sgi) if f.endswith(".sgi"))


def pixels_match(sgitool, sgi_path, png_path, scratch):
    pam = os.path.join(scratch, "check.pam")
    sh([sgitool, "load", sgi_path, pam])
    with open(pam, "rb") as f:
        data = f.read()
    end = data.index(b"ENDHDR\n") + 7
    fields = dict(l.split(None, 1) for l in data[3:end].decode().splitlines() if " " in l)
    depth = int(fields["DEPTH"])
    img = Image.open(png_path)
    mode = {1: "L", 3: "RGB", 4: "RGBA"}[depth]
    return img.convert(mode).tobytes() == data[end:]


def timed(argv, cwd, rss_path):
    t0 = time.perf_counter()
    subprocess.run(["/usr/bin/time", "-f", "%M", "-o", rss_path] + argv, cwd=cwd, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    elapsed = time.perf_counter() - t0
    with open(rss_path) as f:
        rss = int(f.read().split()[-1])
    return elapsed, rss


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--work", required=True)
    p.add_argument("--sgitool", required=True)
    p.add_argument("--textures", required=True, help="bench/textures.py")
    p.add_argument("--convert", default="/usr/bin/convert")
    p.add_argument("--count", type=int, default=300)
    p.add_argument("--runs", type=int, default=3)
    p.add_argument("--jobs", default="")
    a = p.parse_args()
    # The jobs run in the folder of textures.
    a.sgitool, a.textures, a.work = (os.path.abspath(x) for x in (a.sgitool, a.textures, a.work))

    sgi, names = prepare(a)
    total = sum(os.path.getsize(os.path.join(sgi, n)) for n in names)
    out = os.path.join(a.work, "batch-out")
    nproc = os.cpu_count() or 1
    counts = sorted({int(n) for n in a.jobs.split(",")} if a.jobs else {1, 2, 4, 8, min(8, nproc), nproc})
    loop = 'for f in *.sgi; do "$0" "$f" "$1/${f%.sgi}.png" || exit 1; done'
    jobs = [("convert, shell loop", ["bash", "-c", loop, a.convert, out])]
    for n in counts:
        jobs.append(("sgitool load -j %d" % n, [a.sgitool, "load", "-j", str(n), "-o", out] + names))
    times = {name: [] for name, _ in jobs}
    rss = {name: [] for name, _ in jobs}

    print("batch: %d textures, %d KiB of SGI files (%d run-length, %d verbatim), to PNG; median of %d runs"
          % (len(names), total // 1024, len(names[0::2]), len(names[1::2]), a.runs))
    print("load average before: %s" % " ".join("%.2f" % v for v in os.getloadavg()))
    for rep in range(a.runs + 1):
        k = rep % len(jobs)
        for name, argv in jobs[k:] + jobs[:k]:
            shutil.rmtree(out, ignore_errors=True)
            os.makedirs(out)
            elapsed, peak = timed(argv, sgi, os.path.join(a.work, "batch.rss"))
            if rep == 0:
                # The warm-up's outputs: every file there, a sample checked.
                made = glob.glob(os.path.join(out, "*.png"))
                if len(made) != len(names):
                    raise SystemExit("%s wrote %d of %d files" % (name, len(made), len(names)))
                if name.startswith("sgitool"):
                    for n in names[:: max(1, len(names) // 12)]:
                        png = os.path.join(out, n[:-4] + ".png")
                        if not pixels_match(a.sgitool, os.path.join(sgi, n), png, a.work):
                            raise SystemExit("%s: %s does not hold the SGI file's pixels" % (name, png))
                continue
            times[name].append(elapsed)
            rss[name].append(peak)
    print("load average after:  %s" % " ".join("%.2f" % v for v in os.getloadavg()))
    shutil.rmtree(out, ignore_errors=True)

    loop_time = statistics.median(times[jobs[0][0]])
    one = statistics.median(times["sgitool load -j 1"]) if 1 in counts else None
    print()
    print("| job | time | vs convert loop | speed-up over -j 1 | speed-up / N | peak RSS |")
    print("|---|---:|---:|---:|---:|---:|")
    for name, _ in jobs:
        t = statistics.median(times[name])
        row = "| %s | %.2f s | %.3f |" % (name, t, t / loop_time)
        if name.startswith("sgitool") and one:
            n = int(name.split()[-1])
            row += " %.2f | %.2f |" % (one / t, one / t / n)
        else:
            row += " | |"
        row += " %.1f MiB |" % (statistics.median(rss[name]) / 1024)
        print(row)


if __name__ == "__main__":
    main()
