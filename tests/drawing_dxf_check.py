#!/usr/bin/python3
"""Opens the DXF of a drawing with ezdxf, a real DXF reader, and checks it against the drawing itself.

Usage: drawing_dxf_check.py DRAWING.sfc DRAWING_DXF [PICTURE.png]
       drawing_dxf_check.py --librecad DRAWING_DXF PICTURE.png [DPI]

Checks: ezdxf reads it as R2004 in code page 932, its audit finds nothing to report, the entities of
each kind are as many as the records that make them, the layers are the drawing's (in Japanese), every
layer's linetype is defined, and every INSERT names a block of the file. Every DIMENSION has a block of
its own with its graphics and a dimension style of the file, measures the points its record measures
and shows the record's text; every LEADER runs through its record's points in a style of the file. With PICTURE.png, ezdxf's
drawing add-on renders the model space into it with the fonts Debian installs in place of the Windows
font files the styles name, which must hold every character of the texts, and the picture must not be
blank. With --librecad, LibreCAD renders the file to a PDF and poppler to PICTURE.png, which must not
be blank, and the LibreCAD font each text style names must hold every kana and kanji of its texts.
Exits 0 when every check holds, 1 otherwise (also when ezdxf is missing: a check that cannot run must
not pass).
"""

import math
import os
import re
import subprocess
import sys
import tempfile
from collections import Counter

try:
    import ezdxf
except ImportError as error:
    print(f"ezdxf cannot be imported ({error}); install python3-ezdxf for /usr/bin/python3")
    sys.exit(1)

# Record kinds that may be the members of a composite curve; the dimensions, which become a DIMENSION
# and a block each (a curve dimension an INSERT of its block), and the leaders.
CURVES = {"polyline", "arc", "ellipse_arc", "spline", "clothoid"}
DIMENSIONS = {"linear_dim", "angular_dim", "radius_dim", "diameter_dim"}
LEADERS = {"label", "balloon"}
# The arrow blocks of DXF that the dimension styles name.
ARROW_BLOCKS = {"_None", "_ClosedBlank", "_BoxBlank", "_DotBlank", "_Origin", "_BoxFilled", "_ClosedFilled",
                "_Dot", "_Integral", "_Open", "_Oblique", "_Closed"}
HATCHES = {"externally_defined_hatch", "fill_area_style_colour", "fill_area_style_tiles",
           "fill_area_style_tiles_hatching"}
# The entity each drawn kind becomes.
ENTITY_OF = {"line": "LINE", "polyline": "LWPOLYLINE", "clothoid": "LWPOLYLINE", "circle": "CIRCLE",
             "arc": "ARC", "ellipse": "ELLIPSE", "ellipse_arc": "ELLIPSE", "spline": "SPLINE",
             "point_marker": "POINT", "text_string": "TEXT", "externally_defined_symbol": "TEXT",
             "symbol_externally_defined": "TEXT", "sfig_locate": "INSERT"}
# Windows' Japanese font files and the fonts Debian installs in their place: the IPA fonts, which are
# as wide as them, and Noto CJK for the others.
DEBIAN_FONTS = {
    "msgothic.ttc": ("/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf", "IPAGothic"),
    "msmincho.ttc": ("/usr/share/fonts/opentype/ipafont-mincho/ipam.ttf", "IPAMincho"),
    "meiryo.ttc": ("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", "Noto Sans CJK JP"),
    "yugothr.ttc": ("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", "Noto Sans CJK JP"),
    "yumin.ttf": ("/usr/share/fonts/opentype/noto/NotoSerifCJK-Regular.ttc", "Noto Serif CJK JP"),
}
LIBRECAD_FONTS = "/usr/share/librecad/fonts"


