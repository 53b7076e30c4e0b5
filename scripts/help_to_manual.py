#!/usr/bin/env python3
"""Makes corvanta-cli's manual page, the window's short one, the bash completion and the
command-line reference of the docs from the help corvanta-cli prints, so that none of them
ever says something the program does not.

    help_to_manual.py CORVANTA_CLI OUTPUT_FOLDER [DATE]
    help_to_manual.py --markdown CORVANTA_CLI docs/cli.md [--check]

--check writes nothing: it fails, showing the difference, when the page is not what the
program's help makes of it.
"""
import difflib
import re
import subprocess
import sys
from pathlib import Path


def run(cli, *args):
    return subprocess.run([cli, *args], check=True, capture_output=True, text=True).stdout


def roff(text):
    return text.replace("\\", "\\e").replace("-", "\\-")


def parse(text):
    """The help's sections: the lines under each "name:" heading, and the closing paragraphs."""
    sections, notes, current = {}, [], None
    for line in text.splitlines():
        if re.fullmatch(r"\S.*:", line):
            current = sections.setdefault(line[:-1], [])
        elif line.startswith("  ") and current is not None:
            current.append(line)
        elif line.strip():
            current = None
            notes.append(line)
    return sections, notes


def options(lines):
    """(names, value, help) from "  -o, --output FILE" followed by its help line."""
    found = []
    for spelled, help_line in zip(lines[0::2], lines[1::2]):
        names, _, value = spelled.strip().partition(" ")
        if names.endswith(","):  # "-o, --output FILE"
            more, _, value = value.partition(" ")
            names += " " + more
        found.append(([n.strip(",") for n in names.split()], value, help_line.strip()))
    return found


def option_entry(names, value, text):
    """One option of the manual: its names and value in bold, its help below."""
    return [".TP", f".B {roff(', '.join(names))} {roff(value)}".rstrip(), roff(text)]


def manual(cli, version, date=""):
    main_sections, main_notes = parse(run(cli, "--help"))
    summary = main_notes[0].split(": ", 1)[-1]
    page = [f'.TH CORVANTA-CLI 1 "{date}" "Corvanta {version}" "User Commands"', ".SH NAME",
            f"corvanta\\-cli \\- {roff(summary)}", ".SH SYNOPSIS"]
    for usage in main_sections["用法"]:
        words = usage.split()
        page += [f".B {roff(' '.join(words[:2]))}", roff(" ".join(words[2:])), ".br"]
    page.append(".SH DESCRIPTION")
    for line in main_sections["命令"]:
        name, text = line.split(None, 1)
        page += [".TP", f".B {name}", roff(text)]
    page += [".PP", roff(main_notes[1])]
    common, completion = None, {}
    for line in main_sections["命令"]:
        name = line.split()[0]
        sections, notes = parse(run(cli, name, "--help"))
        own = options(sections["选项"])
        common = options(sections["通用选项"])
        page.append(f".SH {name.upper()}")
        page += [roff(notes[0])]
        for entry in own:
            page += option_entry(*entry)
        page += [line for note in notes[1:-1] for line in (".PP", roff(note))]
        completion[name] = own + common
        exit_status = notes[-1]
    page.append(".SH OPTIONS")
    for entry in common:
        page += option_entry(*entry)
    page += [".SH EXIT STATUS", roff(exit_status.split(": ", 1)[-1]), ".SH SEE ALSO",
             ".BR corvanta (1),", ".BR ffmpeg (1)"]
    return "\n".join(page) + "\n", completion


def window_manual(version, date=""):
    return "\n".join([
        f'.TH CORVANTA 1 "{date}" "Corvanta {version}" "User Commands"', ".SH NAME",
        "corvanta \\- " + roff("提高视频帧率、增强图片和转换媒体格式的窗口程序"),
        ".SH SYNOPSIS", ".B corvanta", ".SH DESCRIPTION",
        roff("Corvanta 的窗口有三个页面: 视频插帧、图片增强和格式转换。"
             "同样的工作也可以用 corvanta-cli 在命令行中批量完成。"),
        ".SH SEE ALSO", ".BR corvanta\\-cli (1)"]) + "\n"


def bash_completion(commands):
    cases, words = [], []
    for name, opts in commands.items():
        spelled = " ".join(n for names, _, _ in opts for n in names)
        words.append(f'        {name}) words="{spelled}" ;;')
        for names, value, _ in opts:
            if not value:
                continue
            if "|" in value:
                action = f'words="{value.replace("|", " ")}"'
            elif value in ("FILE", "DIR"):
                action = 'COMPREPLY=($(compgen -f -- "$cur")); return'
            else:
                action = "COMPREPLY=(); return"
            cases += [f'        "{name} {n}") {action} ;;' for n in names]
    return "\n".join([
        "# bash completion for corvanta-cli",
        "_corvanta_cli() {",
        '    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} words=',
        "    if [[ $COMP_CWORD -eq 1 ]]; then",
        f'        COMPREPLY=($(compgen -W "{" ".join(commands)} --help --version" -- "$cur"))',
        "        return",
        "    fi",
        '    case "${COMP_WORDS[1]} $prev" in',
        *cases,
        "        *)",
        '            if [[ $cur != -* ]]; then COMPREPLY=($(compgen -f -- "$cur")); return; fi',
        '            case "${COMP_WORDS[1]}" in',
        *["    " + w for w in words],
        "            esac ;;",
        "    esac",
        '    COMPREPLY=($(compgen -W "$words" -- "$cur"))',
        "}",
        "complete -o filenames -F _corvanta_cli corvanta-cli",
    ]) + "\n"


