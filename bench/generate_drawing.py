#!/usr/bin/env python3
"""Large valid drawings for the benchmarks, the same bytes for the same workload, size and seed.

Workloads:
  plain    lines, polylines, arcs and texts on 50 layers, no composite figures, one usage cycle;
  cycles   the same, split into partial drawings (one usage cycle each, plus the sheet's);
  figures  group figures nested up to five deep, placed many times at angles and unequal scales;
  record   a small drawing with one record of --size-mb MB: a text (--record-kind text), a text of
           Japanese characters (japanese) or a polyline of coordinates as CAD programs write them
           (polyline).

Usage: generate_drawing.py WORKLOAD OUT.sfc [--seed N] [--size-mb MB] [--partials N] [--figures N]
                           [--placements N] [--record-kind KIND] [--meta OUT.json]

The drawing is Shift-JIS with CR LF line ends, one record per "/*SXF" ... "SXF*/" block as CAD
programs write them. --meta writes what the generator knows about the drawing: its records and the
usage records a conversion makes of it (every drawn element of every cycle, every element of every
placed figure), which the benchmark divides by the conversion time.
"""

import argparse
import json
import sys

LAYER_COUNT = 50
# Sheet A1 landscape: 841 x 594 mm.
SHEET_W, SHEET_H = 841.0, 594.0
STANDARD_WIDTHS = ["0.13", "0.18", "0.25", "0.35", "0.5", "0.7", "1", "1.4", "2"]
USER_WIDTHS = ["0.3", "0.4", "0.6"]
USER_COLOURS = 20
USER_LINETYPES = 4
TEXT_FONTS = ["ＭＳ ゴシック", "ＭＳ 明朝", "標準", "romans"]
# Codes the elements use: standard and user-defined colours, linetypes and widths.
COLOUR_CODES = list(range(1, 17)) + list(range(17, 17 + USER_COLOURS))
LINETYPE_CODES = list(range(1, 16)) + list(range(17, 17 + USER_LINETYPES))
WIDTH_CODES = list(range(1, 10)) + list(range(11, 11 + len(USER_WIDTHS)))
# Words of Japanese drawings; 表 and ソ carry the byte of a backslash as their second byte.
WORDS = ["外形線", "中心線", "寸法", "平面図", "断面図", "詳細図", "基礎伏図", "配筋", "通り芯", "鉄筋",
         "コンクリート", "縮尺", "図面名称", "工事名", "表", "ソケット", "ＧＬ", "Ｘ１", "Ｙ２", "A-1",
         "1:100", "W=300", "H=2400", "t=12", "φ13", "@200", "仕上げ", "建具表", "設備", "北"]
LAYER_WORDS = ["外形線", "中心線", "寸法線", "文字", "ハッチ", "建具", "設備", "構造", "仕上", "補助線"]


class Rng:
    """Only random() of the standard generator is used: its sequence is the same in every Python 3."""

    def __init__(self, seed):
        import random
        self._random = random.Random(seed)

    def real(self, low, high):
        return low + (high - low) * self._random.random()

    def below(self, n):
        return min(int(self._random.random() * n), n - 1)

    def pick(self, items):
        return items[self.below(len(items))]

    def chance(self, p):
        return self._random.random() < p


def coord(v):
    """Coordinates with six decimals, as CAD programs write them."""
    return f"{v:.6f}"


def short(v):
    return f"{v:.3f}".rstrip("0").rstrip(".") if v != int(v) else str(int(v))


