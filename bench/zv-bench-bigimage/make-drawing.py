#!/usr/bin/env python3
"""Writes a large or costly drawing (SVG) for zv-bench-bigimage.

    make-drawing.py [--kind squares|turbulence|blur] [--rects N] [--side S] [--bare] [--utf16] [--gzip] OUT

squares (the default): 374,000 squares of 2 to 6 units a side in random colours (the same every
run) on a drawing of 2000 x 2000, about 22 MB of text: a map or a plot exported from another
program. With --bare each square is an empty <rect/> (a million of them are 7 MB of text).
turbulence: a 1 KB drawing of 2000 x 2000 (--side) filled through a turbulence filter of a
million octaves: small, and endless to draw.
blur: a 3 KB drawing of 6000 x 6000 (--side) filled through fifty chained Gaussian blurs of a
standard deviation of 500: small, and gigabytes to draw.
With --utf16 the text is written as UTF-16 (little-endian) with a byte-order mark; with --gzip
it is written compressed (give OUT a .svgz name).
"""

import argparse
import gzip
import random
import sys


def squares(args, side):
    rng = random.Random(374)
    parts = [
        f'<?xml version="1.0" encoding="{"UTF-16" if args.utf16 else "UTF-8"}"?>\n'
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{side}" height="{side}" viewBox="0 0 {side} {side}">\n'
    ]
    if args.bare:
        parts.append("<rect/>" * args.rects)
    else:
        for _ in range(args.rects):
            size = rng.randint(2, 6)
            parts.append(
                f'<rect x="{rng.randrange(side)}" y="{rng.randrange(side)}" width="{size}" height="{size}" '
                f'fill="#{rng.randrange(1 << 24):06x}"/>\n'
            )
    parts.append("</svg>\n")
    return "".join(parts)


def filtered(side, primitives, encoding):
    return (
        f'<?xml version="1.0" encoding="{encoding}"?>\n'
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{side}" height="{side}">\n'
        f'<filter id="f" x="0" y="0" width="1" height="1">\n{primitives}</filter>\n'
        f'<rect width="{side}" height="{side}" fill="teal" filter="url(#f)"/>\n'
        "</svg>\n"
    )


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--kind", choices=["squares", "turbulence", "blur"], default="squares")
    parser.add_argument("--rects", type=int, default=374000)
    parser.add_argument("--side", type=int)
    parser.add_argument("--bare", action="store_true")
    parser.add_argument("--utf16", action="store_true")
    parser.add_argument("--gzip", action="store_true")
    parser.add_argument("out")
    args = parser.parse_args()
    side = args.side if args.side is not None else {"squares": 2000, "turbulence": 2000, "blur": 6000}[args.kind]
    if args.rects < 0 or side <= 0:
        parser.error("--rects wants a count and --side a length")
    encoding = "UTF-16" if args.utf16 else "UTF-8"
    if args.kind == "turbulence":
        text = filtered(side, '<feTurbulence baseFrequency="0.01" numOctaves="1000000"/>\n', encoding)
    elif args.kind == "blur":
        text = filtered(side, '<feGaussianBlur stdDeviation="500"/>\n' * 50, encoding)
    else:
        text = squares(args, side)
    data = text.encode("utf-16-le") if args.utf16 else text.encode("utf-8")
    if args.utf16:
        data = b"\xff\xfe" + data
    if args.gzip:
        data = gzip.compress(data, 6)
    with open(args.out, "wb") as out:
        out.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
