#!/usr/bin/python3
"""Replays the real drawings of the shared corpus through tavlo-batch and compares each outcome with the
one recorded in corpus/outcomes.json: converted (and the layer template read by ezdxf as recorded), or
failed with the exact messages. A drawing without a recorded outcome fails the replay, so a new drawing in
the corpus is looked at before it counts.

Usage: corpus_replay.py TAVLO_BATCH CORPUS_FOLDER
Exits 77 (skipped) when the corpus folder is not there, as it lies outside the repository.
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import ezdxf_check  # noqa: E402  (exits with a message when ezdxf is missing)

RUNS = {
    "plain": [],
    "all-repairs": ["--fullwidth-yen", "--strip-layer-numbers", "--renumber"],
}


def convert(program, drawing, options):
    """Runs one conversion in a fresh folder; returns (status, messages, template path, folder)."""
    folder = tempfile.mkdtemp(prefix="tavlo-corpus-")
    name = os.path.basename(drawing)
    shutil.copyfile(drawing, os.path.join(folder, name))
    run = subprocess.run([program, "--yes", "--work-dir", folder, *options, os.path.join(folder, name)],
                         stdin=subprocess.DEVNULL, capture_output=True, env=dict(os.environ, LC_ALL="C.UTF-8"))
    messages = [line for line in run.stderr.decode("utf-8", "replace").split("\n") if line]
    status = "converted" if run.returncode == 0 else f"failed ({run.returncode})"
    template = os.path.join(folder, "B" + name.split(".")[0] + ".dxf")
    return status, messages, template, folder


def main():
    program, corpus = sys.argv[1], sys.argv[2]
    if not os.path.isdir(corpus):
        print(f"skipped: the corpus is not at {corpus} (it lies outside the repository)")
        return 77
    with open(os.path.join(HERE, "corpus", "outcomes.json"), encoding="utf-8") as file:
        recorded = json.load(file)
    drawings = sorted(f for f in os.listdir(corpus) if f.lower().endswith(".sfc"))
    if not drawings:
        print(f"no drawings in {corpus}")
        return 1
    problems = []
    for name in drawings:
        want = recorded.get(name)
        for run_name, options in RUNS.items():
            status, messages, template, folder = convert(program, os.path.join(corpus, name), options)
            try:
                if want is None:
                    problems.append(f"{name} {run_name}: no recorded outcome; it gave {status} {messages}")
                    continue
                expected = want[run_name]
                if status != expected["status"] or messages != expected["messages"]:
                    problems.append(f"{name} {run_name}: {status} {messages}, recorded "
                                    f"{expected['status']} {expected['messages']}")
                elif status == "converted":
                    problems += [f"{name} {run_name}: {p}" for p in ezdxf_check.check(template, want["template"])]
            finally:
                shutil.rmtree(folder, ignore_errors=True)
        print(f"{name}: replayed")
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