def records(path):
    """(kind, text) of every record of an SFC drawing, in file order."""
    with open(path, "rb") as file:
        lines = file.read().decode("cp932").replace("\r\n", "\n").split("\n")
    result, current = [], None
    for line in lines:
        if line.startswith("#"):
            current = line
        elif current is not None and re.fullmatch(r"SXF[0-9.]*\*/", line):
            # Blanks around the "=" are the writer's choice.
            match = re.match(r"#\d+\s*=\s*(\w+?)_feature\((.*)\)$", current, re.S)
            if match:
                result.append((match.group(1), match.group(2)))
            current = None
        elif current is not None:
            current += line
    return result


def numbers(arguments):
    """The number arguments of a record: plain apostrophes, lists as they stand."""
    return re.findall(r"(?<!\\)'([^']*)'", re.sub(r"\\'.*\\'", "", arguments))


def text_entities(arguments):
    """The TEXT entities of a text record: one, or one per character that is not a blank for a
    vertical text (its last number is 2)."""
    if numbers(arguments)[-1].strip() not in ("2", "2.0"):
        return 1
    text = re.search(r"\\'(.*)\\'", arguments, re.S).group(1).replace("\\'", "'")
    return sum(1 for c in text if c not in " \u3000")


def text_shown(arguments, flag):
    """Whether the text block whose flag is number `flag` (from 0) of a record is shown."""
    return float(numbers(arguments)[flag]) != 0


def expected_counts(drawing):
    """Entities per type outside the blocks of dimensions, and the number of blocks inserted for
    curve dimensions."""
    counts, run, annotations = Counter(), [], 0
    for kind, arguments in records(drawing):
        if kind in CURVES:
            run.append(kind)
            continue
        if kind == "composite_curve_org":
            # A hidden composite curve's members are only the boundary of a hatch.
            if numbers(arguments)[3].strip() in ("0", "0.0"):
                run = []
        for member in run:
            counts[ENTITY_OF[member]] += 1
        run = []
        if kind == "text_string":
            counts["TEXT"] += text_entities(arguments)
        elif kind in ENTITY_OF:
            counts[ENTITY_OF[kind]] += 1
        elif kind in DIMENSIONS:
            counts["DIMENSION"] += 1
        elif kind == "curve_dim":
            counts["INSERT"] += 1
            annotations += 1
        elif kind in LEADERS:
            counts["LEADER"] += 1
            values = numbers(arguments)
            if kind == "balloon" and float(values[9]) > 0:
                counts["CIRCLE"] += 1
            if text_shown(arguments, 12 if kind == "balloon" else 9):
                counts["TEXT"] += text_entities(arguments)
        elif kind in HATCHES:
            counts["HATCH"] += 1
        elif kind == "fill_area_style_hatching":
            # One hatch per colour, linetype and width of its families.
            families = re.findall(r"'\(([^)]*)\)'", arguments)[:-1]
            counts["HATCH"] += len({tuple(f.split(",")[:3]) for f in families})
    for member in run:
        counts[ENTITY_OF[member]] += 1
    return counts, annotations


def point(x, y):
    return (round(float(x), 6), round(float(y), 6))


def listed_points(arguments):
    """The points of a label or balloon: its count and its X and Y lists."""
    values = numbers(arguments)
    count = int(float(values[4]))
    xs, ys = (values[k].strip("()").split(",") for k in (5, 6))
    return [point(x, y) for x, y in zip(xs[:count], ys[:count])]


def shown_text(arguments, flag):
    """What a dimension shows in place of its measurement: its record's text, or a blank for none."""
    if not text_shown(arguments, flag):
        return " "
    text = re.search(r"\\'(.*)\\'", arguments, re.S).group(1).replace("\\'", "'")
    return text or " "


def unescaped_dimension_text(text):
    """A DIMENSION's text as it reads: MTEXT's escapes of the backslash and the braces taken out."""
    return re.sub(r"\\([\\{}])", r"\1", text.replace("<{}>", "<>").replace("%%%", "%"))


