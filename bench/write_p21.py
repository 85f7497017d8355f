#!/usr/bin/env python3
"""An SFC drawing written again in the P21 form (ISO 10303-21, AP202 mode), instance by instance.

Usage: write_p21.py IN.sfc OUT.p21

Each feature record becomes the small graph of AP202 instances the drawing exchange library writes for
it, in the order of the records: the definition tables as they are declared (and a pre-defined colour,
linetype or width the drawing uses without declaring it right after them), each element's instances
and then its styled occurrence, each composite curve and composite figure after its members, the sheet
with its attribute, then the layers and what is hidden. Lengths are written with six decimals,
angles, directions and scales in the library's fifteen-digit form, and strings in \\X2\\ escapes.

It writes every feature record of the drawing exchange standard: tables, layers, the sheet and its
attribute, lines, polylines, circles, arcs, ellipses and their arcs, splines, clothoids, texts, point
markers and external symbols, composite curves, hatches (external, colour, hatching, tiles), composite
figures and their placements, linear, angular, arc length, radius and diameter dimensions, labels and
balloons. A dimension, label or balloon on the sheet is listed in a plain styled item, as the library
lists it there. Any other record is left out, with a line on stderr.
"""

import math
import sys

COLOURS = ["black", "red", "green", "blue", "yellow", "magenta", "cyan", "white", "deeppink", "brown", "orange",
           "lightgreen", "lightblue", "lavender", "lightgray", "darkgray"]
COLOUR_RGB = {9: (1.0, 0.078, 0.576), 10: (0.647, 0.165, 0.165), 11: (1.0, 0.647, 0.0), 12: (0.565, 0.933, 0.565),
              13: (0.678, 0.847, 0.902), 14: (0.902, 0.902, 0.980), 15: (0.827, 0.827, 0.827),
              16: (0.663, 0.663, 0.663)}
LINETYPES = ["continuous", "dashed", "dashed spaced", "long dashed dotted", "long dashed double-dotted",
             "long dashed triplicate-dotted", "dotted", "chain", "chain double dash", "dashed dotted",
             "double-dashed dotted", "dashed double-dotted", "double-dashed double-dotted",
             "dashed triplicate-dotted", "double-dashed triplicate-dotted"]
WIDTHS = [0.13, 0.18, 0.25, 0.35, 0.5, 0.7, 1.0, 1.4, 2.0]
MARKERS = ["asterisk", "circle", "dot", "plus", "square", "triangle", "x"]
ARROWS = ["blanked arrow", "blanked box", "blanked dot", "dimension origin", "filled box", "filled arrow",
          "filled dot", "integral symbol", "open arrow", "slash", "unfilled arrow"]
ROWS = {0: "baseline", 1: "middleline", 2: "topline"}
COLUMNS = {0: "left", 1: "centre", 2: "right"}
TABLES = {"pre_defined_colour", "user_defined_colour", "pre_defined_font", "user_defined_font", "width",
          "text_font"}
PREFIXES = {1: "$$SXF_FM_", 2: "$$SXF_FG_", 3: "$$SXF_G_", 4: "$$SXF_P_"}
CURVE_KINDS = ("line", "polyline", "circle", "arc", "ellipse", "ellipse_arc", "spline", "clothoid")
# The callout's partial instance of each dimension kind.
DIMENSION_PARTIALS = {"linear_dim": "LINEAR_DIMENSION()", "angular_dim": "ANGULAR_DIMENSION()",
                      "curve_dim": "CURVE_DIMENSION()", "radius_dim": "RADIUS_DIMENSION()",
                      "diameter_dim": "DIAMETER_DIMENSION()"}
DIMENSION_KINDS = tuple(DIMENSION_PARTIALS)
HATCH_KINDS = ("externally_defined_hatch", "fill_area_style_colour", "fill_area_style_hatching",
               "fill_area_style_tiles")


def length(v):
    return f"{v:.6f}"


def fifteen(v):
    """The library's fifteen-digit form of angles, ratios and unit vectors."""
    if v <= 1e-14:
        v += 5e-15
    negative = v < 0
    digits, exponent = f"{abs(v):.14e}".split("e")
    digits = digits.replace(".", "")
    exponent = int(exponent)
    if abs(v) >= 1:
        if exponent + 1 >= len(digits):
            text = digits + "0" * (exponent + 1 - len(digits)) + "."
        else:
            text = digits[:exponent + 1] + "." + digits[exponent + 1:]
    else:
        text = ("0." + "0" * (-exponent - 1) + digits)[:16].ljust(16, "0")
    return ("-" if negative else "") + text


def p21_string(text):
    """Printable ASCII as it stands, every other character in \\X2\\ (UTF-16) runs."""
    out = []
    run = []
    for ch in text:
        code = ord(ch)
        if 0x20 <= code < 0x7F:
            if run:
                out.append("\\X2\\" + "".join(run) + "\\X0\\")
                run = []
            out.append("''" if ch == "'" else "\\\\" if ch == "\\" else ch)
        else:
            encoded = ch.encode("utf-16-be").hex().upper()
            run.extend(encoded[i:i + 4] for i in range(0, len(encoded), 4))
    if run:
        out.append("\\X2\\" + "".join(run) + "\\X0\\")
    return "'" + "".join(out) + "'"


