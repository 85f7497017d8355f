#!/usr/bin/env python3
"""The HTML report in a real browser: headless Chromium (Debian's chromium and chromium-driver, driven
by Selenium) opens a drawing's report twice.

With the page's scripts off, the picture without the script must not be blank, must empty when every
layer's check box is cleared and come back when they are set again, and must change with the views.

With its scripts on, the picture drawn on the canvas must do the same, and then: the wheel zooms
around the pointer, a drag pans, the keys + - 0 and the arrows zoom, fit and pan, the button shows the
picture alone in the whole window, hovering over an element names its layer, kind, record, colour,
linetype and width, a value of the table highlights its elements, the filter box, 「要確認だけ」 and
the sorting pick and order the rows, every layer's check box is named by its layer, the picture is
described, the swatches are named, and text reaches 4.5:1 contrast. The table is not cut off at
1280 pixels and falls into one column below 900.

Both ways, printing to PDF (background graphics on and off) gives every column of the table, its layer
names, and a page with the picture that is not blank (pdftotext and pdftoppm of poppler-utils).

Usage: html_report_browser.py TAVLO_BATCH DRAWING.sfc [--mixed-colours] [--save PNG]
--mixed-colours: the drawing has elements in other colours than their layer's, so that the view in
the layers' colours must change the picture too."""

import base64
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

SKIP = 77
COLUMNS = ["表示", "レイヤ", "色", "線種", "線幅"]


def decode_png(data):
    """Pixels of an 8-bit RGB or RGBA PNG as (width, height, bytes per pixel, rows of bytes)."""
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


def inked_pixels(png):
    """Pixels of a printed page that are not paper."""
    return sum(n for (r, g, b), n in colours(png).items() if min(r, g, b) < 200)


def browser(folder, scripts, width=1600, height=1000):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium")
    for flag in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 f"--window-size={width},{height}",
                 f"--user-data-dir={os.path.join(folder, 'profile-' + str(scripts) + str(width))}"]:
        options.add_argument(flag)
    # A container's small /dev/shm makes Chromium's renderer crash; its temporary folder serves as well.
    options.add_argument("--disable-dev-shm-usage")
    # Chromium refuses to start as root with its sandbox; the users of the program are not root.
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    if not scripts:
        options.add_experimental_option("prefs", {"profile.managed_default_content_settings.javascript": 2})
    return webdriver.Chrome(service=Service(executable_path=shutil.which("chromedriver")), options=options)


def print_problems(driver, folder, what, layer_names):
    """The page printed to PDF, with background graphics and without."""
    from selenium.webdriver.common.print_page_options import PrintOptions

    problems = []
    for background in (True, False):
        options = PrintOptions()
        options.background = background
        options.orientation = "landscape"
        pdf = os.path.join(folder, f"{what}-{background}.pdf")
        with open(pdf, "wb") as out:
            out.write(base64.b64decode(driver.print_page(options)))
        text = subprocess.run(["pdftotext", "-layout", pdf, "-"], capture_output=True, text=True, check=True).stdout
        label = f"{what}, printed {'with' if background else 'without'} background graphics"
        header = next((line for line in text.splitlines() if all(c in line for c in COLUMNS)), None)
        if header is None:
            problems.append(f"{label}: no line holds every column of the table")
        missing = [name for name in layer_names if name.strip() and name.strip() not in text]
        if missing:
            problems.append(f"{label}: layer names missing: {missing[:5]}")
        # The picture has a page of its own: the last pages, rendered, have ink on them.
        prefix = os.path.join(folder, f"{what}-{background}")
        subprocess.run(["pdftoppm", "-r", "30", "-png", pdf, prefix], check=True)
        pages = sorted(p for p in os.listdir(folder) if p.startswith(os.path.basename(prefix) + "-") and p.endswith(".png"))
        if len(pages) < 2:
            problems.append(f"{label}: {len(pages)} page(s), the picture has no page of its own")
        inked = max(inked_pixels(open(os.path.join(folder, p), "rb").read()) for p in pages[1:]) if len(pages) > 1 else 0
        if inked < 2000:
            problems.append(f"{label}: the pages after the first are nearly blank ({inked} pixels inked)")
    return problems


