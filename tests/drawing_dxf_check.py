#!/usr/bin/python3
"""Opens the DXF of a drawing with ezdxf, a real DXF reader, and checks it against the drawing itself.

Usage: drawing_dxf_check.py DRAWING.sfc DRAWING_DXF [PICTURE.png]

Checks: ezdxf reads it as R2000 in code page 932, its audit finds nothing to report, the entities of
each kind are as many as the records that make them, the layers are the drawing's (in Japanese), and
every INSERT names a block of the file. With PICTURE.png, ezdxf's drawing add-on renders the model
space into it, and the picture must not be blank. Exits 0 when every check holds, 1 otherwise (also
when ezdxf is missing: a check that cannot run must not pass).
"""

import re
import sys
from collections import Counter

try:
    import ezdxf
except ImportError as error:
    print(f"ezdxf cannot be imported ({error}); install python3-ezdxf for /usr/bin/python3")
    sys.exit(1)

# Record kinds that may be the members of a composite curve, and the annotation kinds, which become a
# block each.
CURVES = {"polyline", "arc", "ellipse_arc", "spline", "clothoid"}
ANNOTATIONS = {"linear_dim", "curve_dim", "angular_dim", "radius_dim", "diameter_dim", "label", "balloon"}
HATCHES = {"externally_defined_hatch", "fill_area_style_colour", "fill_area_style_tiles",
           "fill_area_style_tiles_hatching"}
# The entity each drawn kind becomes.
ENTITY_OF = {"line": "LINE", "polyline": "LWPOLYLINE", "clothoid": "LWPOLYLINE", "circle": "CIRCLE",
             "arc": "ARC", "ellipse": "ELLIPSE", "ellipse_arc": "ELLIPSE", "spline": "SPLINE",
             "point_marker": "POINT", "text_string": "TEXT", "externally_defined_symbol": "TEXT",
             "symbol_externally_defined": "TEXT", "sfig_locate": "INSERT"}


def records(path):
    """(kind, text) of every record of an SFC drawing, in file order."""
    with open(path, "rb") as file:
        lines = file.read().decode("cp932").replace("\r\n", "\n").split("\n")
    result, current = [], None
    for line in lines:
        if line.startswith("#"):
            current = line
        elif current is not None and re.fullmatch(r"SXF[0-9.]*\*/", line):
            match = re.match(r"#\d+ = (\w+?)_feature\((.*)\)$", current, re.S)
            if match:
                result.append((match.group(1), match.group(2)))
            current = None
        elif current is not None:
            current += line
    return result


def numbers(arguments):
    """The number arguments of a record: plain apostrophes, lists as they stand."""
    return re.findall(r"(?<!\\)'([^']*)'", re.sub(r"\\'.*\\'", "", arguments))


def expected_counts(drawing):
    """Entities per type outside the annotations' blocks, and the number of annotation blocks."""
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
        if kind in ENTITY_OF:
            counts[ENTITY_OF[kind]] += 1
        elif kind in ANNOTATIONS:
            counts["INSERT"] += 1
            annotations += 1
        elif kind in HATCHES:
            counts["HATCH"] += 1
        elif kind == "fill_area_style_hatching":
            # One hatch per colour, linetype and width of its families.
            families = re.findall(r"'\(([^)]*)\)'", arguments)[:-1]
            counts["HATCH"] += len({tuple(f.split(",")[:3]) for f in families})
    for member in run:
        counts[ENTITY_OF[member]] += 1
    return counts, annotations


def layer_names(drawing):
    return [re.match(r"\\'(.*?)\\'", arguments).group(1) for kind, arguments in records(drawing) if kind == "layer"]


def check(drawing, path):
    problems = []
    doc = ezdxf.readfile(path)
    if doc.dxfversion != "AC1015":
        problems.append(f"version {doc.dxfversion}, expected AC1015")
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
        elif not block.name.lower().startswith(("*model_space", "*paper_space")):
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
        problems.append(f"{annotation_blocks} annotation blocks, expected {annotations}")
    for insert in inserts:
        if insert.dxf.name not in doc.blocks:
            problems.append(f"INSERT of {insert.dxf.name!r}, which is no block")

    layers = [layer.dxf.name for layer in doc.layers if layer.dxf.name not in ("0", "Defpoints")]
    # A table name holds 255 characters.
    wanted = [name[:255] for name in layer_names(drawing) if name != "0"]
    if layers != wanted:
        problems.append(f"layers {layers}, expected {wanted}")
    return doc, problems


def render(doc, picture):
    """The model space as a picture; the share of its pixels that are not the background."""
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    from ezdxf.addons.drawing import Frontend, RenderContext
    from ezdxf.addons.drawing.matplotlib import MatplotlibBackend
    from ezdxf.tools import fonts

    # The drawing's fonts are Windows faces: its texts are shown in the IPA Gothic this machine has.
    gothic = fonts.FontFace(ttf="ipag.ttf", family="IPAGothic")
    for style in doc.styles:
        fonts.font_face_cache[fonts.cache_key(style.dxf.font)] = gothic
    figure = plt.figure(figsize=(12, 8.5))
    axes = figure.add_axes([0, 0, 1, 1])
    Frontend(RenderContext(doc), MatplotlibBackend(axes)).draw_layout(doc.modelspace(), finalize=True)
    figure.savefig(picture, dpi=100)
    pixels = plt.imread(picture)[:, :, :3].reshape(-1, 3)
    background = pixels[0]
    return float((abs(pixels - background).sum(axis=1) > 0.05).mean())


def main():
    if len(sys.argv) not in (3, 4):
        print(__doc__)
        return 2
    doc, problems = check(sys.argv[1], sys.argv[2])
    if len(sys.argv) == 4:
        drawn = render(doc, sys.argv[3])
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
