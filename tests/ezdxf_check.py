#!/usr/bin/python3
"""Opens a converted layer template with ezdxf, a real DXF reader, and checks what a CAD user would see.

Usage: ezdxf_check.py TEMPLATE.dxf EXPECTATIONS.json

The file is read without telling ezdxf its encoding: the header alone has to make the Japanese names come
out right. EXPECTATIONS.json holds {"layers": {name: {"colour": n, "linetype": name}}, "styles": {name:
{"font": name, "flags": n}}}. Exits 0 when every check holds, 1 otherwise (also when ezdxf is missing:
a check that cannot run must not pass).
"""

import json
import sys

try:
    import ezdxf
except ImportError as error:
    print(f"ezdxf cannot be imported ({error}); install python3-ezdxf for /usr/bin/python3")
    sys.exit(1)

# The fifteen standard linetypes: name, description, pattern elements (dashes positive, gaps negative).
LINETYPES = [
    ("実線", "continuous", []),
    ("破線", "dashed", [6, -1.5]),
    ("跳び破線", "dashed spaced", [6, -6]),
    ("一点長鎖線", "long dashed dotted", [12, -1.5, 0.25, -1.5]),
    ("二点長鎖線", "long dashed double-dotted", [12, -1.5, 0.25, -1.5, 0.25, -1.5]),
    ("三点長鎖線", "long dashed triplicate-dotted", [12, -1.5, 0.25, -1.5, 0.25, -1.5, 0.25, -1.5]),
    ("点線", "dotted", [0.25, -1.5]),
    ("一点鎖線", "chain", [12, -1.5, 3.5, -1.5]),
    ("二点鎖線", "chain double dash", [12, -1.5, 3.5, -1.5, 3.5, -1.5]),
    ("一点短鎖線", "dashd dotted", [6, -1.5, 0.25, -1.5]),
    ("一点二短鎖線", "double-dashed dotted", [6, -1.5, 6, -1.5, 0.25, -1.5]),
    ("二点短鎖線", "dashed double- dotted", [6, -1.5, 0.25, -1.5, 0.25, -1.5]),
    ("二点二短鎖線", "double-dashed double-dotted", [6, -1.5, 6, -1.5, 0.25, -1.5, 0.25, -1.5]),
    ("三点短鎖線", "dashed triplicate-dotted", [6, -1.5, 0.25, -1.5, 0.25, -1.5, 0.25, -1.5]),
    ("三点二短鎖線", "double-dashed triplicate-dotted", [6, -1.5, 6, -1.5, 0.25, -1.5, 0.25, -1.5, 0.25, -1.5]),
]

# Table entries ezdxf adds on its own when it loads a file that lacks them.
READER_LAYERS = {"0", "Defpoints"}
READER_LINETYPES = {"ByBlock", "ByLayer", "Continuous"}
READER_STYLES = {"Standard"}


def pattern_of(linetype):
    """The (total, elements) of a linetype entry, as the reader took them from groups 40 and 49."""
    tags = linetype.pattern_tags.tags
    total = next((tag.value for tag in tags if tag.code == 40), None)
    return total, [tag.value for tag in tags if tag.code == 49]


def check(path, expected):
    problems = []
    doc = ezdxf.readfile(path)
    if doc.dxfversion != "AC1009":
        problems.append(f"version {doc.dxfversion}, expected AC1009")
    if doc.encoding.lower() != "cp932":
        problems.append(f"read as {doc.encoding}, expected cp932")

    layers = {layer.dxf.name: layer for layer in doc.layers}
    for name, want in expected["layers"].items():
        layer = layers.get(name)
        if layer is None:
            problems.append(f"layer {name!r} missing; the file has {sorted(layers)}")
            continue
        if layer.dxf.color != want["colour"]:
            problems.append(f"layer {name!r}: colour {layer.dxf.color}, expected {want['colour']}")
        if layer.dxf.linetype != want["linetype"]:
            problems.append(f"layer {name!r}: linetype {layer.dxf.linetype!r}, expected {want['linetype']!r}")
    for name in sorted(set(layers) - set(expected["layers"]) - READER_LAYERS):
        problems.append(f"unexpected layer {name!r}")

    linetypes = {linetype.dxf.name: linetype for linetype in doc.linetypes}
    for name, description, elements in LINETYPES:
        linetype = linetypes.get(name)
        if linetype is None:
            problems.append(f"linetype {name!r} missing")
            continue
        if linetype.dxf.description != description:
            problems.append(f"linetype {name!r}: description {linetype.dxf.description!r}")
        total, read = pattern_of(linetype)
        if read != elements or total != sum(abs(e) for e in elements):
            problems.append(f"linetype {name!r}: pattern {total} {read}, expected {elements}")
    for name in sorted(set(linetypes) - {lt[0] for lt in LINETYPES} - READER_LINETYPES):
        problems.append(f"unexpected linetype {name!r}")

    styles = {style.dxf.name: style for style in doc.styles}
    for name, want in expected["styles"].items():
        style = styles.get(name)
        if style is None:
            problems.append(f"text style {name!r} missing; the file has {sorted(styles)}")
            continue
        if style.dxf.font != want["font"]:
            problems.append(f"text style {name!r}: font {style.dxf.font!r}, expected {want['font']!r}")
        if style.dxf.flags != want["flags"]:
            problems.append(f"text style {name!r}: flags {style.dxf.flags}, expected {want['flags']}")
    for name in sorted(set(styles) - set(expected["styles"]) - READER_STYLES):
        problems.append(f"unexpected text style {name!r}")

    if len(doc.modelspace()) != 0:
        problems.append(f"{len(doc.modelspace())} entities, expected none")

    auditor = doc.audit()
    for error in auditor.errors:
        problems.append(f"audit: {error.message}")
    return problems


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    with open(sys.argv[2], encoding="utf-8") as file:
        expected = json.load(file)
    problems = check(sys.argv[1], expected)
    for problem in problems:
        print(problem)
    if problems:
        return 1
    print(f"ezdxf {ezdxf.__version__} reads {sys.argv[1]} as expected")
    return 0


if __name__ == "__main__":
    sys.exit(main())