def without_scripts(page, folder, mixed, save):
    from selenium.webdriver.common.by import By

    driver = browser(folder, scripts=False)
    problems = []
    try:
        driver.get("file://" + page)
        if driver.find_element(By.ID, "picture").is_displayed() if driver.find_elements(By.ID, "picture") else False:
            problems.append("without scripts the canvas is shown")
        if driver.find_element(By.ID, "find").is_displayed():
            problems.append("without scripts the filter box is shown")
        picture = driver.find_element(By.CSS_SELECTOR, "svg.pic")
        shot = picture.screenshot_as_png
        if save:
            driver.save_screenshot(save.replace(".png", "-noscript.png"))
        full = drawn_pixels(shot)
        if full < 2000:
            problems.append(f"without scripts the picture is blank: {full} pixels drawn")
        boxes = [b for b in driver.find_elements(By.CSS_SELECTOR, "table.layers input[type=checkbox]") if b.is_displayed()]
        for box in boxes:
            if box.is_selected():
                box.click()
        none = drawn_pixels(picture.screenshot_as_png)
        if none >= full / 20:
            problems.append(f"without scripts, clearing every layer leaves {none} of {full} pixels drawn")
        boxes[0].click()
        if drawn_pixels(picture.screenshot_as_png) <= none:
            problems.append("without scripts, setting the first layer's check box again draws nothing more")
        for box in boxes:
            if not box.is_selected():
                box.click()
        # Drawn again, a few pixels of the rims may blend a shade apart.
        if abs(drawn_pixels(picture.screenshot_as_png) - full) > full / 100:
            problems.append("without scripts, setting every check box again does not give the first picture back")
        for view in ["v-layer", "v-diff"] if mixed else ["v-diff"]:
            driver.find_element(By.CSS_SELECTOR, f"label[for={view}]").click()
            if colours(picture.screenshot_as_png) == colours(shot):
                problems.append(f"without scripts the view {view} does not change the picture")
        driver.find_element(By.CSS_SELECTOR, "label[for=v-own]").click()
        names = [e.get_attribute("textContent") for e in driver.find_elements(By.CSS_SELECTOR, "th.name .lname")]
        problems += print_problems(driver, folder, "without scripts", names)
    finally:
        driver.quit()
    return problems, full


# How much of the canvas is drawn: pixels that differ from the ground.
DRAWN = """
const c = document.querySelector(arguments[0]), g = c.getContext('2d'), d = g.getImageData(0, 0, c.width, c.height).data;
let n = 0;
for (let i = 0; i < d.length; i += 4) {
  const r = d[i], gg = d[i + 1], b = d[i + 2], a = d[i + 3];
  // Bright or coloured: not the ground, the sheet's grey outline or the shades between them.
  const hi = Math.max(r, gg, b), lo = Math.min(r, gg, b);
  if (a > 0 && (hi > 150 || hi - lo > 40)) n++;
}
return n;
"""
# Waits until everything asked of the picture is drawn and on the screen.
IDLE = "const done = arguments[arguments.length - 1]; window.tavloPicture.idle().then(() => done(true));"
# The contrast of every visible text of the page against what stands behind it: the worst few.
CONTRAST = """
function rgb(s) { const m = s.match(/[\\d.]+/g); return m ? m.map(Number) : [0, 0, 0, 0]; }
function lum(c) { const f = v => { v /= 255; return v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4); };
                  return 0.2126 * f(c[0]) + 0.7152 * f(c[1]) + 0.0722 * f(c[2]); }
function behind(e) { for (; e; e = e.parentElement) { const c = rgb(getComputedStyle(e).backgroundColor);
                     if (c.length < 4 || c[3] > 0.5) return c; } return [255, 255, 255]; }
const worst = [];
const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
for (let t = walker.nextNode(); t; t = walker.nextNode()) {
  if (!t.textContent.trim()) continue;
  const e = t.parentElement, r = e.getBoundingClientRect();
  if (!r.width || !r.height || e.closest('[hidden], noscript, script, style')) continue;
  const a = lum(rgb(getComputedStyle(e).color)), b = lum(behind(e));
  const ratio = (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
  if (ratio < 4.5) worst.push([ratio.toFixed(2), t.textContent.trim().slice(0, 20), getComputedStyle(e).color]);
}
return worst.slice(0, 5);
"""


