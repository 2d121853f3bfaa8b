#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Checks the committed manual pages against the built programs' --help:
every option's names and help, every usage line, section and footer line
(the exit statuses, the examples) must be on the page. An option added or a
help changed without "make man" fails here, naming what the page lacks.

    tests/install/check-man-pages.py BUILD_DIR GUI(0|1)
"""
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def flat(text):
    return " ".join(text.split())


def page_text(path):
    """The page as a reader sees it: fonts, escapes and requests gone, one line."""
    lines = []
    for line in open(path, encoding="utf-8").read().split("\n"):
        if line.startswith('.\\"'):
            continue
        if line.startswith("."):
            request, _, rest = line.partition(" ")
            line = rest.strip('"') if request in (".SH", ".SS", ".B", ".I", ".BR", ".IR") else ""
        lines.append(line)
    text = "\n".join(lines)
    text = re.sub(r"\\f[BIRP]", "", text).replace("\\&", "").replace("\\-", "-").replace("\\e", "\\")
    return flat(text)


def wanted_texts(help_text):
    """What the page must show of --help: (text, what it is) pairs."""
    wanted, section = [], None
    for line in help_text.split("\n"):
        if not line.strip():
            continue
        heading = re.match(r"^(\S[^:]*):\s*$", line)
        usage = re.match(r"^(?:Usage|  or):\s*\S+\s*(.*)$", line)  # without the program's path
        entry = re.match(r"^  (\S.*?)(?:\s{2,}(\S.*))?$", line)
        if heading:
            section = heading.group(1)
            wanted.append((section.upper(), "the section " + section))
        elif usage:
            wanted.append((usage.group(1), "the usage line"))
        elif entry and (line.startswith("  -") or section in ("Positionals", "Arguments")):
            # "-o,--output DIR", "-h, --help", "--date,--no-date{false}", "INPUT ..."
            names = entry.group(1).replace(", ", ",").split(" ")[0].replace("{false}", "")
            for name in names.split(","):
                wanted.append((name, "the option " + name))
            if entry.group(2):
                wanted.append((entry.group(2), "the help of " + names))
        else:
            wanted.append((line.strip(), "the line"))
    return wanted


def check(program, page):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", LC_ALL="C.UTF-8")
    help_text = subprocess.run([program, "--help"], env=env, check=True, capture_output=True,
                               text=True).stdout
    shown = page_text(page)
    shown_upper = shown.upper()
    missing = []
    for text, what in wanted_texts(help_text):
        if what.startswith("the section"):
            found = flat(text) in shown_upper
        elif what.startswith("the option"):
            # Whole names: --date must not pass for --date-format.
            found = re.search(r"(?<![\w-])" + re.escape(text) + r"(?![\w-])", shown) is not None
        else:
            found = flat(text) in shown
        if not found:
            missing.append(what + ": " + text)
    return missing


def main(argv):
    build, gui = argv[1], argv[2] == "1" if len(argv) > 2 else True
    programs = [("qav-cli", os.path.join(build, "src", "qav-cli"))]
    if gui:
        programs.append(("qav", os.path.join(build, "src", "app", "qav")))
    failed = False
    for name, program in programs:
        page = os.path.join(HERE, "packaging", name + ".1")
        missing = check(program, page)
        for line in missing:
            print("packaging/%s.1 lacks %s" % (name, line), file=sys.stderr)
        failed = failed or bool(missing)
    if failed:
        print('The manual pages are out of date with --help: run "make man" and commit packaging/*.1.',
              file=sys.stderr)
        return 1
    print("manual pages match --help")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
