#!/usr/bin/python3
"""bench/chart.py: draws bench/compare's table as a bar chart (SVG).

    bench/chart.py TABLE OUT.svg

TABLE is bench/compare's output (its Markdown table of jobs). For every job
(a case of load or save) there is one bar per tool: its median time over the
fastest peer's median in the same case and run (the table's "x fastest
peer"), on a logarithmic scale, 1 marked. Tools that failed, dropped alpha
or wrote the other storage kind have no bar (the table says why); the
floors (cat > /dev/null) are not tools and are left out.
"""
import re
import sys

import matplotlib

matplotlib.use("svg")
import matplotlib.pyplot as plt  # noqa: E402

# The tools in the order of the table, each with a colour of its own.
TOOLS = [
    ("sgitool", "#1f5fa8"),
    ("ImageMagick", "#d08a1c"),
    ("netpbm", "#3f8f3f"),
    ("Pillow", "#b03a48"),
    ("oiiotool", "#7a5aa6"),
]


def read_table(path):
    """{job: {tool: ratio}} in the table's order of jobs."""
    jobs = {}
    row = re.compile(r"^\| ((?:load|save) [^|]+?) \| ([^|]+?) \|(.*)\|\s*$")
    with open(path, encoding="utf-8") as f:
        for line in f:
            m = row.match(line)
            if not m:
                continue
            job, tool, rest = m.group(1), m.group(2), m.group(3).split("|")
            if len(rest) < 5:
                continue
            ratio, note = rest[4].strip(), rest[5].strip() if len(rest) > 5 else ""
            jobs.setdefault(job, {})
            number = re.match(r"^([0-9.]+)", ratio)
            if number and "alpha dropped" not in note:
                jobs[job][tool] = float(number.group(1))
    return {job: tools for job, tools in jobs.items() if tools}


def draw(jobs, out):
    names = list(jobs)
    tools = [t for t in TOOLS if any(t[0] in jobs[j] for j in names)]
    bar = 0.8 / max(1, len(tools))
    fig, ax = plt.subplots(figsize=(9, 0.42 * len(names) + 1.6))
    for k, (tool, colour) in enumerate(tools):
        ys, values = [], []
        for i, job in enumerate(names):
            if tool in jobs[job]:
                ys.append(i - 0.4 + bar * (k + 0.5))
                values.append(jobs[job][tool])
        ax.barh(ys, values, height=bar * 0.92, color=colour, label=tool)
    ax.set_xscale("log")
    ax.axvline(1.0, color="#444444", linewidth=0.8)
    ax.set_yticks(range(len(names)))
    ax.set_yticklabels(names, fontsize=8)
    ax.invert_yaxis()
    ax.set_xlabel("time relative to the fastest peer (log scale; 1 = fastest peer, lower is faster)")
    ax.xaxis.set_major_formatter(matplotlib.ticker.FuncFormatter(lambda v, _: "%g" % v))
    ax.grid(axis="x", which="both", color="#dddddd", linewidth=0.5)
    ax.set_axisbelow(True)
    ax.legend(loc="lower right", fontsize=8, framealpha=0.9)
    ax.set_title("bench/compare: whole processes, median time over the fastest peer's", fontsize=10)
    fig.tight_layout()
    # A reproducible file: no date or random ids in the SVG.
    matplotlib.rcParams["svg.hashsalt"] = "sgi"
    fig.savefig(out, format="svg", metadata={"Date": None})


def main():
    if len(sys.argv) != 3:
        print("usage: bench/chart.py TABLE OUT.svg", file=sys.stderr)
        return 2
    jobs = read_table(sys.argv[1])
    if not jobs:
        print("bench/chart.py: no jobs in %s" % sys.argv[1], file=sys.stderr)
        return 1
    draw(jobs, sys.argv[2])
    print("chart: %s (%d jobs)" % (sys.argv[2], len(jobs)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