def with_scripts(page, folder, mixed, save):
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys

    driver = browser(folder, scripts=True)
    driver.set_script_timeout(60)
    problems = []
    try:
        driver.get("file://" + page)
        driver.execute_async_script(IDLE)
        if save:
            driver.save_screenshot(save)
        js = driver.execute_script
        full = js(DRAWN, "canvas.base")
        if full < 1000:
            problems.append(f"the picture drawn by the script is blank: {full} pixels drawn")
        boxes = driver.find_elements(By.CSS_SELECTOR, "table.layers input[type=checkbox]")
        for box in boxes:
            if box.is_selected():
                box.click()
        driver.execute_async_script(IDLE)
        none = js(DRAWN, "canvas.base")
        if none >= full / 20:
            problems.append(f"clearing every layer leaves {none} of {full} pixels drawn")
        boxes[0].click()
        driver.execute_async_script(IDLE)
        if js(DRAWN, "canvas.base") <= none:
            problems.append("setting the first layer's check box again draws nothing more")
        for box in boxes:
            if not box.is_selected():
                box.click()
        driver.execute_async_script(IDLE)
        if abs(js(DRAWN, "canvas.base") - full) > full / 100:
            problems.append("setting every check box again does not give the first picture back")
        first = js("return document.querySelector('canvas.base').toDataURL()")
        for view in ["v-layer", "v-diff"] if mixed else ["v-diff"]:
            driver.find_element(By.CSS_SELECTOR, f"label[for={view}]").click()
            driver.execute_async_script(IDLE)
            if js("return document.querySelector('canvas.base').toDataURL()") == first:
                problems.append(f"the view {view} does not change the picture")
        driver.find_element(By.CSS_SELECTOR, "label[for=v-own]").click()
        driver.execute_async_script(IDLE)

        # Zoom around the pointer: the point of the sheet under it stays under it.
        picture = driver.find_element(By.ID, "picture")
        rect = js("const r = arguments[0].getBoundingClientRect(); return [r.left, r.top, r.width, r.height];", picture)
        px, py = rect[0] + rect[2] * 0.3, rect[1] + rect[3] * 0.6
        under = """const v = window.tavloPicture.view(), c = document.querySelector('canvas.base'), r = c.getBoundingClientRect();
                   const k = v.k * Math.min(c.width / (arguments[2]), c.height / (arguments[3]));
                   return [v.k, v.x + ((arguments[0] - r.left) * devicePixelRatio - c.width / 2) / k,
                           v.y - ((arguments[1] - r.top) * devicePixelRatio - c.height / 2) / k];"""
        frame = js("const f = JSON.parse(document.getElementById('tavlo-meta').textContent).frame;"
                   "const m = Math.max(f.w, f.h) / 50; return [f.w + 2 * m, f.h + 2 * m];")
        before = js(under, px, py, *frame)
        js("arguments[0].dispatchEvent(new WheelEvent('wheel', {deltaY: -400, clientX: arguments[1], clientY: arguments[2],"
           " bubbles: true, cancelable: true}));", picture, px, py)
        after = js(under, px, py, *frame)
        if not after[0] > before[0] * 1.5:
            problems.append(f"the wheel does not zoom in: {before[0]} -> {after[0]}")
        if abs(after[1] - before[1]) > 0.01 * frame[0] or abs(after[2] - before[2]) > 0.01 * frame[0]:
            problems.append(f"the wheel does not zoom around the pointer: {before[1:]} -> {after[1:]}")
        # A drag pans: what lay under the pointer follows it.
        start = js("return window.tavloPicture.view()")
        ActionChains(driver).move_to_element_with_offset(picture, 0, 0).click_and_hold().move_by_offset(60, 30) \
            .release().perform()
        moved = js("return window.tavloPicture.view()")
        if not (moved["x"] < start["x"] and moved["y"] > start["y"]):
            problems.append(f"a drag does not pan: {start} -> {moved}")
        # The keys: 0 fits the sheet, + and - zoom, an arrow pans.
        picture.send_keys("0")
        if abs(js("return window.tavloPicture.view().k") - 1) > 1e-9:
            problems.append("the key 0 does not fit the sheet")
        picture.send_keys("+")
        if not js("return window.tavloPicture.view().k") > 1.2:
            problems.append("the key + does not zoom in")
        picture.send_keys("-")
        if abs(js("return window.tavloPicture.view().k") - 1) > 1e-6:
            problems.append("the key - does not zoom out again")
        x0 = js("return window.tavloPicture.view().x")
        picture.send_keys(Keys.ARROW_RIGHT)
        if not js("return window.tavloPicture.view().x") > x0:
            problems.append("the right arrow does not pan")
        driver.find_element(By.ID, "pic-fit").click()
        if abs(js("return window.tavloPicture.view().k") - 1) > 1e-9:
            problems.append("the button 全体を表示 does not fit the sheet")
        # The picture alone in the whole window, and back.
        driver.find_element(By.ID, "pic-whole").click()
        size = js("const r = document.getElementById('picture').getBoundingClientRect(); return [r.width, r.height, innerWidth, innerHeight];")
        if abs(size[0] - size[2]) > 2 or abs(size[1] - size[3]) > 2:
            problems.append(f"the whole-window view does not fill the window: {size}")
        picture.send_keys(Keys.ESCAPE)
        if js("return document.getElementById('picture').classList.contains('whole')"):
            problems.append("Escape does not leave the whole-window view")
        driver.execute_async_script(IDLE)

        # Hover over a drawn pixel: what the element is.
        spot = js("""const c = document.querySelector('canvas.base'), d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
                     for (let y = Math.floor(c.height * 0.2); y < c.height * 0.8; y += 3) for (let x = Math.floor(c.width * 0.2); x < c.width * 0.8; x += 3) {
                       const i = (y * c.width + x) * 4; if (Math.abs(d[i] - 32) + Math.abs(d[i + 1] - 36) + Math.abs(d[i + 2] - 40) > 200) return [x / devicePixelRatio, y / devicePixelRatio]; }
                     return null;""")
        if spot is None:
            problems.append("no drawn pixel to hover over")
        else:
            ActionChains(driver).move_to_element_with_offset(picture, int(spot[0] - rect[2] / 2), int(spot[1] - rect[3] / 2)).perform()
            driver.execute_async_script("const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));")
            tip = driver.find_element(By.CSS_SELECTOR, "#picture .tip")
            text = tip.get_attribute("textContent") if tip.is_displayed() else ""
            if not ("レイヤ" in text and "#" in text and "色" in text):
                problems.append(f"hovering over an element tells nothing of it: {text!r}")

        # A value of the table highlights its elements.
        value = driver.find_element(By.CSS_SELECTOR, "td.attr .dom .val")
        value.click()
        highlighted = js("return window.tavloPicture.highlighted")
        dimmed = js("""const c = document.querySelector('canvas.over'), d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
                       let n = 0; for (let i = 3; i < d.length; i += 4) if (d[i] > 0) n++; return n / (c.width * c.height);""")
        if not highlighted or dimmed < 0.5:
            problems.append(f"a value of the table does not highlight its elements ({highlighted!r}, {dimmed:.2f} of the picture dimmed)")
        value.click()
        if js("return window.tavloPicture.highlighted"):
            problems.append("a second click does not end the highlight")

        # Finding, picking and ordering layers.
        rows = driver.find_elements(By.CSS_SELECTOR, "table.layers tbody tr[data-layer]")
        names = [r.get_attribute("data-name") for r in rows]
        needle = next((n for n in names if n), "")[:3]
        find = driver.find_element(By.ID, "find")
        find.send_keys(needle)
        shown = [r.get_attribute("data-name") for r in rows if r.is_displayed()]
        if not shown or any(needle.lower() not in n.lower() for n in shown):
            problems.append(f"the filter {needle!r} shows {shown}")
        find.clear()
        find.send_keys(" ")
        find.send_keys(Keys.BACKSPACE)
        driver.find_element(By.ID, "only-check").click()
        shown = [r for r in rows if r.is_displayed()]
        if any("check" not in (r.get_attribute("class") or "") for r in shown):
            problems.append("「要確認だけ」 shows layers that need no check")
        driver.find_element(By.ID, "only-check").click()
        from selenium.webdriver.support.ui import Select
        Select(driver.find_element(By.ID, "sort")).select_by_value("name")
        order = [r.get_attribute("data-name") for r in driver.find_elements(By.CSS_SELECTOR, "table.layers tbody tr[data-layer]")]
        collated = js("return arguments[0].slice().sort((a, b) => a.localeCompare(b, 'ja'));", order)
        if order != collated:
            problems.append(f"sorting by name gives {order[:5]}")
        Select(driver.find_element(By.ID, "sort")).select_by_value("elements")
        counts = [int(r.get_attribute("data-elements")) for r in driver.find_elements(By.CSS_SELECTOR, "table.layers tbody tr[data-layer]")]
        if counts != sorted(counts, reverse=True):
            problems.append(f"sorting by element count gives {counts[:5]}")
        Select(driver.find_element(By.ID, "sort")).select_by_value("order")

        # What assistive technology is told.
        for box in driver.find_elements(By.CSS_SELECTOR, "table.layers input[type=checkbox]"):
            row = box.find_element(By.XPATH, "ancestor::tr")
            name = row.find_element(By.CSS_SELECTOR, ".lname").get_attribute("textContent")
            if box.accessible_name.strip() != name.strip():
                problems.append(f"a layer's check box is announced as {box.accessible_name!r}, not {name!r}")
                break
        label = picture.get_attribute("aria-label") or ""
        if picture.get_attribute("role") != "img" or not all(w in label for w in ("レイヤ", "要素", "mm")):
            problems.append(f"the picture is described as {label!r}")
        for swatch in driver.find_elements(By.CSS_SELECTOR, ".sw, svg.lt")[:50]:
            if not (swatch.get_attribute("aria-label") or "").strip():
                problems.append("a swatch has no name")
                break
        low = js(CONTRAST)
        if low:
            problems.append(f"text below 4.5:1 contrast: {low}")
        names = [e.get_attribute("textContent") for e in driver.find_elements(By.CSS_SELECTOR, "th.name .lname")]
        problems += print_problems(driver, folder, "with scripts", names)
    finally:
        driver.quit()
    return problems, full


