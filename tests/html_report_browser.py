#!/usr/bin/env python3
"""The HTML report in a real browser: headless Chromium renders a drawing's report to PNG, with the
page's scripts off, and the picture must not be blank, must change when the layers' check boxes are
cleared and set again, and must change with the view.

Usage: html_report_browser.py TAVLO_BATCH DRAWING.sfc [--mixed-colours] [--save PNG]
--mixed-colours: the drawing has elements in other colours than their layer's, so that the view in
the layers' colours must change the picture too.
Chromium and its driver are found on PATH (Debian's chromium and chromium-driver)."""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

SKIP = 77


def decode_png(data):
    """Pixels of an 8-bit RGB or RGBA PNG as (width, height, rows of bytes per pixel)."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace:
        raise ValueError("unexpected PNG format")
    bpp = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, previous, at = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = previous[i]
            c = previous[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        previous = line
    return width, height, bpp, rows


def colours(png):
    """How many pixels of each colour the picture holds."""
    width, height, bpp, rows = decode_png(png)
    counts = {}
    for row in rows:
        for x in range(0, width * bpp, bpp):
            pixel = row[x:x + 3]
            counts[pixel] = counts.get(pixel, 0) + 1
    return counts


def drawn_pixels(png):
    """Pixels of what is drawn: bright or coloured ones, not the dark ground, the grey sheet outline
    or the shades between them."""
    return sum(n for (r, g, b), n in colours(png).items() if max(r, g, b) > 130 or max(r, g, b) - min(r, g, b) > 40)


def main():
    args = sys.argv[1:]
    save = None
    if "--save" in args:
        at = args.index("--save")
        save = args[at + 1]
        del args[at:at + 2]
    mixed = "--mixed-colours" in args
    if mixed:
        args.remove("--mixed-colours")
    program, drawing = args
    if not os.path.exists(drawing):
        print(f"SKIP: {drawing} is not there (the shared corpus lies beside the repository)")
        return SKIP
    chromium = shutil.which("chromium")
    driver = shutil.which("chromedriver")
    if not chromium or not driver:
        print("chromium and chromedriver must be on PATH (scripts/install-deps.sh installs them)")
        return 1
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By

    with tempfile.TemporaryDirectory() as folder:
        copy = os.path.join(folder, os.path.basename(drawing))
        shutil.copyfile(drawing, copy)
        subprocess.run([program, "--yes", "--html-report", "--work-dir", folder, copy], check=True)
        base = os.path.basename(drawing).split(".")[0]
        page = os.path.join(folder, "B" + base + ".html")

        options = webdriver.ChromeOptions()
        options.binary_location = chromium
        for flag in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update", "--disable-sync",
                     "--window-size=1600,1000", f"--user-data-dir={os.path.join(folder, 'profile')}"]:
            options.add_argument(flag)
        # A container's small /dev/shm makes Chromium's renderer crash; its temporary folder serves as well.
        options.add_argument("--disable-dev-shm-usage")
        # Chromium refuses to start as root with its sandbox; the users of the program are not root.
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            options.add_argument("--no-sandbox")
        # The page must work with scripts off: its check boxes and views are CSS alone.
        options.add_experimental_option("prefs", {"profile.managed_default_content_settings.javascript": 2})
        browser = webdriver.Chrome(service=Service(executable_path=driver), options=options)
        try:
            browser.get("file://" + page)
            picture = browser.find_element(By.CSS_SELECTOR, "svg.pic")
            shot = picture.screenshot_as_png
            if save:
                browser.save_screenshot(save)
            failures = []
            full = drawn_pixels(shot)
            if full < 2000:
                failures.append(f"the picture is blank: {full} pixels drawn")
            boxes = [b for b in browser.find_elements(By.CSS_SELECTOR, "input[type=checkbox]") if b.is_displayed()]
            for box in boxes:
                if box.is_selected():
                    box.click()
            none = drawn_pixels(picture.screenshot_as_png)
            if none >= full / 20:
                failures.append(f"clearing every layer's check box leaves {none} of {full} pixels drawn")
            boxes[0].click()
            one = picture.screenshot_as_png
            if drawn_pixels(one) <= none:
                failures.append("setting the first layer's check box again draws nothing more")
            for box in boxes:
                if not box.is_selected():
                    box.click()
            again = picture.screenshot_as_png
            if colours(again) != colours(shot):
                failures.append("setting every check box again does not give the first picture back")
            for view in ["v-layer", "v-diff"] if mixed else ["v-diff"]:
                browser.find_element(By.CSS_SELECTOR, f"label[for={view}]").click()
                if colours(picture.screenshot_as_png) == colours(shot):
                    failures.append(f"the view {view} does not change the picture")
        finally:
            browser.quit()
    for failure in failures:
        print(failure)
    print(f"{page}: {full} pixels drawn, {none} with every layer cleared")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
