#!/usr/bin/env python3
"""Writes a large drawing (SVG) of many small squares for zv-bench-bigimage.

    make-drawing.py [--rects N] [--side S] [--gzip] OUT

By default 374,000 squares of 2 to 6 units a side in random colours (the same every run) on a
drawing of 2000 x 2000, about 22 MB of text: a map or a plot exported from another program.
With --gzip the drawing is written compressed (give OUT a .svgz name).
"""

import argparse
import gzip
import random
import sys


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rects", type=int, default=374000)
    parser.add_argument("--side", type=int, default=2000)
    parser.add_argument("--gzip", action="store_true")
    parser.add_argument("out")
    args = parser.parse_args()
    if args.rects < 0 or args.side <= 0:
        parser.error("--rects wants a count and --side a length")
    rng = random.Random(374)
    side = args.side
    parts = [
        '<?xml version="1.0" encoding="UTF-8"?>\n'
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{side}" height="{side}" viewBox="0 0 {side} {side}">\n'
    ]
    for _ in range(args.rects):
        size = rng.randint(2, 6)
        parts.append(
            f'<rect x="{rng.randrange(side)}" y="{rng.randrange(side)}" width="{size}" height="{size}" '
            f'fill="#{rng.randrange(1 << 24):06x}"/>\n'
        )
    parts.append("</svg>\n")
    data = "".join(parts).encode("utf-8")
    if args.gzip:
        data = gzip.compress(data, 6)
    with open(args.out, "wb") as out:
        out.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