# The --json events: what the runner writes, kept beside the generator of the page that
# describes them (the docs' example test holds real runs to this table).
JSON_EVENTS = [
    ("planned", "`--dry-run` only: a file that would be worked on", ["id", "input", "output"]),
    ("started", "a file's work begins", ["id", "input", "output"]),
    ("progress", "at most once per whole percent",
     ["id", "input", "output", "progress", "status"]),
    ("ended", "a file's outcome, once per file (also for one refused before the start)",
     ["id", "input", "output", "state", "frames", "seconds", "error"]),
    ("summary", "the last line of every run",
     ["total", "done", "failed", "skipped", "stopped", "planned", "seconds"]),
]

JSON_FIELDS = {
    "id": "the job's number in this run",
    "input": "the input path (bytes that are no UTF-8 shown as `\\xHH`)",
    "output": "the output path it is written to",
    "progress": "0–100, one decimal",
    "status": "the status line's text, in Chinese",
    "state": "`done`, `failed`, `skipped` or `stopped`",
    "frames": "frames written: a video's for `video`, 1 for `image`, 0 for `convert`",
    "seconds": "the time the file (or, in `summary`, the whole run) took",
    "error": "why it failed or was skipped; empty when done",
    "total": "files in the run",
    "done": "files made",
    "failed": "files that failed",
    "skipped": "files skipped (their output existed)",
    "stopped": "files stopped by a signal, or never started because of one",
    "planned": "files a `--dry-run` would work on (0 otherwise)",
}


def md_code(text):
    return f"`{text}`"


def md_options(entries):
    lines = []
    for names, value, text in entries:
        spelled = ", ".join(names) + (f" {value}" if value else "")
        lines.append(f"- {md_code(spelled)}: {text}")
    return lines


def markdown(cli):
    """The command-line reference: every command, form and option as the help gives them."""
    main_sections, main_notes = parse(run(cli, "--help"))
    summary = main_notes[0].split(": ", 1)[-1]
    page = ["<!-- Made by scripts/help_to_manual.py --markdown from corvanta-cli's help; do not",
            "     edit by hand: change src/cli/manual.cpp and run `cmake --build BUILD --target",
            "     cli_docs`. The test CliReference.MatchesTheProgramsHelp fails when they differ. -->",
            "", "# corvanta-cli reference", "", f"corvanta-cli: {summary}", "",
            "The same text is the program's own `--help` (`corvanta-cli --help`,",
            "`corvanta-cli COMMAND --help`) and the manual page (`man corvanta-cli`).", "",
            "## Synopsis", "", "```"]
    page += [line.strip() for line in main_sections["用法"]]
    page += ["```", "", "## Commands", ""]
    names = []
    for line in main_sections["命令"]:
        name, text = line.split(None, 1)
        names.append(name)
        page.append(f"- [{md_code(name)}](#{name}): {text}")
    page += ["", main_notes[1], ""]
    for note in main_notes[2:-1]:
        page += [note, ""]
    common, exit_status = None, main_notes[-1]
    for name in names:
        sections, notes = parse(run(cli, name, "--help"))
        common = options(sections.get("通用选项", [])) or common
        page += [f"## {name}", "", notes[0], "", "```"]
        page += [line.strip() for line in sections.get("用法", [])]
        page += ["```", ""]
        if sections.get("选项"):
            page += ["Options:", ""] + md_options(options(sections["选项"])) + [""]
        for note in notes[1:-1]:
            page += [note, ""]
        page += ["The [common options](#common-options) apply too.", ""]
    page += ["## Common options", "", "Taken by every command.", ""]
    page += md_options(common or [])
    page += ["", "## --json events", "",
             "With `--json`, standard output carries one JSON object a line and nothing else; "
             "errors still go to standard error. Each object's `event` says which it is:", "",
             "| event | when | fields besides `event` |", "|---|---|---|"]
    for event, when, fields in JSON_EVENTS:
        page.append(f"| `{event}` | {when} | {', '.join(md_code(f) for f in fields)} |")
    page += ["", "| field | meaning |", "|---|---|"]
    for field, meaning in JSON_FIELDS.items():
        page.append(f"| `{field}` | {meaning} |")
    page += ["", "## Exit status", "", "| status | meaning |", "|---|---|"]
    for part in exit_status.split(": ", 1)[-1].split("; "):
        status, meaning = part.split(" ", 1)
        page.append(f"| {status} | {meaning} |")
    return "\n".join(page) + "\n"


def write_markdown(args):
    cli, target = args[0], Path(args[1])
    page = markdown(cli)
    if "--check" not in args:
        target.write_text(page, encoding="utf-8")
        return 0
    old = target.read_text(encoding="utf-8") if target.exists() else ""
    if old == page:
        return 0
    sys.stdout.writelines(difflib.unified_diff(old.splitlines(True), page.splitlines(True),
                                               str(target), "from corvanta-cli --help"))
    print(f"\n{target} is not what corvanta-cli's help makes; regenerate it with "
          "`cmake --build BUILD --target cli_docs`")
    return 1


def main():
    if sys.argv[1] == "--markdown":
        sys.exit(write_markdown(sys.argv[2:]))
    cli, out = sys.argv[1], Path(sys.argv[2])
    # The release date comes from the same place as the version (CHANGELOG, through CMake).
    date = sys.argv[3] if len(sys.argv) > 3 else ""
    version = run(cli, "--version").split()[-1]
    page, commands = manual(cli, version, date)
    (out / "corvanta-cli.1").write_text(page, encoding="utf-8")
    (out / "corvanta.1").write_text(window_manual(version, date), encoding="utf-8")
    (out / "corvanta-cli.bash").write_text(bash_completion(commands), encoding="utf-8")


if __name__ == "__main__":
    main()