def expected_dimensions(drawing):
    """Per dimension record: its kind, the points its DIMENSION measures, and its text."""
    result = []
    for kind, arguments in records(drawing):
        if kind not in DIMENSIONS:
            continue
        n = numbers(arguments)
        if kind == "linear_dim":
            # An extension line not shown measures from the end of the dimension line.
            first = point(n[9], n[10]) if float(n[8]) != 0 else point(n[4], n[5])
            second = point(n[16], n[17]) if float(n[15]) != 0 else point(n[6], n[7])
            result.append(("linear", first, second, shown_text(arguments, 32)))
        elif kind == "angular_dim":
            angles = tuple(round(float(a) % 360, 6) for a in (n[7], n[8]))
            result.append(("angular", point(n[4], n[5]), angles, shown_text(arguments, 33)))
        else:
            # The centre and the point on the curve, or the two ends of the diameter, either way round.
            ends = tuple(sorted([point(n[4], n[5]), point(n[6], n[7])]))
            result.append((kind, ends, None, shown_text(arguments, 13 if kind == "radius_dim" else 18)))
    return sorted(result, key=repr)


def found_dimension(dimension):
    dxf = dimension.dxf
    kind = dxf.dimtype & 7
    text = unescaped_dimension_text(dxf.text)
    if kind in (0, 1):
        return ("linear", point(dxf.defpoint2.x, dxf.defpoint2.y), point(dxf.defpoint3.x, dxf.defpoint3.y), text)
    if kind == 2:
        # Two lines from the vertex: to the first leg's point, and to the second's (group 10).
        centre = dxf.defpoint4
        if dxf.defpoint2 != centre:
            return ("angular lines that do not start at their vertex", dxf.defpoint2, centre, text)
        angles = tuple(round(math.degrees(math.atan2(p[1] - centre[1], p[0] - centre[0])) % 360, 6)
                       for p in (dxf.defpoint3, dxf.defpoint))
        return ("angular", point(centre.x, centre.y), angles, text)
    ends = tuple(sorted([point(dxf.defpoint.x, dxf.defpoint.y), point(dxf.defpoint4.x, dxf.defpoint4.y)]))
    return ({3: "diameter_dim", 4: "radius_dim"}.get(kind, kind), ends, None, text)


def check_dimensions(doc, drawing, layouts, problems):
    """Every DIMENSION and LEADER of the layouts against the records, and the blocks of dimensions."""
    dimensions = [e for layout in layouts for e in layout if e.dxftype() == "DIMENSION"]
    leaders = [e for layout in layouts for e in layout if e.dxftype() == "LEADER"]
    styles = {style.dxf.name for style in doc.dimstyles}
    blocks = Counter(dimension.dxf.geometry for dimension in dimensions)
    for dimension in dimensions:
        name = dimension.dxf.geometry
        if not name.startswith("*D") or name not in doc.blocks or blocks[name] != 1:
            problems.append(f"DIMENSION with the block {name!r}, which is no block of its own")
        elif len(doc.blocks.get(name)) == 0:
            problems.append(f"DIMENSION with the empty block {name}")
        if dimension.dxf.dimstyle not in styles:
            problems.append(f"DIMENSION in the style {dimension.dxf.dimstyle!r}, which is none")
    unused = {block.name for block in doc.blocks if block.name.startswith("*D")} - set(blocks)
    if unused:
        problems.append(f"blocks of dimensions that no DIMENSION draws: {sorted(unused)}")
    found = sorted((found_dimension(d) for d in dimensions), key=repr)
    wanted = expected_dimensions(drawing)
    for have, want in zip(found, wanted):
        if have != want:
            problems.append(f"DIMENSION {have}, expected {want}")
            break
    for leader in leaders:
        if leader.dxf.dimstyle not in styles:
            problems.append(f"LEADER in the style {leader.dxf.dimstyle!r}, which is none")
    found = sorted([point(v[0], v[1]) for v in leader.vertices] for leader in leaders)
    wanted = sorted(listed_points(arguments) for kind, arguments in records(drawing) if kind in LEADERS)
    if found != wanted:
        problems.append(f"LEADERs through {found[:3]}..., expected {wanted[:3]}...")


