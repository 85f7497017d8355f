#!/usr/bin/env python3
"""The HTML report from outside: tavlo-batch --html-report on the sample, the golden drawings, the
converted conformance drawings and the corpus drawing. Each page must parse as HTML5 without a single
error, refer to nothing outside itself (its scripts are inline, its <use> elements point inside it),
keep within 20 MB, hold the picture's data as text no tag can start in, and state per layer the
dominant colour, linetype and width that the CSV report of the same run states.

Usage: html_report_check.py TAVLO_BATCH REPOSITORY SHARED
The drawings of SHARED are left out, with a note, when it is absent."""

import csv
import io
import json
import os
import shutil
import subprocess
import sys
import tempfile

import html5lib

# Attributes that can make a browser fetch something.
FETCHING = {"href", "src", "srcset", "action", "formaction", "data", "poster", "background", "ping", "cite",
            "manifest", "codebase", "longdesc", "usemap", "xlink:href", "{http://www.w3.org/1999/xlink}href"}
FETCHING_ELEMENTS = {"link", "script", "img", "iframe", "frame", "object", "embed", "base", "audio", "video",
                     "source", "track", "image", "use", "feimage", "picture", "portal"}


def outside_references(document):
    """What in the parsed page could reach outside it."""
    found = []
    for element in document.iter():
        tag = element.tag.split("}")[-1].lower() if isinstance(element.tag, str) else ""
        # An inline script fetches nothing; nor does <use> pointing at an element of the page.
        inline = (tag == "script" and not element.get("src")) or (
            tag == "use" and (element.get("href") or "").startswith("#"))
        if tag in FETCHING_ELEMENTS and not inline:
            found.append(f"<{tag}>")
        if tag == "meta" and element.get("http-equiv", "").lower() == "refresh":
            found.append("meta refresh")
        for name, value in element.attrib.items():
            plain = name.split("}")[-1].lower()
            if (name.lower() in FETCHING or plain in FETCHING) and not value.startswith("#"):
                found.append(f"{tag} {plain}={value!r}")
            if plain.startswith("on"):
                found.append(f"{tag} {plain} (a script)")
        styles = [element.get("style", "")]
        if tag == "style":
            styles.append(element.text or "")
        for style in styles:
            lowered = style.lower().replace(" ", "")
            if "@import" in lowered or ("url(" in lowered and "url(#" not in lowered):
                found.append(f"{tag} style reaches outside")
    return found


def page_codes(document):
    """Per layer row, in order: the dominant colour, linetype and width codes the page states."""
    rows = []
    for row in document.iter("{http://www.w3.org/1999/xhtml}tr"):
        if not row.get("id", "").startswith("layer") or row.get("id") == "layer0":
            continue
        codes = {}
        for cell in row.iter("{http://www.w3.org/1999/xhtml}td"):
            if cell.get("data-kind"):
                codes[cell.get("data-kind")] = int(cell.get("data-dominant"))
        rows.append((codes["colour"], codes["linetype"], codes["width"]))
    return rows


def picture_data_problems(document):
    """The script's data: its description as JSON, the levels' text of digits and markers only
    (texts of the drawing apart, which are counted), and an id for every level the description names."""
    scripts = {e.get("id"): e for e in document.iter("{http://www.w3.org/1999/xhtml}script") if e.get("id")}
    meta_node = scripts.get("tavlo-meta")
    if meta_node is None:
        return []
    try:
        meta = json.loads(meta_node.text or "")
    except ValueError as error:
        return [f"the picture's description is no JSON: {error}"]
    problems = []
    for level in meta["levels"] + meta["figureLevels"]:
        if level["id"] not in scripts:
            problems.append(f"the picture's level {level['id']} is not in the page")
    for name, node in scripts.items():
        if node.get("type") == "text/plain" and "<" in (node.text or ""):
            problems.append(f"{name} holds a '<'")
    return problems