def parse_args(text):
    """The arguments of a record text: numbers as floats, strings as str, lists as lists of floats."""
    open_at = text.index("(")
    name = text[:open_at]
    body = text[open_at + 1:text.rindex(")")]
    args = []
    i = 0
    n = len(body)
    while i < n:
        if body.startswith("\\'", i):
            # A string: up to the next \' that closes an argument.
            j = i + 2
            while True:
                k = body.find("\\'", j)
                if k < 0:
                    raise ValueError("string not closed")
                if k + 2 >= n or body[k + 2] == ",":
                    break
                j = k + 2
            args.append(body[i + 2:k])
            i = k + 3
        elif body[i] == "'":
            k = body.index("'", i + 1)
            value = body[i + 1:k]
            if value.startswith("("):
                inner = value[1:-1]
                args.append([float(v) for v in inner.split(",")] if inner else [])
            else:
                args.append(float(value))
            i = k + 2
        else:
            i += 1
    return name[:-len("_feature")] if name.endswith("_feature") else name, args


def read_sfc(path):
    data = open(path, "rb").read().decode("cp932", errors="replace")
    # Lines end as the reader ends them: at CR LF or CR, or at LF in a file without any CR.
    if "\r" in data:
        lines = data.replace("\r\n", "\r").split("\r")
    else:
        lines = data.split("\n")
    records = []
    header = True
    current = None
    for line in lines:
        if header:
            if line.startswith("DATA"):
                header = False
            continue
        if current is None:
            if line.startswith("#"):
                current = line
        elif line in ("SXF*/", "SXF3*/", "SXF3.1*/"):
            records.append(current.split(" = ", 1)[1])
            current = None
        else:
            current += line
    return [parse_args(r) for r in records]


class Writer:
    def __init__(self, out):
        self.out = out
        self.next_id = 10
        self.parts = []

    def add(self, text):
        """A simple instance: its number."""
        n = self.next_id
        self.next_id += 10
        self.parts.append(f"#{n}={text};\n")
        if len(self.parts) > 4096:
            self.flush()
        return n

    def complex(self, partials):
        n = self.next_id
        self.next_id += 10
        self.parts.append(f"#{n}=(\n" + "\n".join(partials) + "\n);\n")
        return n

    def flush(self):
        self.out.write("".join(self.parts).replace("\n", "\r\n").encode("ascii"))
        self.parts = []