def layer_names(drawing):
    return [re.match(r"\\'(.*?)\\'", arguments).group(1) for kind, arguments in records(drawing) if kind == "layer"]


def check(drawing, path):
    problems = []
    doc = ezdxf.readfile(path)
    if doc.dxfversion != "AC1018":
        problems.append(f"version {doc.dxfversion}, expected AC1018")
    if doc.encoding.lower() != "cp932":
        problems.append(f"read as {doc.encoding}, expected cp932")
    auditor = doc.audit()
    for entry in auditor.errors + auditor.fixes:
        problems.append(f"audit: {entry.message}")

    found, annotation_blocks, inserts = Counter(), 0, []
    layouts = [doc.modelspace()]
    for block in doc.blocks:
        if block.name.startswith("*U"):
            annotation_blocks += 1
            inserts += [e for e in block if e.dxftype() == "INSERT"]
        elif not block.name.lower().startswith(("*model_space", "*paper_space", "*d")) and \
                block.name not in ARROW_BLOCKS:
            layouts.append(block)
    for layout in layouts:
        for entity in layout:
            found[entity.dxftype()] += 1
            if entity.dxftype() == "INSERT":
                inserts.append(entity)
    expected, annotations = expected_counts(drawing)
    if found != expected:
        problems.append(f"entities {dict(sorted(found.items()))}, expected {dict(sorted(expected.items()))}")
    if annotation_blocks != annotations:
        problems.append(f"{annotation_blocks} blocks of curve dimensions, expected {annotations}")
    check_dimensions(doc, drawing, layouts, problems)
    for insert in inserts:
        if insert.dxf.name not in doc.blocks:
            problems.append(f"INSERT of {insert.dxf.name!r}, which is no block")

    for layer in doc.layers:
        if layer.dxf.linetype not in doc.linetypes:
            problems.append(f"layer {layer.dxf.name} has the linetype {layer.dxf.linetype!r}, which is none")
    layers = [layer.dxf.name for layer in doc.layers if layer.dxf.name not in ("0", "Defpoints")]
    # A table name holds 255 characters.
    wanted = [name[:255] for name in layer_names(drawing) if name != "0"]
    if layers != wanted:
        problems.append(f"layers {layers}, expected {wanted}")
    return doc, problems


def texts_by_style(doc):
    """The characters of every TEXT of the file, by its style's name."""
    chars = {}
    layouts = [doc.modelspace()] + [block for block in doc.blocks]
    for layout in layouts:
        for entity in layout.query("TEXT"):
            chars.setdefault(entity.dxf.style, set()).update(entity.dxf.text)
    return chars


def render(doc, picture, problems):
    """The model space as a picture; the share of its pixels that are not the background."""
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    from ezdxf.addons.drawing import Frontend, RenderContext
    from ezdxf.addons.drawing.matplotlib import MatplotlibBackend
    from ezdxf.tools import fonts
    from matplotlib.ft2font import FT2Font

    # ezdxf finds a font by its file: on Debian the Windows files are not there, their stand-ins are.
    chars = texts_by_style(doc)
    for style in doc.styles:
        stand_in = DEBIAN_FONTS.get(style.dxf.font.lower())
        if stand_in is None:
            continue
        path, family = stand_in
        if not os.path.exists(path):
            problems.append(f"{path} is not installed: the texts of style {style.dxf.name} cannot be drawn")
            continue
        fonts.font_face_cache[fonts.cache_key(style.dxf.font)] = fonts.FontFace(ttf=os.path.basename(path),
                                                                                family=family)
        missing = {c for c in chars.get(style.dxf.name, ()) if ord(c) > 0x20} - set(
            chr(code) for code in FT2Font(path).get_charmap())
        if missing:
            problems.append(f"{family} lacks {''.join(sorted(missing))} of style {style.dxf.name}")
    figure = plt.figure(figsize=(12, 8.5))
    axes = figure.add_axes([0, 0, 1, 1])
    Frontend(RenderContext(doc), MatplotlibBackend(axes)).draw_layout(doc.modelspace(), finalize=True)
    figure.savefig(picture, dpi=100)
    return drawn_share(picture)


