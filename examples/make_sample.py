#!/usr/bin/env python3
"""Writes examples/sample.sfc: a small ground-floor plan on an A3 sheet, in Shift-JIS with CR LF.

The drawing is laid out the way CAD programs write their SFC files: the definition records first
(colours, linetypes, widths, fonts), then the elements, and the layer records last. Run it again after
changing the plan: python3 examples/make_sample.py
"""

import os

# Layer codes are the positions of the layer records at the end of the file.
GRID, WALL, FITTING, COLUMN, DIMENSION, NOTE, FRAME, SERVICE = range(1, 9)
LAYERS = ["0-1通り芯", "0-2壁", "0-3建具", "0-4柱", "0-5寸法", "0-6文字", "0-7図枠", "0-8設備"]

# Colour codes: 1..16 standard, 17 and 18 the two user colours below.
BLACK, RED, GREEN, BLUE, YELLOW, MAGENTA, CYAN, WHITE = range(1, 9)
WALL_BROWN, FITTING_TEAL = 17, 18
# Linetype codes: 1 continuous, 2 dashed, 8 chain; 17 the user linetype below.
CONTINUOUS, DASHED, CHAIN, FINE_CHAIN = 1, 2, 8, 17
# Width codes: 1..9 standard (1 = 0.13, 2 = 0.18, 3 = 0.25, 4 = 0.35); 11 the user width 0.6.
THIN, FINE, MEDIUM, THICK, WALL_WIDTH = 1, 2, 3, 4, 11
GOTHIC, MINCHO = 1, 2


def n(value):
    return f"'{value:.6f}'" if isinstance(value, float) else f"'{value}'"


def s(text):
    return f"\\'{text}\\'"


class Drawing:
    def __init__(self):
        self.records = []

    def add(self, feature, *args):
        self.records.append(f"{feature}_feature({','.join(args)})")

    def line(self, layer, colour, linetype, width, x1, y1, x2, y2):
        self.add("line", *map(n, (layer, colour, linetype, width)), *map(n, map(float, (x1, y1, x2, y2))))

    def polyline(self, layer, colour, linetype, width, points):
        xs = ",".join(f"{float(x):.6f}" for x, _ in points)
        ys = ",".join(f"{float(y):.6f}" for _, y in points)
        self.add("polyline", *map(n, (layer, colour, linetype, width, len(points))), f"'({xs})'", f"'({ys})'")

    def circle(self, layer, colour, linetype, width, x, y, radius):
        self.add("circle", *map(n, (layer, colour, linetype, width)), *map(n, map(float, (x, y, radius))))

    def arc(self, layer, colour, linetype, width, x, y, radius, start, end):
        self.add("arc", *map(n, (layer, colour, linetype, width)), *map(n, map(float, (x, y, radius))), n(0),
                 n(float(start)), n(float(end)))

    def text(self, layer, colour, font, text, x, y, height, width, angle=0.0, base=1, direction=1):
        self.add("text_string", n(layer), n(colour), n(font), s(text), *map(n, map(float, (x, y, height, width))),
                 n(0.5), n(float(angle)), n(0.0), n(base), n(direction))

    def write(self, path):
        lines = [
            "ISO-10303-21;",
            "HEADER;",
            "FILE_DESCRIPTION(('SCADEC level2 feature_mode'),",
            "        '2;1');",
            "FILE_NAME('sample.sfc',",
            "        '2024-04-12T14:05:31',",
            "        ('設計課'),",
            "        ('tavlo'),",
            "        'SCADEC_API_Ver3.30$$2.0',",
            "        'tavlo sample',",
            "        '');",
            "FILE_SCHEMA(('ASSOCIATIVE_DRAUGHTING'));",
            "ENDSEC;",
            "DATA;",
            "",
        ]
        for number, record in enumerate(self.records, start=1):
            lines += ["/*SXF", f"#{number * 10} = {record}", "SXF*/", ""]
        lines += ["ENDSEC;", "END-ISO-10303-21;"]
        with open(path, "wb") as file:
            file.write(("\r\n".join(lines) + "\r\n").encode("cp932"))


