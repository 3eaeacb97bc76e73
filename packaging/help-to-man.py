#!/usr/bin/env python3
"""Writes the manual page of a program from its own --help, so that the two
never differ: help-to-man.py PROGRAM OUT.1.gz

The help is read as QCommandLineParser writes it: usage lines, description
lines (a line "Exit codes: ..." becomes the EXIT STATUS section), then
"Options:" and one entry per option, its names and value, two spaces or
more, and its description, continued on lines indented further.
"""

import gzip
import os
import re
import subprocess
import sys

OPTION_LINE = re.compile(r"^  (-\S.*?)(?:\s{2,}(\S.*))?$")
EXIT_CODES = "Exit codes:"


def roff_text(text):
    """`text` safe as roff running text: backslashes and dashes escaped."""
    return text.replace("\\", "\\e").replace("-", "\\-")


def roff_line(text):
    """`text` as a roff text line: not taken for a request."""
    text = roff_text(text)
    return "\\&" + text if text.startswith((".", "'")) else text


def option_names(names):
    """"-?, -h, --help" or "--forum <NAME>" in bold, the value in italics."""
    out = []
    for part in re.split(r"(<[^>]*>)", names):
        if part.startswith("<") and part.endswith(">"):
            out.append("\\fI" + roff_text(part[1:-1]) + "\\fR")
        elif part:
            out.append("\\fB" + roff_text(part) + "\\fR")
    return "".join(out)


def parse_help(help_text):
    """(usage lines, description lines, [(names, description)])."""
    lines = help_text.rstrip("\n").split("\n")
    usage, description, options = [], [], []
    section = "usage"
    for line in lines:
        if section == "usage" and line.startswith(("Usage: ", "       ")):
            usage.append(line.strip().removeprefix("Usage: "))
            continue
        if line == "Options:":
            section = "options"
            continue
        if section != "options":
            section = "description"
            if line.strip():
                description.append(line.strip())
            continue
        match = OPTION_LINE.match(line)
        if match:
            options.append([match.group(1), match.group(2) or ""])
        elif line.strip() and options:
            options[-1][1] = (options[-1][1] + " " + line.strip()).strip()
    if not usage or not options:
        sys.exit("help-to-man: the help has no usage line or no options")
    return usage, description, options


def manual_page(help_text, version):
    usage, description, options = parse_help(help_text)
    name = usage[0].split()[0]
    summary = description[0].rstrip(".")
    exit_codes = [d for d in description if d.startswith(EXIT_CODES)]
    description = [d for d in description if not d.startswith(EXIT_CODES)]
    out = [
        '.TH %s 1 "" "%s" "User Commands"' % (name.upper(), roff_text(version)),
        ".SH NAME",
        "%s \\- %s" % (roff_text(name), roff_text(summary[:1].lower() + summary[1:])),
        ".SH SYNOPSIS",
        ".nf",
    ]
    out += [option_names(u) for u in usage]
    out += [".fi", ".SH DESCRIPTION"]
    for paragraph in description:
        out += [".PP", roff_line(paragraph)]
    out.append(".SH OPTIONS")
    for names, text in options:
        out += [".TP", option_names(names), roff_line(text)]
    if exit_codes:
        out += [".SH EXIT STATUS", roff_line(exit_codes[0][len(EXIT_CODES):].strip())]
    return "\n".join(out) + "\n"


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: help-to-man.py PROGRAM OUT.1.gz")
    program, target = sys.argv[1], sys.argv[2]
    # In a UTF-8 locale, without a display. In a sanitizer build the program
    # is only asked for its help here: a leak check at its exit is no test.
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env["LC_ALL"] = "C.UTF-8"
    env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "detect_leaks=0"]))
    help_text = subprocess.run([program, "--help"], env=env, check=True,
                               capture_output=True, text=True).stdout
    version = subprocess.run([program, "--version"], env=env, check=True,
                             capture_output=True, text=True).stdout.strip()
    page = manual_page(help_text, version).encode("utf-8")
    # No name and no time in the header: the same help makes the same bytes.
    with open(target, "wb") as raw:
        with gzip.GzipFile(filename="", mode="wb", fileobj=raw, mtime=0, compresslevel=9) as f:
            f.write(page)


if __name__ == "__main__":
    main()