def drawn_share(picture):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    pixels = plt.imread(picture)[:, :, :3].reshape(-1, 3)
    background = pixels[0]
    return float((abs(pixels - background).sum(axis=1) > 0.05).mean())


def librecad_font_glyphs(name):
    """The characters a LibreCAD font holds, or None when LibreCAD has no font of that name."""
    path = os.path.join(LIBRECAD_FONTS, name.lower() + ".lff")
    if not os.path.exists(path):
        return None
    with open(path, encoding="utf-8", errors="replace") as file:
        return {chr(int(m.group(1), 16)) for m in re.finditer(r"^\[#?([0-9A-Fa-f]{4,6})\]", file.read(), re.M)}


def librecad(path, picture, dpi=100):
    """LibreCAD renders the file headless; the problems found."""
    problems = []
    doc = ezdxf.readfile(path)
    # LibreCAD draws a text in the font its style's name names, up to a "#".
    for style, chars in texts_by_style(doc).items():
        japanese = {c for c in chars if "\u3040" <= c <= "\u30ff" or "\u4e00" <= c <= "\u9fff"}
        if not japanese:
            continue
        glyphs = librecad_font_glyphs(style.split("#")[0])
        if glyphs is None:
            problems.append(f"style {style}: LibreCAD has no font of its name, its Japanese is not drawn")
        elif japanese - glyphs:
            problems.append(f"style {style}: LibreCAD's font lacks {''.join(sorted(japanese - glyphs))}")
    with tempfile.TemporaryDirectory() as folder:
        # LibreCAD names the PDF after the file, in the folder it is told.
        pdf = os.path.join(folder, os.path.splitext(os.path.basename(path))[0] + ".pdf")
        environment = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_RUNTIME_DIR=folder, HOME=folder)
        subprocess.run(["librecad", "dxf2pdf", "-a", "-t", folder, os.path.abspath(path)], env=environment,
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
        stem = os.path.join(folder, "page")
        subprocess.run(["pdftoppm", "-r", str(dpi), "-png", "-singlefile", pdf, stem], check=True, timeout=300)
        os.replace(stem + ".png", picture)
    # LibreCAD fits the drawing to an A4 page with thin lines: a sheet with a few elements draws little.
    drawn = drawn_share(picture)
    if drawn < 0.001:
        problems.append(f"LibreCAD's picture is blank ({drawn:.4f} of it drawn)")
    return problems


def main():
    if len(sys.argv) in (4, 5) and sys.argv[1] == "--librecad":
        problems = librecad(sys.argv[2], sys.argv[3], *(int(dpi) for dpi in sys.argv[4:]))
        for problem in problems:
            print(problem)
        if not problems:
            print(f"LibreCAD draws {sys.argv[2]} with its Japanese")
        return 1 if problems else 0
    if len(sys.argv) not in (3, 4):
        print(__doc__)
        return 2
    doc, problems = check(sys.argv[1], sys.argv[2])
    if len(sys.argv) == 4:
        drawn = render(doc, sys.argv[3], problems)
        if drawn < 0.01:
            problems.append(f"the picture is blank ({drawn:.4f} of it drawn)")
    for problem in problems:
        print(problem)
    if problems:
        return 1
    print(f"ezdxf {ezdxf.__version__} reads {sys.argv[2]} as expected")
    return 0


if __name__ == "__main__":
    sys.exit(main())
