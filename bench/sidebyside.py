#!/usr/bin/python3
"""bench/sidebyside.py: two sgibench reports in one table per direction.

    bench/sidebyside.py LINUX.txt WIN32.txt

For every case both reports have: each target's median, MB/s and share of
its own floor, the Win32 build's MB/s over the Linux build's, the same
ratio for the floors (where Wine's file calls are slower, the floor says
so), and the difference of the shares in points. bench/run.sh --target both writes the
two reports and calls this.
"""
import re
import sys

ROW = re.compile(r"^\| (\S+) +\| +([0-9.]+) \| +([0-9.]+) \| +([0-9.-]+) \| +([0-9]+ %|-) \|")


def read(path):
    """{direction: {case: (ms, MB/s, floor ms, share)}}, in the report's order."""
    tables, current = {}, None
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("fltLoad"):
                current = tables.setdefault("fltLoad", {})
            elif line.startswith("fltSave"):
                current = tables.setdefault("fltSave", {})
            m = ROW.match(line)
            if m and current is not None:
                share = m.group(5)
                current[m.group(1)] = (float(m.group(2)), float(m.group(3)), m.group(4),
                                       int(share.split()[0]) if share != "-" else None)
    return tables


def main():
    if len(sys.argv) != 3:
        print("usage: bench/sidebyside.py LINUX.txt WIN32.txt", file=sys.stderr)
        return 2
    linux, win32 = read(sys.argv[1]), read(sys.argv[2])
    for direction in ("fltLoad", "fltSave"):
        a, b = linux.get(direction, {}), win32.get(direction, {})
        cases = [c for c in a if c in b]
        if not cases:
            continue
        print("\n%s, both targets\n" % direction)
        print("| case | linux-x86 ms | MB/s | of floor | win32 (Wine) ms | MB/s | of floor "
              "| win32 / linux MB/s | floors, win32 / linux | share, points |")
        print("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
        for c in cases:
            la, wa = a[c], b[c]
            share = lambda s: "-" if s is None else "%d %%" % s
            points = "-" if la[3] is None or wa[3] is None else "%+d" % (wa[3] - la[3])
            floors = "-" if la[2] == "-" or wa[2] == "-" else "%.2f" % (float(la[2]) / float(wa[2]))
            print("| %s | %.1f | %.0f | %s | %.1f | %.0f | %s | %.2f | %s | %s |" % (
                c, la[0], la[1], share(la[3]), wa[0], wa[1], share(wa[3]), wa[1] / la[1], floors, points))
    return 0


if __name__ == "__main__":
    sys.exit(main())
