#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes the manual pages packaging/qav-cli.1 and packaging/qav.1 from the
programs' own --help (make man). The pages are committed, so a build needs
neither this script nor a run of the programs it builds (cross builds).

qav-cli's --help is rendered from the option declarations
(src/settings/option_declarations.cpp) and the command line's own options, so
a page made here lists every option with the help the program prints. What
--help does not say (the desktop program's description, FILES, SEE ALSO)
comes from packaging/PROGRAM.man-extra: "[SECTION]" lines, each followed by
roff text that is added to that section (or makes a new one, before SEE ALSO).

    scripts/make-man.py BUILD_DIR            rewrite both pages
"""
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PACKAGING = os.path.join(HERE, "packaging")
NAME_LINE = "burn the camcorder's recording date and time into DV files"


def run_help(program):
    # HOME is "~" so the settings path reads as a user would see it, not the
    # build machine's; Qt needs no display for --help on "offscreen".
    env = {k: v for k, v in os.environ.items() if k not in ("XDG_CONFIG_HOME", "WINDIR")}
    env.update(HOME="~", QT_QPA_PLATFORM="offscreen", LC_ALL="C.UTF-8", COLUMNS="200")
    out = subprocess.run([program, "--help"], env=env, check=True, capture_output=True, text=True).stdout
    return out.replace("\r", "")


def roff(text):
    """Plain text as roff: backslashes and hyphens escaped, no line starting with a dot."""
    text = text.replace("\\", "\\e").replace("-", "\\-")
    return re.sub(r"^([.'])", r"\\&\1", text, flags=re.M)


def option_heading(spec):
    """'--threads N:INT in [1 - 64]' -> bold names, italic argument."""
    names, _, arg = spec.replace(", ", ",").partition(" ")  # Qt writes "-h, --help"
    names = re.sub(r"\{false\}$", "", names)  # CLI11's mark of a --no- switch
    heading = ", ".join(r"\fB" + roff(n) + r"\fR" for n in names.split(","))
    arg, _, default = arg.partition("=")
    if arg:
        heading += r" \fI" + roff(arg) + r"\fR"
    if default:
        heading += " (default: " + roff(default) + ")"
    return heading


def help_blocks(text):
    """Splits --help into (heading, lines) blocks; the lines before the first heading come first."""
    blocks, heading, lines = [], None, []
    for line in text.split("\n"):
        m = re.match(r"^(\S[^:]*):\s*$", line)
        if m and not line.startswith(" "):
            blocks.append((heading, lines))
            heading, lines = m.group(1), []
        else:
            lines.append(line)
    blocks.append((heading, lines))
    return blocks


def option_entries(lines):
    """(spec, help) per option of a CLI11 or Qt option list; a help on the next line belongs to its option."""
    entries = []
    for line in lines:
        if not line.strip():
            continue
        m = re.match(r"^  (\S(?:.*?\S)?)(?:\s{2,}(\S.*))?$", line)
        if line.startswith("   ") and entries:
            spec, help_text = entries[-1]
            entries[-1] = (spec, (help_text + " " + line.strip()).strip())
        elif m:
            entries.append((m.group(1), m.group(2) or ""))
    return entries


def options_section(heading, lines):
    out = [".SS " + '"' + roff(heading) + '"'] if heading else []
    for spec, help_text in option_entries(lines):
        out += [".TP", option_heading(spec), roff(help_text)]
    return out


def paragraph_section(lines):
    """Indented footer text as running text, or as a list of entries when every
    line at the block's indent is "KEY  text" (the exit statuses)."""
    body = [l for l in lines if l.strip()]
    if not body:
        return []
    depth = lambda l: len(l) - len(l.lstrip())
    indent = min(depth(l) for l in body)
    row = r"^(\d+)\s+(\S.*)$|^(\S+)\s{2,}(\S.*)$"  # "130 interrupted", "1   some file failed"
    table = all(depth(l) > indent or re.match(row, l[indent:]) for l in body)
    out = []
    for line in body:
        text = line.strip()
        if table and depth(line) == indent:
            m = re.match(row, text)
            key, rest = (m.group(1), m.group(2)) if m.group(1) else (m.group(3), m.group(4))
            out += [".TP", r"\fB" + roff(key) + r"\fR", roff(rest)]
        else:
            out.append(roff(text))
    return out


def examples_section(lines):
    out = []
    for line in lines:
        if line.strip():
            out += [".PP", ".nf", roff(line.strip()), ".fi"]
    return out


def read_extra(path):
    sections, name = {}, None
    if not os.path.exists(path):
        return sections
    with open(path, encoding="utf-8") as f:
        for line in f.read().split("\n"):
            m = re.match(r"^\[(.+)\]$", line)
            if m:
                name = m.group(1)
                sections[name] = []
            elif name is not None:
                sections[name].append(line)
    return {k: "\n".join(v).strip("\n").split("\n") for k, v in sections.items()}


def make_page(program_path, name, extra_path, version):
    text = run_help(program_path)
    blocks = help_blocks(text)
    usage, description = [], []
    sections = {}  # title -> roff lines, in order
    footer_titles = {"Exit status": "EXIT STATUS", "Examples": "EXAMPLES"}
    for heading, lines in blocks:
        if heading is None:
            for line in lines:
                if line.startswith("Usage:") or line.startswith("  or:"):
                    usage.append(re.sub(r"^(Usage|  or):\s*\S+\s*", "", line))
                elif line.strip():
                    description.append(line.strip())
        elif heading in ("Options", "Positionals", "Arguments") or any(
                re.match(r"^  -", l) for l in lines if l.strip()):
            sections.setdefault("OPTIONS", []).extend(options_section(None if heading == "Options" else heading, lines))
        elif heading in footer_titles:
            make = examples_section if heading == "Examples" else paragraph_section
            sections[footer_titles[heading]] = make(lines)
        else:
            sections.setdefault("DESCRIPTION", []).extend([".SS " + '"' + roff(heading) + '"'] + paragraph_section(lines))
    extra = read_extra(extra_path)
    page = [
        r'.\" Made by scripts/make-man.py from "' + name + ' --help" and packaging/' + name +
        '.man-extra; run "make man" after changing either, do not edit this file.',
        ".TH " + name.upper() + ' 1 "" "QAV ' + version + '" "User Commands"',
        ".SH NAME",
        roff(name) + r" \- " + roff(NAME_LINE),
        ".SH SYNOPSIS",
    ]
    for i, line in enumerate(usage):
        if i:
            page.append(".br")
        page.append(r"\fB" + roff(name) + r"\fR " + roff(line))
    page += [".SH DESCRIPTION", roff(" ".join(description))]
    page += extra.pop("DESCRIPTION", [])
    page += sections.pop("DESCRIPTION", [])
    order = ["OPTIONS", "EXIT STATUS", "ENVIRONMENT", "FILES", "EXAMPLES", "SEE ALSO"]
    titles = order + [t for t in list(sections) + list(extra) if t not in order]
    titles = [t for t in titles if t != "SEE ALSO"] + ["SEE ALSO"]
    for title in titles:
        body = sections.get(title, []) + extra.get(title, [])
        if body:
            page += [".SH " + (('"' + title + '"') if " " in title else title)] + body
    return "\n".join(page) + "\n"


def main(argv):
    if len(argv) < 2:
        sys.exit(__doc__)
    build = argv[1]
    version = re.search(r"project\(QAV VERSION (\S+)", open(os.path.join(HERE, "CMakeLists.txt")).read()).group(1)
    programs = [("qav-cli", os.path.join(build, "src", "qav-cli")), ("qav", os.path.join(build, "src", "app", "qav"))]
    for name, path in programs:
        if not os.access(path, os.X_OK):
            sys.exit("make-man: " + path + " not found; build it first (make build)")
        page = make_page(path, name, os.path.join(PACKAGING, name + ".man-extra"), version)
        target = os.path.join(PACKAGING, name + ".1")
        old = open(target, encoding="utf-8").read() if os.path.exists(target) else ""
        if page == old:
            continue
        with open(target, "w", encoding="utf-8") as f:
            f.write(page)
        print("wrote " + target)


if __name__ == "__main__":
    main(sys.argv)