class Drawing:
    def __init__(self, out, rng):
        self.out = out
        self.rng = rng
        self.record_no = 0
        self.records = 0
        self.bytes = 0
        self.drawn = 0  # elements that leave a usage record when read directly in a cycle

    def write(self, text):
        data = text.encode("cp932")
        self.out.write(data)
        self.bytes += len(data)

    def line(self, text):
        self.write(text + "\r\n")

    def record(self, text, split_at=None):
        self.record_no += 10
        self.records += 1
        head = f"#{self.record_no} = "
        if split_at is None:
            self.write(f"\r\n/*SXF\r\n{head}{text}\r\nSXF*/\r\n")
        else:
            # A long record spread over two lines; the reader joins them with nothing between.
            self.write(f"\r\n/*SXF\r\n{head}{text[:split_at]}\r\n{text[split_at:]}\r\nSXF*/\r\n")

    def header(self, name):
        for text in ["ISO-10303-21;", "HEADER;", "FILE_DESCRIPTION(('SCADEC level2 feature_mode'),",
                     "        '2;1');", f"FILE_NAME('{name}',", "        '2026-1-1T00:00:00',",
                     "        (''),", "        (''),", "        'tavlo bench',", "        'generate_drawing.py',",
                     "        '');", "FILE_SCHEMA(('ASSOCIATIVE_DRAUGHTING'));", "ENDSEC;", "DATA;"]:
            self.line(text)

    def footer(self):
        self.line("ENDSEC;")
        self.line("END-ISO-10303-21;")

    def definitions(self):
        rng = self.rng
        self.record(r"drawing_sheet_feature(\'A1\','1','1','0','0')")
        for name in ["black", "red", "green", "blue", "yellow", "white"]:
            self.record(rf"pre_defined_colour_feature(\'{name}\')")
        for _ in range(USER_COLOURS):
            self.record(f"user_defined_colour_feature('{rng.below(256)}','{rng.below(256)}','{rng.below(256)}')")
        for name in ["continuous", "dashed", "dashed spaced", "long dashed dotted", "dotted"]:
            self.record(rf"pre_defined_font_feature(\'{name}\')")
        for k in range(USER_LINETYPES):
            a, b = short(rng.real(0.5, 8)), short(rng.real(0.25, 3))
            self.record(rf"user_defined_font_feature(\'ユーザ線{k + 1}\','2','({a},{b})')")
        for width in STANDARD_WIDTHS + USER_WIDTHS:
            self.record(f"width_feature('{width}')")
        for font in TEXT_FONTS:
            self.record(rf"text_font_feature(\'{font}\')")

    def layers(self):
        # Layer 50 is named "0": its small closed outlines are the boxes of the weighting.
        for k in range(1, LAYER_COUNT):
            name = f"{k}-{LAYER_WORDS[k % len(LAYER_WORDS)]}{k}"
            self.record(rf"layer_feature(\'{name}\','1')")
        self.record(r"layer_feature(\'0\','1')")

    # Attributes of a drawn element: layer, colour, linetype and width codes.
    def attributes(self, layer):
        rng = self.rng
        return f"'{layer}','{rng.pick(COLOUR_CODES)}','{rng.pick(LINETYPE_CODES)}','{rng.pick(WIDTH_CODES)}'"

    def element(self):
        """One directly drawn line, polyline, arc or text somewhere on the sheet."""
        rng = self.rng
        layer = 1 + rng.below(LAYER_COUNT - 1)
        x, y = rng.real(0, SHEET_W), rng.real(0, SHEET_H)
        kind = rng.real(0, 1)
        if kind < 0.50:
            self.record(f"line_feature({self.attributes(layer)},'{coord(x)}','{coord(y)}',"
                        f"'{coord(x + rng.real(-50, 50))}','{coord(y + rng.real(-50, 50))}')")
        elif kind < 0.75:
            self.polyline(layer, x, y, rng.real(5, 60))
        elif kind < 0.90:
            start, end = rng.real(0, 360), rng.real(0, 360)
            self.record(f"arc_feature({self.attributes(layer)},'{coord(x)}','{coord(y)}',"
                        f"'{coord(rng.real(1, 40))}','{rng.below(2)}','{short(start)}','{short(end)}')")
        else:
            words = " ".join(rng.pick(WORDS) for _ in range(1 + rng.below(3)))
            height = rng.pick([2.5, 3.5, 5, 7, 10])
            width = height * len(words) * 0.8
            angle = rng.pick([0, 0, 0, 90, 270, 45, 30.5])
            self.record(f"text_string_feature('{layer}','{rng.pick(COLOUR_CODES)}','{1 + rng.below(len(TEXT_FONTS))}',"
                        rf"\'{words}\','{coord(x)}','{coord(y)}','{short(height)}','{short(width)}','0.5',"
                        f"'{short(angle)}','0','{1 + rng.below(9)}','{1 + rng.below(2)}')")
        self.drawn += 1

    def polyline(self, layer, x, y, size):
        rng = self.rng
        n = 2 + rng.below(11)
        xs = ",".join(coord(x + rng.real(0, size)) for _ in range(n))
        ys = ",".join(coord(y + rng.real(0, size)) for _ in range(n))
        text = f"polyline_feature({self.attributes(layer)},'{n}','({xs})','({ys})')"
        split = text.index(")','(") + 3 if n > 8 and rng.chance(0.1) else None
        self.record(text, split)

    def boxes(self, count):
        """Small closed outlines on the layer named "0" (layer code 50), as title blocks and frames."""
        rng = self.rng
        for _ in range(count):
            x, y = rng.real(0, SHEET_W - 100), rng.real(0, SHEET_H - 60)
            w, h = rng.real(20, 100), rng.real(10, 60)
            xs = ",".join(coord(v) for v in [x, x + w, x + w, x, x])
            ys = ",".join(coord(v) for v in [y, y, y + h, y + h, y])
            self.record(f"polyline_feature({self.attributes(LAYER_COUNT)},'5','({xs})','({ys})')")
            self.drawn += 1

    def elements_until(self, target_bytes):
        while self.bytes < target_bytes:
            self.element()


