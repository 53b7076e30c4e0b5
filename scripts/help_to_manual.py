#!/usr/bin/env python3
"""Makes corvanta-cli's manual page, the window's short one and the bash completion from the
help corvanta-cli prints, so that the three never say something the program does not.

    help_to_manual.py CORVANTA_CLI OUTPUT_FOLDER
"""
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


def main():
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