def layout_problems(page, folder):
    """The table is not cut off at 1280 pixels; below 900 the page is one column."""
    problems = []
    for width in (1280, 800):
        driver = browser(folder, scripts=True, width=width)
        try:
            driver.get("file://" + page)
            box = driver.execute_script("""const t = document.querySelector('table.layers').getBoundingClientRect();
                const s = document.querySelector('section.layers').getBoundingClientRect();
                const d = document.querySelector('section.drawing').getBoundingClientRect();
                return {table: t.right, section: s.right, drawingLeft: d.left, drawingTop: d.top, layersBottom: s.bottom,
                        page: document.documentElement.scrollWidth, window: document.documentElement.clientWidth};""")
            if width == 1280 and (box["table"] > box["section"] + 1 or box["table"] > box["drawingLeft"] or box["page"] > box["window"]):
                problems.append(f"at 1280 pixels the table is cut off: {box}")
            if width == 800 and (box["drawingTop"] < box["layersBottom"] - 1 or box["page"] > box["window"]):
                problems.append(f"at 800 pixels the page is not one column: {box}")
        finally:
            driver.quit()
    return problems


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
    for tool in ("chromium", "chromedriver", "pdftotext", "pdftoppm"):
        if not shutil.which(tool):
            print(f"{tool} must be on PATH (scripts/install-deps.sh installs it)")
            return 1
    with tempfile.TemporaryDirectory() as folder:
        copy = os.path.join(folder, os.path.basename(drawing))
        shutil.copyfile(drawing, copy)
        subprocess.run([program, "--yes", "--html-report", "--work-dir", folder, copy], check=True,
                       stdout=subprocess.DEVNULL)
        page = os.path.join(folder, "B" + os.path.basename(drawing).split(".")[0] + ".html")
        problems, static = without_scripts(page, folder, mixed, save)
        scripted, drawn = with_scripts(page, folder, mixed, save)
        problems += scripted + layout_problems(page, folder)
    for problem in problems:
        print(problem)
    print(f"{page}: {static} pixels drawn without scripts, {drawn} with them; {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