def plain(d, size):
    d.definitions()
    d.boxes(20)
    d.elements_until(size)
    d.layers()
    return {"cycles": 1, "usage_records": d.drawn}


def record(d, size, kind):
    """The definitions, a few elements, one record of about `size` bytes, the layers. The long record is
    written a piece at a time, never held whole."""
    d.definitions()
    d.elements_until(d.bytes + 20000)
    d.record_no += 10
    d.records += 1
    d.drawn += 1
    piece = 1 << 20
    d.write(f"\r\n/*SXF\r\n#{d.record_no} = ")
    if kind == "polyline":
        # Coordinates of nine characters and a comma, the X list then the Y list.
        numbers = [coord(500 + 0.001 * i)[:9] for i in range(1000)]
        block = ",".join(numbers)
        count = max(2, size // (2 * 10) // 1000 * 1000)
        d.write(f"polyline_feature('1','1','1','1','{count}','(")
        for axis in range(2):
            for k in range(count // 1000):
                d.write(("," if k else "") + block)
            d.write(")','(" if axis == 0 else ")')")
    else:
        character = "図" if kind == "japanese" else "a"
        count = size // len(character.encode("cp932"))
        d.write(r"text_string_feature('1','1','1',\'")
        for k in range(0, count, piece):
            d.write(character * min(piece, count - k))
        d.write(r"\','10','10','5','20','0.5','0','0','1','1')")
    d.write("\r\nSXF*/\r\n")
    d.layers()
    return {"cycles": 1, "usage_records": d.drawn}


def cycles(d, size, partials):
    """Each partial drawing's elements, its sfig_org record and its placement; the sheet's own
    elements; the layer records last. Pass 3 of a cycle reads from the resume point to the first
    layer record, so cycle k reads the elements of partial drawings k.. and of the sheet."""
    rng = d.rng
    d.definitions()
    start = d.bytes
    share = (size - start) / (partials + 1)
    counts = []
    for k in range(1, partials + 1):
        before = d.drawn
        if k == 1:
            d.boxes(20)
        d.elements_until(start + share * k)
        d.record(rf"sfig_org_feature(\'部分図-{k}\','1')")
        # The placement right after its definition: its fifth number is the scale of the cycle.
        scale = rng.pick([0.5, 1, 2, 0.2, 0.05])
        d.record(rf"sfig_locate_feature('0',\'部分図-{k}\','{coord(rng.real(0, 400))}','{coord(rng.real(0, 300))}',"
                 f"'0','{short(scale)}','{short(scale)}')")
        counts.append(d.drawn - before)
    before = d.drawn
    d.elements_until(size)
    sheet = d.drawn - before
    d.layers()
    usage = sum(sum(counts[k:]) + sheet for k in range(partials)) + sheet
    return {"cycles": partials + 1, "partials": partials, "usage_records": usage}


def figures(d, figure_count, placements):
    """Group figures in five levels of nesting, each placing figures of the level below (always
    figures defined before it), then the placements of the sheet and a few elements of its own."""
    rng = d.rng
    d.definitions()
    levels = 5
    per_level = figure_count // levels
    sizes = []  # usage records one placement of the figure makes
    for n in range(1, figure_count + 1):
        level = min((n - 1) // per_level, levels - 1)
        own = 4 + rng.below(5) if level == 0 else 1 + rng.below(3)
        for _ in range(own):
            figure_element(d, rng)
        size = own
        if level > 0:
            for _ in range(1 + n % 2):
                child = (level - 1) * per_level + 1 + rng.below(per_level)
                d.record(placement(rng, child, local=True))
                size += sizes[child - 1]
        d.record(rf"sfig_org_feature(\'F{n}\','{3 + n % 2}')")
        sizes.append(size)
    usage = 0
    for k in range(placements):
        # Every figure is placed at least once, so that each has a scale of its own.
        n = k + 1 if k < figure_count else 1 + rng.below(figure_count)
        d.record(placement(rng, n, local=False))
        usage += sizes[n - 1]
        if k % 50 == 0:
            d.element()
    d.layers()
    return {"cycles": 1, "figures": figure_count, "placements": placements, "usage_records": usage + d.drawn}


def figure_element(d, rng):
    """An element of a figure, in the figure's own coordinates: a line, polyline, circle or arc."""
    layer = 1 + rng.below(LAYER_COUNT - 1)
    x, y = rng.real(-10, 10), rng.real(-10, 10)
    kind = rng.real(0, 1)
    if kind < 0.45:
        d.record(f"line_feature({d.attributes(layer)},'{coord(x)}','{coord(y)}',"
                 f"'{coord(rng.real(-10, 10))}','{coord(rng.real(-10, 10))}')")
    elif kind < 0.70:
        d.polyline(layer, x, y, 8)
    elif kind < 0.85:
        d.record(f"circle_feature({d.attributes(layer)},'{coord(x)}','{coord(y)}','{coord(rng.real(0.5, 5))}')")
    else:
        d.record(f"arc_feature({d.attributes(layer)},'{coord(x)}','{coord(y)}','{coord(rng.real(0.5, 5))}',"
                 f"'{rng.below(2)}','{short(rng.real(0, 360))}','{short(rng.real(0, 360))}')")


def placement(rng, figure, local):
    """A placement at an angle and unequal scales (now and then mirrored)."""
    if local:
        x, y = rng.real(-20, 20), rng.real(-20, 20)
    else:
        x, y = rng.real(0, SHEET_W), rng.real(0, SHEET_H)
    angle = rng.pick([0, 30, 45, 90, 135, 180, 270]) if rng.chance(0.5) else rng.real(0, 360)
    sx = rng.real(0.5, 3)
    sy = sx * rng.real(0.5, 1.5)
    if rng.chance(0.1):
        sx = -sx
    layer = 1 + rng.below(LAYER_COUNT - 1)
    return (rf"sfig_locate_feature('{layer}',\'F{figure}\','{coord(x)}','{coord(y)}','{short(angle)}',"
            f"'{short(sx)}','{short(sy)}')")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("workload", choices=["plain", "cycles", "figures", "record"])
    parser.add_argument("out")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--size-mb", type=float, default=50.0, help="plain and cycles: size of the drawing")
    parser.add_argument("--partials", type=int, default=50, help="cycles: partial drawings")
    parser.add_argument("--figures", type=int, default=500, help="figures: group figures")
    parser.add_argument("--placements", type=int, default=100000, help="figures: placements by the sheet")
    parser.add_argument("--record-kind", choices=["text", "japanese", "polyline"], default="text",
                        help="record: what the long record is")
    parser.add_argument("--meta", help="write what the generator knows about the drawing here (JSON)")
    args = parser.parse_args()
    if args.workload == "figures" and (args.figures < 5 or args.figures % 5):
        parser.error("--figures must be a positive multiple of 5 (five levels of nesting)")

    size = int(args.size_mb * 1024 * 1024)
    with open(args.out, "wb", buffering=1 << 20) as out:
        d = Drawing(out, Rng(args.seed))
        d.header(args.workload + ".sfc")
        if args.workload == "plain":
            meta = plain(d, size)
        elif args.workload == "cycles":
            meta = cycles(d, size, args.partials)
        elif args.workload == "record":
            meta = record(d, size, args.record_kind)
        else:
            meta = figures(d, args.figures, args.placements)
        d.footer()
    meta.update({"workload": args.workload, "seed": args.seed, "bytes": d.bytes, "records": d.records})
    if args.meta:
        with open(args.meta, "w", encoding="utf-8") as f:
            json.dump(meta, f, indent=1)
            f.write("\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