def main():
    d = Drawing()
    d.add("drawing_sheet", s("A3"), n(3), n(1), n(0), n(0))
    for name in ("black", "red", "green", "blue", "magenta", "white"):
        d.add("pre_defined_colour", s(name))
    d.add("user_defined_colour", n(160), n(96), n(32))   # wall brown
    d.add("user_defined_colour", n(0), n(160), n(160))   # fittings teal
    for name in ("continuous", "dashed", "chain"):
        d.add("pre_defined_font", s(name))
    d.add("user_defined_font", s("細一点鎖線"), n(4), "'(8.000000,1.500000,1.000000,1.500000)'")
    for width in (0.13, 0.18, 0.25, 0.35, 0.6):
        d.add("width", n(width))
    d.add("text_font", s("ＭＳ ゴシック"))
    d.add("text_font", s("ＭＳ 明朝"))

    # Grid lines X1..X4 and Y1..Y3 with their balloons.
    xs, ys = (60, 160, 260, 340), (50, 150, 230)
    for i, x in enumerate(xs, start=1):
        d.line(GRID, RED, CHAIN, THIN, x, ys[0] - 20, x, ys[-1] + 20)
        d.circle(GRID, RED, CONTINUOUS, THIN, x, ys[-1] + 26, 6)
        d.text(GRID, RED, GOTHIC, f"X{i}", x, ys[-1] + 26, 4, 6, base=5)
    for i, y in enumerate(ys, start=1):
        d.line(GRID, RED, CHAIN, THIN, xs[0] - 20, y, xs[-1] + 20, y)
        d.circle(GRID, RED, CONTINUOUS, THIN, xs[0] - 26, y, 6)
        d.text(GRID, RED, GOTHIC, f"Y{i}", xs[0] - 26, y, 4, 6, base=5)

    # Walls: outer and inner faces, and two partitions.
    for offset in (-3, 3):
        d.polyline(WALL, WALL_BROWN, CONTINUOUS, WALL_WIDTH,
                   [(xs[0] + offset, ys[0] + offset), (xs[-1] - offset, ys[0] + offset),
                    (xs[-1] - offset, ys[-1] - offset), (xs[0] + offset, ys[-1] - offset),
                    (xs[0] + offset, ys[0] + offset)])
    for x in (xs[1], xs[2]):
        d.line(WALL, WALL_BROWN, CONTINUOUS, WALL_WIDTH, x - 2, ys[0] + 3, x - 2, ys[-1] - 3)
        d.line(WALL, WALL_BROWN, CONTINUOUS, WALL_WIDTH, x + 2, ys[0] + 3, x + 2, ys[-1] - 3)
    d.line(WALL, WALL_BROWN, CONTINUOUS, WALL_WIDTH, xs[0] + 3, ys[1] - 2, xs[1] - 2, ys[1] - 2)
    d.line(WALL, WALL_BROWN, CONTINUOUS, WALL_WIDTH, xs[0] + 3, ys[1] + 2, xs[1] - 2, ys[1] + 2)

    # Doors (leaf and swing) and windows.
    for x, y in ((90, ys[0] + 3), (190, ys[1] + 2), (290, ys[0] + 3)):
        d.line(FITTING, FITTING_TEAL, CONTINUOUS, FINE, x, y, x, y + 24)
        d.arc(FITTING, FITTING_TEAL, CONTINUOUS, FINE, x, y, 24, 0, 90)
    for x1, x2 in ((110, 140), (200, 240), (280, 320)):
        d.line(FITTING, FITTING_TEAL, CONTINUOUS, FINE, x1, ys[-1] - 3, x2, ys[-1] - 3)
        d.line(FITTING, FITTING_TEAL, CONTINUOUS, FINE, x1, ys[-1] + 3, x2, ys[-1] + 3)
        d.line(FITTING, BLUE, DASHED, FINE, x1, ys[-1], x2, ys[-1])

    # Columns at the grid crossings.
    for x in xs:
        for y in ys:
            d.circle(COLUMN, GREEN, CONTINUOUS, MEDIUM, x, y, 5)

    # Dimensions along the bottom and the left side.
    for x1, x2 in zip(xs, xs[1:]):
        d.line(DIMENSION, BLUE, CONTINUOUS, THIN, x1, 12, x2, 12)
        d.text(DIMENSION, BLUE, GOTHIC, f"{(x2 - x1) * 100:,}", (x1 + x2) / 2, 13, 3, 12, base=2)
    for y1, y2 in zip(ys, ys[1:]):
        d.line(DIMENSION, BLUE, CONTINUOUS, THIN, 20, y1, 20, y2)
        d.text(DIMENSION, BLUE, GOTHIC, f"{(y2 - y1) * 100:,}", 19, (y1 + y2) / 2, 3, 12, angle=90, base=2)

    # Room names, and the vertical notes written top to bottom.
    for name, x, y in (("居間", 110, 100), ("寝室", 110, 190), ("台所", 210, 190), ("浴室", 300, 190),
                       ("納戸", 300, 100)):
        d.text(NOTE, BLACK, MINCHO, name, x, y, 5, 10, base=5)
    d.text(NOTE, BLACK, MINCHO, "玄関", 210, 110, 5, 10, base=5, direction=2)
    d.text(NOTE, MAGENTA, MINCHO, "床下点検口", 250, 120, 3.5, 17.5, base=7, direction=2)

    # Drain runs under the floor, in the drawing's own fine chain line.
    d.line(SERVICE, CYAN, FINE_CHAIN, FINE, 300, 160, 300, 70)
    d.line(SERVICE, CYAN, FINE_CHAIN, FINE, 300, 70, 380, 70)
    d.circle(SERVICE, CYAN, CONTINUOUS, FINE, 300, 165, 4)

    # Sheet frame and title block.
    d.polyline(FRAME, WHITE, CONTINUOUS, THICK, [(10, 10), (410, 10), (410, 287), (10, 287), (10, 10)])
    d.polyline(FRAME, WHITE, CONTINUOUS, MEDIUM, [(290, 10), (410, 10), (410, 40), (290, 40), (290, 10)])
    d.line(FRAME, WHITE, CONTINUOUS, THIN, 290, 25, 410, 25)
    d.text(FRAME, WHITE, GOTHIC, "１階平面図", 295, 29, 6, 30)
    d.text(FRAME, WHITE, GOTHIC, "S=1/100", 380, 29, 3, 14)
    d.text(FRAME, WHITE, GOTHIC, "KEN\\'S HOUSE 新築工事", 295, 14, 4, 48)

    for name in LAYERS:
        d.add("layer", s(name), n(1))
    d.write(os.path.join(os.path.dirname(os.path.abspath(__file__)), "sample.sfc"))


if __name__ == "__main__":
    main()
