#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Runs every corvanta-cli command the docs show, as written, on small clips and pictures made
here with ffmpeg, so that no page tells a reader to type something the program refuses.

    doc_examples.py CORVANTA_CLI SOURCE_DIR

A command is any line of a ```sh block that starts with corvanta-cli or pipes into it (a line
ending in a backslash goes on). It must end with status 0 and make or replace a file (unless it only
plans, or prints help); a trailing "# exit N" comment asks for status N instead. The --json
lines it prints must carry exactly the fields docs/cli.md lists for their event.
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

# The pages a newcomer follows; their examples run on the fixture below.
PAGES = ["README.md", "docs/user-guide.md", "docs/design/files.md"]
# Pages that must hold examples, so that a page whose blocks lost their "sh" fails loudly.
MUST_HAVE_EXAMPLES = ["README.md", "docs/user-guide.md"]


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", *args], check=True)


def video(path, seconds="1", size="320x240", rate="12"):
    """A moving test picture with a tone: short enough for a quick job, with sound to keep."""
    path.parent.mkdir(parents=True, exist_ok=True)
    ffmpeg("-f", "lavfi", "-i", f"testsrc2=size={size}:rate={rate}:duration={seconds}",
           "-f", "lavfi", "-i", f"sine=frequency=440:duration={seconds}",
           "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
           "-c:a", "aac", "-shortest", str(path))


def picture(path, size="320x240"):
    path.parent.mkdir(parents=True, exist_ok=True)
    ffmpeg("-f", "lavfi", "-i", f"testsrc2=size={size}", "-frames:v", "1", str(path))


def make_fixture(root):
    """The files the examples name: one of each kind, and folders of several."""
    video(root / "clip.mp4")
    video(root / "talk.mov")
    video(root / "clips" / "a.mp4")
    video(root / "clips" / "b.mkv")
    video(root / "camera" / "day1" / "00001.mts")
    video(root / "camera" / "day2" / "00002.mts")
    picture(root / "photo.jpg")
    picture(root / "photos" / "beach.png")
    picture(root / "photos" / "trip" / "hill.jpg")
    video(root / "media" / "holiday.avi")
    picture(root / "media" / "scan.bmp")


def examples(page):
    """(line number, command) for each example of a page's ```sh blocks."""
    found, in_sh, pending, start = [], False, "", 0
    for number, line in enumerate(page.read_text(encoding="utf-8").splitlines(), 1):
        stripped = line.strip()
        if stripped.startswith("```"):
            in_sh = not in_sh and stripped[3:].strip() in ("sh", "bash", "console")
            continue
        if not in_sh:
            continue
        if pending:
            pending += "\n" + line
        elif stripped.startswith("corvanta-cli ") or re.search(r"\|\s*corvanta-cli ", stripped):
            pending, start = line, number
        else:
            continue
        if not line.rstrip().endswith("\\"):
            found.append((start, pending.strip()))
            pending = ""
    return found


def documented_events(reference):
    """The fields of each --json event, from the table of docs/cli.md."""
    events = {}
    for line in reference.read_text(encoding="utf-8").splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split(" | ")]
        if len(cells) == 3 and re.fullmatch(r"`\w+`", cells[0]):
            events[cells[0].strip("`")] = {"event", *re.findall(r"`(\w+)`", cells[2])}
    return events


def files_in(folder):
    """Each file with its size and time: a file written over counts as made."""
    return {(p.relative_to(folder), p.stat().st_size, p.stat().st_mtime_ns)
            for p in folder.rglob("*") if p.is_file()}


def run_example(command, fixture, bin_dir, events):
    """What is wrong with one example's run; empty when nothing is."""
    expected = re.search(r"#\s*exit (\d+)\s*$", command)
    expected = int(expected.group(1)) if expected else 0
    with tempfile.TemporaryDirectory(prefix="corvanta-doc-") as work:
        here = Path(work) / "here"
        shutil.copytree(fixture, here, symlinks=True)
        before = files_in(here)
        env = dict(os.environ, PATH=f"{bin_dir}:{os.environ['PATH']}", LC_ALL="C.UTF-8")
        result = subprocess.run(["bash", "-euo", "pipefail", "-c", command], cwd=here, env=env,
                                capture_output=True, text=True, timeout=600)
        problems = []
        if result.returncode != expected:
            problems.append(f"exit status {result.returncode}, the page says {expected}")
        plans_only = re.search(r"--dry-run|--help|-h\b|--version", command)
        if expected == 0 and not plans_only and files_in(here) <= before:
            problems.append("it made no file")
        if "--json" in command:
            for line in result.stdout.splitlines():
                try:
                    event = json.loads(line)
                except json.JSONDecodeError:
                    problems.append(f"not a JSON line: {line!r}")
                    continue
                kind = event.get("event")
                if kind not in events:
                    problems.append(f"an event docs/cli.md does not list: {kind!r}")
                elif set(event) != events[kind]:
                    problems.append(f"the {kind} event has {sorted(event)}, docs/cli.md lists "
                                    f"{sorted(events[kind])}")
        if problems:
            problems += ["stdout: " + result.stdout[-2000:], "stderr: " + result.stderr[-2000:]]
        return problems


def main():
    cli, source = Path(sys.argv[1]).resolve(), Path(sys.argv[2])
    events = documented_events(source / "docs" / "cli.md")
    if not events:
        print("docs/cli.md lists no --json events")
        return 1
    failures = 0
    with tempfile.TemporaryDirectory(prefix="corvanta-doc-fixture-") as scratch:
        scratch = Path(scratch)
        bin_dir = scratch / "bin"
        bin_dir.mkdir()
        (bin_dir / "corvanta-cli").symlink_to(cli)
        fixture = scratch / "fixture"
        make_fixture(fixture)
        for name in PAGES:
            page = source / name
            found = examples(page) if page.exists() else []
            if not found and name in MUST_HAVE_EXAMPLES:
                print(f"{name}: no corvanta-cli example in a ```sh block")
                failures += 1
            for number, command in found:
                problems = run_example(command, fixture, bin_dir, events)
                print(f"{'FAIL' if problems else 'ok  '} {name}:{number}: {command}")
                for problem in problems:
                    print("      " + problem.replace("\n", "\n      "))
                failures += bool(problems)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