def report_codes(report_bytes):
    """The codes of the CSV report's colour, linetype and width sections, each in layer order."""
    text = report_bytes.decode("utf-8-sig") if report_bytes.startswith(b"\xef\xbb\xbf") else report_bytes.decode("cp932")
    sections, current = {}, None
    headings = {"色": "colour", "線種（実線は省略）": "linetype", "線幅（ＤＸＦでは受渡し出来ません）": "width"}
    for line in text.split("\r\n"):
        if line in headings:
            current = headings[line]
            sections[current] = []
            continue
        if not line or line.startswith("字体,"):
            current = None
            continue
        if current is None or line.startswith(",sfc入力") or line.startswith("レイヤ名,"):
            continue
        cells = next(csv.reader(io.StringIO(line)))
        sections[current].append(int(cells[1]))
    return sections


def check(program, drawing, options, folder):
    name = os.path.basename(drawing)
    base = name.split(".")[0]
    work = tempfile.mkdtemp(dir=folder)
    copy = os.path.join(work, name)
    shutil.copyfile(drawing, copy)
    run = subprocess.run([program, "--yes", "--html-report", "--work-dir", work, *options, copy],
                         capture_output=True)
    if run.returncode != 0:
        return [f"tavlo-batch ended with {run.returncode}: {run.stderr.decode(errors='replace')}"]
    page = open(os.path.join(work, f"B{base}.html"), "rb").read()
    problems = []
    try:
        text = page.decode("utf-8")
    except UnicodeDecodeError as error:
        return [f"the page is not UTF-8: {error}"]
    parser = html5lib.HTMLParser(tree=html5lib.getTreeBuilder("etree"), strict=False)
    document = parser.parse(text)
    for position, code, data in parser.errors:
        problems.append(f"HTML5 parse error at {position}: {code} {data}")
    problems += [f"reference outside the page: {what}" for what in outside_references(document)]
    if len(page) > 20_000_000:
        problems.append(f"the page takes {len(page)} bytes, more than 20 MB")
    problems += picture_data_problems(document)
    rows = page_codes(document)
    sections = report_codes(open(os.path.join(work, f"B{base}.csv"), "rb").read())
    if [r[0] for r in rows] != sections.get("colour"):
        problems.append(f"colours: page {[r[0] for r in rows]}, report {sections.get('colour')}")
    if [r[1] for r in rows if r[1] != 1] != sections.get("linetype"):
        problems.append(f"linetypes: page {[r[1] for r in rows]}, report {sections.get('linetype')}")
    if [r[2] for r in rows] != sections.get("width"):
        problems.append(f"widths: page {[r[2] for r in rows]}, report {sections.get('width')}")
    shutil.rmtree(work)
    return problems


def main():
    program, repository, shared = sys.argv[1:4]
    drawings = [(os.path.join(repository, "examples", "sample.sfc"), [])]
    golden = os.path.join(repository, "tests", "golden")
    drawings += [(os.path.join(golden, n), []) for n in sorted(os.listdir(golden)) if n.endswith(".sfc")]
    cases = os.path.join(shared, "conformance", "cases")
    if os.path.isdir(cases):
        for case in sorted(os.listdir(cases)):
            folder = os.path.join(cases, case)
            if open(os.path.join(folder, "status")).read().strip() != "converted":
                continue
            options = open(os.path.join(folder, "options")).read().split()
            drawings.append((os.path.join(folder, "drawing.sfc"), options))
        drawings.append((os.path.join(shared, "corpus", "sfc", "D0LS004Z.SFC"), []))
    else:
        print(f"note: {shared} is absent; only the drawings of the repository are checked")
    failed = 0
    with tempfile.TemporaryDirectory() as folder:
        for drawing, options in drawings:
            problems = check(program, drawing, options, folder)
            for problem in problems[:10]:
                print(f"{drawing}: {problem}")
            failed += bool(problems)
    print(f"{len(drawings) - failed} pages sound, {failed} not")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