class Drawing:
    def __init__(self, records, out):
        self.records = records
        self.w = Writer(out)
        self.colours = {}
        self.linetypes = {}
        self.widths = {}
        self.fonts = {}
        self.font_metrics = {}
        self.layers = []  # (name, shown)
        self.layer_items = {}  # code -> [occurrence]
        self.hidden = []
        self.curves = []  # composite curve ids by code
        self.figures = {}  # name -> symbol representation map
        self.pending = []  # occurrences since the last assembly
        self.members = []  # geometry since the last assembly, for composite curves
        self.skipped = {}

    def ref(self, table, code):
        return f"#{table[int(code)]}" if int(code) in table else "$"

    def table(self, kind, args):
        w = self.w
        if kind == "pre_defined_colour":
            code = COLOURS.index(args[0]) + 1 if args[0] in COLOURS else None
            if code is not None and code not in self.colours:
                self.colours[code] = self.colour_entity(code)
        elif kind == "user_defined_colour":
            code = 17 + sum(1 for c in self.colours if c >= 17)
            r, g, b = (v / 255 for v in args[:3])
            self.colours[code] = w.add(f"COLOUR_RGB('',{length(r)},{length(g)},{length(b)})")
        elif kind == "pre_defined_font":
            if args[0] in LINETYPES:
                code = LINETYPES.index(args[0]) + 1
                if code not in self.linetypes:
                    self.linetypes[code] = w.add(f"DRAUGHTING_PRE_DEFINED_CURVE_FONT({p21_string(args[0])})")
        elif kind == "user_defined_font":
            code = 17 + sum(1 for c in self.linetypes if c >= 17)
            pitches = args[2] if len(args) > 2 else []
            patterns = []
            for k in range(0, len(pitches) - 1, 2):
                patterns.append(w.add(f"CURVE_STYLE_FONT_PATTERN({length(pitches[k])},{length(pitches[k + 1])})"))
            self.linetypes[code] = w.add(f"CURVE_STYLE_FONT({p21_string(args[0])},(" +
                                         ",".join(f"#{p}" for p in patterns) + "))")
        elif kind == "width":
            value = args[0]
            code = WIDTHS.index(value) + 1 if value in WIDTHS else 11 + sum(1 for c in self.widths if c >= 11)
            if code not in self.widths:
                self.widths[code] = self.width_entity(value)
        elif kind == "text_font":
            code = len(self.fonts) + 1
            src = w.add("EXTERNAL_SOURCE(IDENTIFIER('scadec'))")
            self.fonts[code] = w.add(f"EXTERNALLY_DEFINED_TEXT_FONT(IDENTIFIER({p21_string(args[0])}),#{src})")
            a, d = 1.0, 0.0
            parts = args[0].split("-")
            if len(parts) >= 3:
                try:
                    a, d = float(parts[-2]), float(parts[-1])
                except ValueError:
                    a, d = 1.0, 0.0
            self.font_metrics[code] = (a, d) if a + d != 0 else (1.0, 0.0)

    def colour_entity(self, code):
        if code <= 8:
            return self.w.add(f"DRAUGHTING_PRE_DEFINED_COLOUR('{COLOURS[code - 1]}')")
        r, g, b = COLOUR_RGB[code]
        return self.w.add(f"COLOUR_RGB('$$SXF_{COLOURS[code - 1]}',{length(r)},{length(g)},{length(b)})")

    def width_entity(self, value):
        if not hasattr(self, "mm"):
            self.mm = self.w.complex(["LENGTH_UNIT()", "NAMED_UNIT(*)", "SI_UNIT(.MILLI.,.METRE.)"])
        return self.w.add(f"LENGTH_MEASURE_WITH_UNIT(POSITIVE_LENGTH_MEASURE({length(value)}),#{self.mm})")

    def declare_used(self):
        """The pre-defined colours, linetypes and widths the drawing uses without declaring them."""
        used_colours, used_linetypes, used_widths = set(), set(), set()
        for kind, args in self.records:
            if kind in CURVE_KINDS + DIMENSION_KINDS + ("label", "balloon", "composite_curve_org"):
                c = args[0:3] if kind == "composite_curve_org" else args[1:4]
                used_colours.add(int(c[0]))
                used_linetypes.add(int(c[1]))
                used_widths.add(int(c[2]))
            elif kind in ("text_string", "point_marker", "fill_area_style_colour"):
                used_colours.add(int(args[1]))
            elif kind in ("externally_defined_symbol", "fill_area_style_tiles"):
                used_colours.add(int(args[2]))
        for code in sorted(used_colours):
            if 1 <= code <= 16 and code not in self.colours:
                self.colours[code] = self.colour_entity(code)
        for code in sorted(used_linetypes):
            if 1 <= code <= 15 and code not in self.linetypes:
                self.linetypes[code] = self.w.add(f"DRAUGHTING_PRE_DEFINED_CURVE_FONT('{LINETYPES[code - 1]}')")
        for code in sorted(used_widths):
            if 1 <= code <= 9 and code not in self.widths:
                self.widths[code] = self.width_entity(WIDTHS[code - 1])

    # --- geometry ---

    def point(self, x, y):
        return self.w.add(f"CARTESIAN_POINT(' ',({length(x)},{length(y)}))")

    def direction15(self, angle):
        r = math.radians(angle)
        return self.w.add(f"DIRECTION(' ',({fifteen(math.cos(r))},{fifteen(math.sin(r))}))")

    def axis(self, x, y, angle=None):
        p = self.point(x, y)
        d = f"#{self.direction15(angle)}" if angle is not None else "$"
        return self.w.add(f"AXIS2_PLACEMENT_2D(' ',#{p},{d})")

    def trimmed_line(self, x1, y1, x2, y2):
        p1, p2 = self.point(x1, y1), self.point(x2, y2)
        d = self.w.add(f"DIRECTION(' ',({length(x2 - x1)},{length(y2 - y1)}))")
        v = self.w.add(f"VECTOR(' ',#{d},1.000000)")
        line = self.w.add(f"LINE(' ',#{p1},#{v})")
        return self.w.add(f"TRIMMED_CURVE(' ',#{line},(#{p1}),(#{p2}),.T.,.CARTESIAN.)")

    def trimmed_by_angles(self, basis, direction, start, end):
        """A circle or ellipse trimmed by its angles in radians; direction 1 is clockwise."""
        sense = ".T." if int(direction) == 0 else ".F."
        return self.w.add(f"TRIMMED_CURVE(' ',#{basis},(PARAMETER_VALUE({fifteen(math.radians(start))})),"
                          f"(PARAMETER_VALUE({fifteen(math.radians(end))})),{sense},.PARAMETER.)")

    def curve(self, kind, a):
        """The geometry of a curve record (its arguments after the four codes)."""
        w = self.w
        if kind == "line":
            return self.trimmed_line(*a[:4])
        if kind == "polyline":
            n = int(a[0])
            points = [self.point(x, y) for x, y in zip(a[1][:n], a[2][:n])]
            return w.add("POLYLINE(' ',(" + ",".join(f"#{p}" for p in points) + "))")
        if kind == "circle":
            return w.add(f"CIRCLE(' ',#{self.axis(a[0], a[1])},{length(a[2])})")
        if kind == "arc":
            circle = w.add(f"CIRCLE(' ',#{self.axis(a[0], a[1])},{length(a[2])})")
            return self.trimmed_by_angles(circle, a[3], a[4], a[5])
        if kind == "ellipse":
            return w.add(f"ELLIPSE(' ',#{self.axis(a[0], a[1], a[4])},{length(a[2])},{length(a[3])})")
        if kind == "ellipse_arc":
            ellipse = w.add(f"ELLIPSE(' ',#{self.axis(a[0], a[1], a[5])},{length(a[2])},{length(a[3])})")
            return self.trimmed_by_angles(ellipse, a[4], a[6], a[7])
        if kind == "spline":
            n = int(a[1])
            points = [self.point(x, y) for x, y in zip(a[2][:n], a[3][:n])]
            closed = ".T." if int(a[0]) == 0 else ".F."
            return w.add("BEZIER_CURVE(' ',3,(" + ",".join(f"#{p}" for p in points) + f"),.UNSPECIFIED.,{closed},.U.)")
        if kind == "clothoid":
            # The lengths along the curve are the trims, and again in the trimmed curve's name.
            x, y, parameter, direction, angle, start, end = a[:7]
            clothoid = w.add(f"CLOTHOID('{int(direction)}',#{self.axis(x, y, angle)},{length(parameter)})")
            sense = ".T." if start < end else ".F."
            return w.add(f"TRIMMED_CURVE('{start:f},{end:f}',#{clothoid},(PARAMETER_VALUE({length(start)})),"
                         f"(PARAMETER_VALUE({length(end)})),{sense},.PARAMETER.)")
        return None

    def curve_style(self, colour, linetype, width):
        style = self.w.add(f"CURVE_STYLE(' ',{self.ref(self.linetypes, linetype)},{self.ref(self.widths, width)},"
                           f"{self.ref(self.colours, colour)})")
        return self.w.add(f"PRESENTATION_STYLE_ASSIGNMENT((#{style}))")

    def occurrence(self, markers, psa, item, name="' '", extra=()):
        partials = sorted(list(markers) + ["ANNOTATION_OCCURRENCE()", "DRAUGHTING_ANNOTATION_OCCURRENCE()",
                                           "GEOMETRIC_REPRESENTATION_ITEM()", f"REPRESENTATION_ITEM({name})",
                                           f"STYLED_ITEM((#{psa}),#{item})"] + list(extra))
        return self.w.complex(partials)

    def listed(self, layer, occurrence):
        self.layer_items.setdefault(int(layer), []).append(occurrence)
        self.pending.append(occurrence)

    def text_parts(self, font, s, x, y, h, wd, spc, angle, slant, b_pnt, direct, colour):
        """A text literal and its style; the occurrence's item and style assignment."""
        w = self.w
        a, d = self.font_metrics.get(int(font), (1.0, 0.0))
        total = a + d
        b = int(b_pnt)
        row, column = (b - 1) // 3 if 1 <= b <= 9 else 0, (b - 1) % 3 if 1 <= b <= 9 else 0
        if row == 0:
            k = -h * (a - total / 2) / total
        elif row == 1:
            k = h * (a - total / 2) / total
        else:
            k = h * a / total
        r = math.radians(angle)
        # The placement point lies off the anchor along the up vector; the reader moves it back.
        px, py = x - k * -math.sin(r), y - k * math.cos(r)
        extent = w.add(f"PLANAR_EXTENT(' ',{length(wd)},{length(h)})")
        direction = self.direction15(angle)
        p = self.point(px, py)
        placement = w.add(f"AXIS2_PLACEMENT_2D(' ',#{p},#{direction})")
        path = ".DOWN." if int(direct) == 2 else ".RIGHT."
        literal = w.add(f"TEXT_LITERAL_WITH_EXTENT('$$SXF_{ROWS[row]} {COLUMNS[column]}',{p21_string(s)},#{placement},"
                        f"'baseline {COLUMNS[column]}',{path},{self.ref(self.fonts, font)},#{extent})")
        for_font = w.add(f"TEXT_STYLE_FOR_DEFINED_FONT({self.ref(self.colours, colour)})")
        style = w.complex([f"TEXT_STYLE(' ',#{for_font})",
                           f"TEXT_STYLE_WITH_BOX_CHARACTERISTICS((BOX_HEIGHT({length(h)}),BOX_WIDTH({length(0.8 * h)}),"
                           f"BOX_SLANT_ANGLE({fifteen(math.radians(slant))}),BOX_ROTATE_ANGLE({fifteen(r)})))",
                           f"TEXT_STYLE_WITH_SPACING(LENGTH_MEASURE({length(spc)}))"])
        return literal, w.add(f"PRESENTATION_STYLE_ASSIGNMENT((#{style}))")

    def symbol(self, definition, x, y, angle, scale, colour, scale_y=None):
        w = self.w
        scale_y = scale if scale_y is None else scale_y
        target = w.add(f"SYMBOL_TARGET(' ',#{self.axis(x, y, angle)},{fifteen(scale)},{fifteen(scale_y)})")
        symbol = w.add(f"DEFINED_SYMBOL(' ',#{definition},#{target})")
        style_colour = f"#{w.add('SYMBOL_COLOUR(' + self.ref(self.colours, colour) + ')')}" if colour is not None else "$"
        style = w.add(f"SYMBOL_STYLE(' ',{style_colour})")
        return symbol, w.add(f"PRESENTATION_STYLE_ASSIGNMENT((#{style}))")

    def arrow(self, code, x, y, scale, dx, dy, name, role, dimension_curve, psa=None, colour=None):
        w = self.w
        dname = ARROWS[int(code) - 1] if 1 <= int(code) <= 11 else "open arrow"
        d = w.add(f"DIRECTION(' ',({fifteen(dx)},{fifteen(dy)}))")
        p = self.point(x, y)
        target = w.add(f"SYMBOL_TARGET(' ',#{w.add(f'AXIS2_PLACEMENT_2D({chr(39)} {chr(39)},#{p},#{d})')},"
                       f"{fifteen(scale)},{fifteen(scale)})")
        definition = w.add(f"PRE_DEFINED_TERMINATOR_SYMBOL('{dname}')")
        symbol = w.add(f"DEFINED_SYMBOL(' ',#{definition},#{target})")
        if psa is None:
            sc = w.add(f"SYMBOL_COLOUR({self.ref(self.colours, colour)})")
            psa = w.add(f"PRESENTATION_STYLE_ASSIGNMENT((#{w.add(f'SYMBOL_STYLE({chr(39)} {chr(39)},#{sc})')}))")
        terminator = f"DIMENSION_CURVE_TERMINATOR({role})" if role else "LEADER_TERMINATOR()"
        occurrence = self.occurrence(["ANNOTATION_SYMBOL_OCCURRENCE()", terminator,
                                      f"TERMINATOR_SYMBOL(#{dimension_curve})"], psa, symbol, name=name)
        return occurrence, psa

    def element(self, kind, a):
        """One element: its instances, and its occurrence listed on its layer and in its container."""
        w = self.w
        if kind in CURVE_KINDS:
            layer, colour, linetype, width = a[:4]
            item = self.curve(kind, a[4:])
            psa = self.curve_style(colour, linetype, width)
            self.listed(layer, self.occurrence(["ANNOTATION_CURVE_OCCURRENCE()"], psa, item))
        elif kind == "text_string":
            layer, colour, font, s = a[0], a[1], a[2], a[3]
            literal, psa = self.text_parts(font, s, *a[4:13], colour)
            self.listed(layer, self.occurrence(["ANNOTATION_TEXT_OCCURRENCE()"], psa, literal))
        elif kind == "point_marker":
            layer, colour, x, y, code, angle, scale = a[:7]
            definition = w.add(f"PRE_DEFINED_POINT_MARKER_SYMBOL('{MARKERS[int(code) - 1]}')")
            symbol, psa = self.symbol(definition, x, y, angle, scale, colour)
            self.listed(layer, self.occurrence(["ANNOTATION_SYMBOL_OCCURRENCE()"], psa, symbol))
        elif kind == "externally_defined_symbol":
            layer, flag, colour, name, x, y, angle, scale = a[:8]
            src = w.add("EXTERNAL_SOURCE(IDENTIFIER('scadec'))")
            definition = w.add(f"EXTERNALLY_DEFINED_SYMBOL(IDENTIFIER({p21_string(name)}),#{src})")
            symbol, psa = self.symbol(definition, x, y, angle, scale, colour if int(flag) == 1 else None)
            self.listed(layer, self.occurrence(["ANNOTATION_SYMBOL_OCCURRENCE()"], psa, symbol))
        elif kind in HATCH_KINDS:
            self.hatch(kind, a)
        elif kind == "sfig_locate":
            layer, name, x, y, angle, rx, ry = a[:7]
            if name not in self.figures:
                self.skip("sfig_locate of a figure not defined before it")
                return
            target = w.add(f"SYMBOL_TARGET(' ',#{self.axis(x, y, angle)},{fifteen(rx)},{fifteen(ry)})")
            item = w.complex(["ANNOTATION_SYMBOL()", "GEOMETRIC_REPRESENTATION_ITEM()",
                              f"MAPPED_ITEM(#{self.figures[name][0]},#{target})", "REPRESENTATION_ITEM(' ')"])
            psa = w.add("PRESENTATION_STYLE_ASSIGNMENT((NULL_STYLE(.NULL.)))")
            self.listed(layer, w.complex(sorted(["ANNOTATION_OCCURRENCE()", "ANNOTATION_SUBFIGURE_OCCURRENCE()",
                                                 "ANNOTATION_SYMBOL_OCCURRENCE()", "DRAUGHTING_ANNOTATION_OCCURRENCE()",
                                                 "GEOMETRIC_REPRESENTATION_ITEM()",
                                                 f"REPRESENTATION_ITEM({p21_string(self.figures[name][1])})",
                                                 f"STYLED_ITEM((#{psa}),#{item})"])))
        elif kind in DIMENSION_KINDS:
            self.dimension(kind, a)
        elif kind in ("label", "balloon"):
            self.leader(kind, a)
        else:
            self.skip(kind)

    def skip(self, what):
        self.skipped[what] = self.skipped.get(what, 0) + 1

    def hatch(self, kind, a):
        w = self.w
        layer = a[0]
        if kind == "fill_area_style_hatching":
            k = int(a[1])
            lines = a[2:2 + k]
            out_id, number, inner = a[2 + k], a[3 + k], a[4 + k]
        elif kind == "fill_area_style_tiles":
            out_id, number, inner = a[12], a[13], a[14]
        else:
            out_id, number, inner = a[2], a[3], a[4]
        codes = [int(out_id)] + [int(v) for v in inner[:int(number)]]
        if any(not 1 <= c <= len(self.curves) for c in codes):
            self.skip(kind + " without its boundary")
            return
        area = w.add("ANNOTATION_FILL_AREA(' ',(" + ",".join(f"#{self.curves[c - 1]}" for c in codes) + "))")
        point = self.point(0, 0)
        if kind == "externally_defined_hatch":
            src = w.add("EXTERNAL_SOURCE(IDENTIFIER('scadec'))")
            styles = [w.add(f"EXTERNALLY_DEFINED_HATCH_STYLE(IDENTIFIER({p21_string(a[1])}),#{src},' ')")]
        elif kind == "fill_area_style_colour":
            styles = [w.add(f"FILL_AREA_STYLE_COLOUR(' ',{self.ref(self.colours, a[1])})")]
        elif kind == "fill_area_style_tiles":
            name, colour, x, y, length1, angle1, length2, angle2, scale_x, scale_y, angle = a[1:12]
            # The tile's symbol: an external symbol's occurrence in no layer.
            src = w.add("EXTERNAL_SOURCE(IDENTIFIER('scadec'))")
            definition = w.add(f"EXTERNALLY_DEFINED_SYMBOL(IDENTIFIER({p21_string(name)}),#{src})")
            symbol, symbol_psa = self.symbol(definition, x, y, angle, scale_x, colour, scale_y)
            tile_symbol = self.occurrence(["ANNOTATION_SYMBOL_OCCURRENCE()"], symbol_psa, symbol)
            tile = w.add(f"FILL_AREA_STYLE_TILE_SYMBOL_WITH_STYLE(' ',#{tile_symbol})")
            vectors = [w.add(f"VECTOR(' ',#{self.direction15(vector_angle)},{length(vector_length)})")
                       for vector_length, vector_angle in ((length1, angle1), (length2, angle2))]
            # The repeat factor names the second vector first.
            repeat = w.add(f"TWO_DIRECTION_REPEAT_FACTOR(' ',#{vectors[1]},#{vectors[0]})")
            styles = [w.add(f"FILL_AREA_STYLE_TILES(' ',#{repeat},(#{tile}),1.)")]
        else:
            styles = []
            for colour, linetype, width, sx, sy, spacing, angle in lines:
                start = self.point(sx, sy)
                r = math.radians(angle)
                d = w.add(f"DIRECTION(' ',({fifteen(-math.sin(r))},{fifteen(math.cos(r))}))")
                repeat = w.add(f"ONE_DIRECTION_REPEAT_FACTOR(' ',#{w.add(f'VECTOR({chr(39)} {chr(39)},#{d},{length(spacing)})')})")
                style = w.add(f"CURVE_STYLE(' ',{self.ref(self.linetypes, linetype)},{self.ref(self.widths, width)},"
                              f"{self.ref(self.colours, colour)})")
                styles.append(w.add(f"FILL_AREA_STYLE_HATCHING(' ',#{style},#{repeat},#{start},#{start},{fifteen(r)})"))
            # The library lists the hatch lines from the last to the first.
            styles.reverse()
        fill = w.add("FILL_AREA_STYLE(' ',(" + ",".join(f"#{s}" for s in styles) + "))")
        psa = w.add(f"PRESENTATION_STYLE_ASSIGNMENT((#{fill}))")
        self.listed(layer, self.occurrence([f"ANNOTATION_FILL_AREA_OCCURRENCE(#{point})"], psa, area))

    def text_occurrence(self, block, colour, name="'dimension value'"):
        flag, font, s = block[0], block[1], block[2]
        if int(flag) == 0:
            s = ""
        literal, psa = self.text_parts(font, s, *block[3:12], colour)
        return self.occurrence(["ANNOTATION_TEXT_OCCURRENCE()"], psa, literal, name=name)

    def extension_line(self, block, psa, slot):
        """An extension line (its flag, measured point, start and end); none when its flag is 0."""
        w = self.w
        if int(block[0]) != 1:
            return None
        p0, p1, p2 = self.point(block[1], block[2]), self.point(block[3], block[4]), self.point(block[5], block[6])
        d = w.add(f"DIRECTION(' ',({length(block[5] - block[3])},{length(block[6] - block[4])}))")
        v = w.add(f"VECTOR(' ',#{d},1.000000)")
        line = w.add(f"LINE(' ',#{p0},#{v})")
        trimmed = w.add(f"TRIMMED_CURVE(' ',#{line},(#{p1}),(#{p2}),.T.,.CARTESIAN.)")
        return self.occurrence(["ANNOTATION_CURVE_OCCURRENCE()", "PROJECTION_CURVE()"], psa, trimmed,
                               name=f"'$$SXF_prj_{slot + 1}'")

    def dimension(self, kind, a):
        """A dimension: its line (straight or an arc), extension lines, value text and arrows in one callout."""
        w = self.w
        layer, colour, linetype, width = a[:4]
        psa = self.curve_style(colour, linetype, width)
        if kind in ("angular_dim", "curve_dim"):
            cx, cy, r, angle0, angle1 = a[4:9]
            circle = w.add(f"CIRCLE(' ',#{self.axis(cx, cy)},{length(r)})")
            # The library writes these arcs clockwise and reads them without their sense.
            item = self.trimmed_by_angles(circle, 1, angle0, angle1)
            rest = a[9:]
        else:
            x1, y1, x2, y2 = a[4:8]
            item = self.trimmed_line(x1, y1, x2, y2)
            rest = a[8:]
            along = math.hypot(x2 - x1, y2 - y1) or 1
            dx, dy = (x2 - x1) / along, (y2 - y1) / along
        extensions = []
        if kind in ("linear_dim", "angular_dim", "curve_dim"):
            extensions, rest = [rest[0:7], rest[7:14]], rest[14:]
        count = 1 if kind == "radius_dim" else 2
        arrows, text = [rest[5 * k:5 * k + 5] for k in range(count)], rest[5 * count:5 * count + 12]
        line = self.occurrence(["ANNOTATION_CURVE_OCCURRENCE()", "DIMENSION_CURVE()"], psa, item)
        contents = [line]
        for slot, block in enumerate(extensions):
            extension = self.extension_line(block, psa, slot)
            if extension is not None:
                contents.append(extension)
        text_occ = self.text_occurrence(text, colour)
        contents.append(text_occ)
        arrow_psa = None
        for k, (code1, code2, ax, ay, scale) in enumerate(arrows):
            code2 = int(code2)
            if code2 == 0:
                continue
            if kind in ("angular_dim", "curve_dim"):
                # Along the arc: the first arrow inward and the second outward turn counter-clockwise.
                ux, uy = ax - cx, ay - cy
                norm = math.hypot(ux, uy) or 1
                ux, uy = ux / norm, uy / norm
                sign = 1 if (k == 0) == (code2 == 2) else -1
                vx, vy = -sign * uy, sign * ux
            else:
                # Along the line: outward is away from the other end.
                if kind == "radius_dim":
                    sign = 1 if code2 == 1 else -1
                else:
                    sign = (-1 if k == 0 else 1) * (1 if code2 == 1 else -1)
                vx, vy = sign * dx, sign * dy
            name = "' '" if kind == "radius_dim" else f"'$$SXF_arw_{k + 1}'"
            occ, arrow_psa = self.arrow(code1, ax, ay, scale, vx, vy, name, ".ORIGIN." if k == 0 else ".TARGET.",
                                        line, arrow_psa, colour)
            contents.append(occ)
        structured = w.complex([f"DRAUGHTING_CALLOUT((#{text_occ}))", "DRAUGHTING_ELEMENTS()",
                                "GEOMETRIC_REPRESENTATION_ITEM()", "REPRESENTATION_ITEM(' ')",
                                "STRUCTURED_DIMENSION_CALLOUT()"])
        callout = w.complex(sorted([DIMENSION_PARTIALS[kind], "DIMENSION_CURVE_DIRECTED_CALLOUT()",
                                    "DRAUGHTING_CALLOUT((" + ",".join(f"#{c}" for c in contents) + "))",
                                    "DRAUGHTING_ELEMENTS()", "GEOMETRIC_REPRESENTATION_ITEM()",
                                    "REPRESENTATION_ITEM(' ')"]))
        w.add(f"DIMENSION_CALLOUT_RELATIONSHIP('primary',' ',#{callout},#{structured})")
        self.layer_items.setdefault(int(layer), []).extend([line, text_occ])
        # A figure lists the callout of the text beside the dimension's own.
        self.pending.append(("callouts", structured, callout))

    def leader(self, kind, a):
        """A label or a balloon: its leader, a balloon's circle, the text when it is shown, and the arrow."""
        w = self.w
        layer, colour, linetype, width, n, xs, ys = a[:7]
        circle_args = a[7:10] if kind == "balloon" else None
        rest = a[10:] if kind == "balloon" else a[7:]
        code, scale, text = rest[0], rest[1], rest[2:14]
        n = int(n)
        psa = self.curve_style(colour, linetype, width)
        points = [self.point(x, y) for x, y in zip(xs[:n], ys[:n])]
        leader = self.occurrence(["ANNOTATION_CURVE_OCCURRENCE()", "LEADER_CURVE()"], psa,
                                 w.add("POLYLINE(' ',(" + ",".join(f"#{p}" for p in points) + "))"))
        contents = [leader]
        items = [leader]
        if circle_args is not None:
            cx, cy, r = circle_args
            circle = w.add(f"CIRCLE(' ',#{self.axis(cx, cy)},{length(r)})")
            contents.append(self.occurrence(["ANNOTATION_CURVE_OCCURRENCE()"], psa, circle))
        if int(text[0]) == 1:
            text_occ = self.text_occurrence(text, colour)
            contents.append(text_occ)
            items.append(text_occ)
        if int(code) != 0 and n >= 2:
            occ, _ = self.arrow(code, xs[0], ys[0], scale, xs[1] - xs[0], ys[1] - ys[0], "' '", None, leader,
                                colour=colour)
            contents.append(occ)
        callout = w.complex(["DRAUGHTING_CALLOUT((" + ",".join(f"#{c}" for c in contents) + "))",
                             "DRAUGHTING_ELEMENTS()", "GEOMETRIC_REPRESENTATION_ITEM()", "LEADER_DIRECTED_CALLOUT()",
                             "REPRESENTATION_ITEM(' ')"])
        self.layer_items.setdefault(int(layer), []).extend(items)
        self.pending.append(("callouts", callout))

    def container_items(self, on_sheet):
        """What a figure or the sheet lists of the elements since the last assembly: each occurrence, and
        each callout, on the sheet in a styled item that styles nothing."""
        items = []
        for entry in self.pending:
            if not isinstance(entry, tuple):
                items.append(entry)
                continue
            for callout in entry[1:]:
                if on_sheet:
                    if not hasattr(self, "null_style"):
                        self.null_style = self.w.add("PRESENTATION_STYLE_ASSIGNMENT((NULL_STYLE(.NULL.)))")
                    callout = self.w.add(f"STYLED_ITEM(' ',(#{self.null_style}),#{callout})")
                items.append(callout)
        return items

    def context(self):
        if not hasattr(self, "ctx"):
            rad = self.w.complex(["NAMED_UNIT(*)", "PLANE_ANGLE_UNIT()", "SI_UNIT($,.RADIAN.)"])
            mm = self.w.complex(["LENGTH_UNIT()", "NAMED_UNIT(*)", "SI_UNIT(.MILLI.,.METRE.)"])
            self.ctx = self.w.complex(["GEOMETRIC_REPRESENTATION_CONTEXT(2)",
                                       f"GLOBAL_UNIT_ASSIGNED_CONTEXT((#{rad},#{mm}))",
                                       "REPRESENTATION_CONTEXT('ID1','2D')"])
        return self.ctx

    def composite_curve(self, a):
        w = self.w
        colour, linetype, width, flag = a[:4]
        segments = []
        for kind, args in self.members:
            curve = self.curve(kind, args)
            segments.append(w.add(f"COMPOSITE_CURVE_SEGMENT(.CONTINUOUS.,.T.,#{curve})"))
        cc = w.add("COMPOSITE_CURVE(' ',(" + ",".join(f"#{s}" for s in segments) + "),.T.)")
        psa = self.curve_style(colour, linetype, width)
        occ = self.occurrence(["ANNOTATION_CURVE_OCCURRENCE()"], psa, cc)
        if int(flag) == 0:
            self.hidden.append(occ)
        self.curves.append(cc)

    def figure(self, a):
        w = self.w
        name, flag = a[0], int(a[1])
        origin = self.axis(0, 0)
        full = PREFIXES.get(flag, "$$SXF_P_") + name
        dsr = w.add(f"DRAUGHTING_SUBFIGURE_REPRESENTATION({p21_string(full)},(" +
                    "".join(f"#{o}," for o in self.container_items(False)) + f"#{origin}),#{self.context()})")
        self.figures[name] = (w.add(f"SYMBOL_REPRESENTATION_MAP(#{origin},#{dsr})"), full)

    def write(self):
        w = self.w
        out = w.out
        out.write(b"ISO-10303-21;\r\nHEADER;\r\nFILE_DESCRIPTION(('SCADEC level2 AP202_mode'),'2;1');\r\n"
                  b"FILE_NAME('drawing.p21','2026-1-1T00:00:00',(''),(''),'tavlo write_p21.py$$3.0','write_p21.py','');\r\n"
                  b"FILE_SCHEMA(('ASSOCIATIVE_DRAUGHTING'));\r\nENDSEC;\r\nDATA;\r\n")
        sheet = None
        attribute = None
        last_table = max((i for i, (kind, _) in enumerate(self.records) if kind in TABLES), default=-1)
        if last_table < 0:
            self.declare_used()
        # A composite curve's members are the records since the previous assembly: they are written as
        # its segments, without occurrences of their own.
        members = set()
        since = 0
        for index, (kind, _) in enumerate(self.records):
            if kind == "composite_curve_org":
                members.update(i for i in range(since, index) if self.records[i][0] not in TABLES)
            if kind in ("composite_curve_org", "sfig_org"):
                since = index + 1
        for index, (kind, args) in enumerate(self.records):
            if index in members:
                if kind in CURVE_KINDS:
                    self.members.append((kind, args[4:]))
                else:
                    self.skip(kind + " in a composite curve")
                continue
            if kind in TABLES:
                self.table(kind, args)
                if index == last_table:
                    self.declare_used()
                continue
            if kind == "layer":
                self.layers.append((args[0], int(args[1]) if len(args) > 1 else 1))
            elif kind == "drawing_sheet":
                sheet = args
            elif kind == "drawing_attribute":
                attribute = args
            elif kind == "composite_curve_org":
                self.composite_curve(args)
                self.pending, self.members = [], []
            elif kind == "sfig_org":
                self.figure(args)
                self.pending, self.members = [], []
            else:
                self.element(kind, args)
        self.sheet(sheet, attribute)
        w.flush()
        out.write(b"ENDSEC;\r\nEND-ISO-10303-21;\r\n")
        for what, count in sorted(self.skipped.items()):
            print(f"write_p21.py: left out {count} x {what}", file=sys.stderr)

    def sheet(self, sheet, attribute):
        w = self.w
        name, kind, orient, x, y = (sheet or ["", 9, 1, 0, 0])[:5]
        kind, orient = int(kind), int(orient)
        sizes = {0: (1189, 841), 1: (841, 594), 2: (594, 420), 3: (420, 297), 4: (297, 210)}
        if kind in sizes:
            long_side, short_side = sizes[kind]
            bx, by = (long_side, short_side) if orient == 1 else (short_side, long_side)
            if x > 0:
                bx, by = x, y
            size_name = f"A{kind}_{'horizontal' if orient == 1 else 'vertical'}"
        else:
            bx, by = x, y
            size_name = "FREE"
        definition = w.add(f"DRAWING_DEFINITION({p21_string(attribute[4]) if attribute else chr(39) + '01' + chr(39)},"
                           f"{p21_string(attribute[5]) if attribute else '$'})")
        revision = w.add(f"DRAUGHTING_DRAWING_REVISION('01',#{definition},"
                         f"{p21_string(attribute[6]) if attribute else '$'})")
        title = attribute[3] if attribute else name
        w.add(f"DRAUGHTING_TITLE((#{revision}),'JAPANESE',{p21_string(title)})")
        box = w.add(f"PLANAR_BOX(' ',{length(bx)},{length(by)},#{self.axis(0, 0, 0)})")
        items = self.container_items(True)
        dsr = w.add(f"DRAWING_SHEET_REVISION('{size_name}',(" + "".join(f"#{o}," for o in items) +
                    f"#{box}),#{self.context()},'01')")
        w.add(f"DRAWING_SHEET_REVISION_USAGE(#{dsr},#{revision},'01')")
        w.add(f"PRESENTATION_SIZE(#{dsr},#{box})")
        if attribute:
            p_name, c_name, c_type = attribute[0], attribute[1], attribute[2]
            year, month, day, contractor, owner = attribute[7:12]
            ctype = w.add(f"CONTRACT_TYPE({p21_string(c_type)})")
            contract = w.add(f"CONTRACT({p21_string(c_name)},{p21_string(p_name)},#{ctype})")
            w.add(f"DRAUGHTING_CONTRACT_ASSIGNMENT(#{contract},(#{revision}))")
            approval = w.add(f"APPROVAL(#{w.add('APPROVAL_STATUS(' + chr(39) + ' ' + chr(39) + ')')},' ')")
            date = w.add(f"CALENDAR_DATE({int(year)},{int(day)},{int(month)})")
            w.add(f"APPROVAL_DATE_TIME(#{date},#{approval})")
            w.add(f"DRAUGHTING_APPROVAL_ASSIGNMENT(#{approval},(#{revision}))")
            for role, who in (("creator", contractor), ("owner", owner)):
                r = w.add(f"ORGANIZATION_ROLE('{role}')")
                org = w.add(f"ORGANIZATION($,{p21_string(who)},' ')")
                w.add(f"DRAUGHTING_ORGANIZATION_ASSIGNMENT(#{org},#{r},(#{revision}))")
        assignments = []
        if 0 in self.layer_items:
            a = w.add(f"PRESENTATION_LAYER_ASSIGNMENT('$$SXF_dummy_layer_for_subfigure',' ',(" +
                      ",".join(f"#{i}" for i in self.layer_items[0]) + "))")
            w.add(f"PRESENTATION_LAYER_USAGE(#{a},#{dsr})")
        for code, (layer_name, shown) in enumerate(self.layers, 1):
            a = w.add(f"PRESENTATION_LAYER_ASSIGNMENT({p21_string(layer_name)},' ',(" +
                      ",".join(f"#{i}" for i in self.layer_items.get(code, [])) + "))")
            w.add(f"PRESENTATION_LAYER_USAGE(#{a},#{dsr})")
            if not shown:
                assignments.append(a)
        hidden = self.hidden + assignments
        if hidden:
            w.add("INVISIBILITY((" + ",".join(f"#{h}" for h in hidden) + "))")


def main():
    if len(sys.argv) != 3:
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    records = read_sfc(sys.argv[1])
    with open(sys.argv[2], "wb", buffering=1 << 20) as out:
        Drawing(records, out).write()
    return 0


if __name__ == "__main__":
    sys.exit(main())
