#!/usr/bin/env python3
"""The HTML report in a browser, measured: headless Chromium (Debian's chromium and chromium-driver,
driven by Selenium) opens a page and reports its bytes, the time from the start of loading to the
first full picture on the screen, the time a layer's check box takes to hide and show its layer on the
screen (the median of six clicks), and the renderer's memory once the picture is drawn.

Usage: page_timing.py PAGE.html [--runs N]
Prints one line: bytes, first picture (s), toggle (s), renderer memory (MB), each the median over N
loads (default 3)."""

import os
import shutil
import statistics
import sys
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

IDLE = "const done = arguments[arguments.length - 1]; window.tavloPicture.idle().then(t => done(t));"
TOGGLE = """const done = arguments[arguments.length - 1], box = document.getElementById('s1');
const start = performance.now();
box.click();
window.tavloPicture.idle().then(t => done(t - start));"""


def renderer_memory(profile):
    """The resident memory of the renderers of the browser that uses this profile, in MB."""
    parents, commands = {}, {}
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            # A renderer's command line is rewritten as one text, its arguments parted by blanks.
            commands[pid] = open(f"/proc/{pid}/cmdline", "rb").read().replace(b"\0", b" ")
            parents[pid] = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()[1]
        except OSError:
            continue
    browsers = {pid for pid, command in commands.items() if profile.encode() in command and b"--type=" not in command}
    total = 0
    for pid, command in commands.items():
        if b"--type=renderer" not in command:
            continue
        ancestor = parents.get(pid)
        while ancestor and ancestor not in browsers and ancestor != "1":
            ancestor = parents.get(ancestor)
        if ancestor not in browsers:
            continue
        try:
            for line in open(f"/proc/{pid}/status"):
                if line.startswith("VmRSS:"):
                    total += int(line.split()[1])
        except OSError:
            continue
    return total / 1024


def measure(page, profile):
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium")
    for flag in ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--window-size=1600,1000",
                 "--disable-dev-shm-usage", f"--user-data-dir={profile}"]:
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    driver = webdriver.Chrome(service=Service(executable_path=shutil.which("chromedriver")), options=options)
    try:
        driver.set_script_timeout(600)
        driver.set_page_load_timeout(600)
        driver.get("file://" + page)
        # Times from the start of the navigation, as the page counts them.
        first = driver.execute_async_script(IDLE) / 1000
        toggles = [driver.execute_async_script(TOGGLE) / 1000 for _ in range(6)]
        return first, statistics.median(toggles), renderer_memory(profile)
    finally:
        driver.quit()


def main():
    args = sys.argv[1:]
    runs = 3
    if "--runs" in args:
        at = args.index("--runs")
        runs = int(args[at + 1])
        del args[at:at + 2]
    page = os.path.abspath(args[0])
    results = []
    with tempfile.TemporaryDirectory() as folder:
        for run in range(runs):
            results.append(measure(page, os.path.join(folder, f"profile-{run}-{time.time_ns()}")))
    first = statistics.median(r[0] for r in results)
    toggle = statistics.median(r[1] for r in results)
    memory = statistics.median(r[2] for r in results)
    print(f"{os.path.getsize(page)} {first:.3f} {toggle:.3f} {memory:.0f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
