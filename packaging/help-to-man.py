#!/usr/bin/env python3
"""Writes the manual page of a program from its own --help, so that the two
never differ: help-to-man.py PROGRAM SECTIONS.txt OUT.1.gz

The help is read as QCommandLineParser writes it: usage lines, description
lines (a line "Exit codes: ..." becomes the EXIT STATUS section, indented
lines are kept as they are), then "Options:" and one entry per option, its
names and value, two spaces or more, and its description, continued on
lines indented further.

Every subcommand the help names in an indented line "PROGRAM SUB ..." is
asked for its own help (PROGRAM SUB --help) and gets a part of COMMANDS, so
a new subcommand is in the page as soon as the program's help names it.
SECTIONS.txt adds what a help has no room for (see its head for the form).
"""

import gzip
import os
import re
import subprocess
import sys

OPTION_LINE = re.compile(r"^  (-\S.*?)(?:\s{2,}(\S.*))?$")
EXIT_CODES = "Exit codes:"
# An address (postgresql://USER@HOST/DBNAME) is one word the page never breaks.
ADDRESS = re.compile(r"\b[a-z][a-z0-9+.-]*://\S+")
# QCommandLineParser writes option descriptions up to this column, and cuts
# a word longer than the room there is.
HELP_WIDTH = 79


def roff_text(text):
    """`text` safe as roff running text: backslashes and dashes escaped, an
    address kept from hyphenation (groff breaks lines only at spaces then)."""
    out, start = [], 0
    for match in ADDRESS.finditer(text):
        out.append(escape(text[start:match.start()]))
        out.append("\\%" + escape(match.group(0)))
        start = match.end()
    out.append(escape(text[start:]))
    return "".join(out)


def escape(text):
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


def synopsis(line):
    """A usage line as a hanging paragraph: the program, its subcommand and
    options in bold, values in italics, a bracketed part never broken."""
    words = line.split()
    out, depth = "", 0
    for i, word in enumerate(words[1:], 1):
        if i > 1:
            out += "\\ " if depth > 0 else " "
        if i == 1 and re.fullmatch(r"[a-z][\w-]*", word):  # a subcommand
            out += "\\fB" + roff_text(word) + "\\fR"
        else:
            out += styled_word(word)
        depth += word.count("[") - word.count("]")
    return [".SY " + roff_text(words[0]), out, ".YS"]


def styled_word(word):
    """"[--format" or "<N|all>": an option in bold, a value in italics."""
    out = ""
    for part in re.split(r"(<[^>]*>|(?<![\w-])--?[\w?][\w-]*)", word):
        if part.startswith("<") and part.endswith(">"):
            out += "\\fI" + roff_text(part[1:-1]) + "\\fR"
        elif part.startswith("-"):
            out += "\\fB" + roff_text(part) + "\\fR"
        else:
            out += roff_text(part)
    return out


def joined(text, previous, line):
    """An option's description `text` continued by the help's `line`; a word
    the help cut at its right edge (the `previous` line, which is that word
    alone) is joined again without a space."""
    chunk = re.split(r"\s{2,}", previous.strip())[-1]
    cut = len(previous.rstrip()) >= HELP_WIDTH and not re.search(r"\s", chunk)
    return text + line.strip() if cut else (text + " " + line.strip()).strip()


def parse_help(help_text):
    """(usage lines, description lines, [(names, description)]); description
    lines keep their indentation."""
    lines = help_text.rstrip("\n").split("\n")
    usage, description, options = [], [], []
    section = "usage"
    previous = ""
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
                description.append(line.rstrip())
            continue
        match = OPTION_LINE.match(line)
        if match:
            options.append([match.group(1), match.group(2) or ""])
            previous = line
        elif line.strip() and options:
            options[-1][1] = joined(options[-1][1], previous, line)
            previous = line
    if not usage or not options:
        sys.exit("help-to-man: the help has no usage line or no options")
    return usage, description, options


def description_blocks(lines, program):
    """Paragraphs of running text; indented usage lines of `program` (each
    with the lines that continue it); other runs of indented lines, kept as
    they are."""
    out = []
    for line in lines:
        if line.startswith(" ") and line.split()[0] == program:
            out.append(("synopsis", [line.strip()]))
        elif line.startswith("   ") and out and out[-1][0] == "synopsis":
            out[-1][1][0] += " " + line.strip()
        elif line.startswith(" "):
            if not out or out[-1][0] != "verbatim":
                out.append(("verbatim", []))
            out[-1][1].append(line)
        else:
            out.append(("text", [line.strip()]))
    return out


def roff_blocks(blocks):
    out = []
    for kind, lines in blocks:
        if kind == "verbatim":
            indent = min(len(l) - len(l.lstrip()) for l in lines)
            out += [".PP", ".RS 4", ".nf"] + [roff_line(l[indent:]) for l in lines] + [".fi", ".RE"]
        elif kind == "synopsis":
            out += synopsis(lines[0])
        elif kind == "item":
            out += [".TP", "\\fB" + roff_text(lines[0]) + "\\fR", roff_line(" ".join(lines[1:]))]
        else:
            out += [".PP", roff_line(" ".join(lines))]
    return out


def subcommand_names(program, description):
    """The subcommands an indented line of the help names, in its order."""
    names = []
    for line in description:
        words = line.split()
        if line.startswith(" ") and len(words) > 1 and words[0] == program:
            if re.fullmatch(r"[a-z][a-z-]*", words[1]) and words[1] not in names:
                names.append(words[1])
    return names


def subcommand_synopsis(program, name, description):
    """The usage lines of `program name` its help's description gives, each
    continued line joined to its start."""
    lines = []
    for line in description:
        if not line.startswith(" "):
            continue
        words = line.split()
        if words[:2] == [program, name]:
            lines.append(line.strip())
        elif lines and line.startswith("   ") and words[0].startswith("["):
            lines[-1] += " " + line.strip()
    return lines or ["%s %s [options]" % (program, name)]


def exit_status(text):
    """"0 every page fetched, 1 some ..." as one tagged paragraph a code."""
    items = re.split(r",\s+(?=\d+ )", text.strip().rstrip("."))
    return [("item", [item.split(" ", 1)[0], item.split(" ", 1)[1] + "."]) for item in items]


def read_sections(text):
    """SECTIONS.txt as {title: blocks}: a line "[TITLE]" starts a section,
    "#" a comment; a blank line ends a paragraph, "* TERM: text" starts a
    tagged one, and lines indented by two spaces are kept as they are."""
    sections, blocks = {}, None
    for line in text.split("\n"):
        line = line.rstrip()
        if line.startswith("#"):
            continue
        title = re.fullmatch(r"\[([A-Z ]+)\]", line)
        if title:
            blocks = sections.setdefault(title.group(1), [])
        elif blocks is None or not line:
            if blocks and blocks[-1][0] != "end":
                blocks.append(("end", []))
        elif line.startswith("  "):
            if blocks[-1:] and blocks[-1][0] == "verbatim":
                blocks[-1][1].append(line)
            else:
                blocks.append(("verbatim", [line]))
        elif line.startswith("* "):
            term, _, rest = line[2:].partition(": ")
            blocks.append(("item", [term, rest]))
        elif blocks and blocks[-1][0] in ("text", "item"):
            blocks[-1][1].append(line)
        else:
            blocks.append(("text", [line]))
    return {t: [b for b in bs if b[0] != "end"] for t, bs in sections.items()}


def commands_section(program, subcommands):
    """COMMANDS: a part a subcommand, its description and its options."""
    out = [".SH COMMANDS"] if subcommands else []
    for sub, (_, description, options) in subcommands:
        out.append('.SS "%s %s"' % (roff_text(program), roff_text(sub)))
        text = [line for line in description if not line.startswith(" ")]
        out += roff_blocks(description_blocks(text, program)) + options_list(options)
    return out


def options_list(options):
    out = []
    for names, text in options:
        out += [".TP", option_names(names), roff_line(text)]
    return out


def closing_sections(exit_codes, sections):
    """The sections after the commands: the added ones, EXIT STATUS (the
    help's codes, then what SECTIONS.txt adds), EXAMPLES and SEE ALSO."""
    last = ("EXIT STATUS", "EXAMPLES", "SEE ALSO")
    out = []
    for title in [t for t in sections if t not in last]:
        out += [".SH " + title] + roff_blocks(sections[title])
    codes = exit_status(exit_codes[0][len(EXIT_CODES):]) if exit_codes else []
    for title in last:
        blocks = (codes if title == "EXIT STATUS" else []) + sections.get(title, [])
        if blocks:
            out += [".SH " + title] + roff_blocks(blocks)
    return out


def manual_page(help_text, subcommand_helps, sections, version):
    """The page in roff; `subcommand_helps` is [(name, its --help)]."""
    usage, description, options = parse_help(help_text)
    name = usage[0].split()[0]
    summary = description[0].strip().rstrip(".")
    exit_codes = [d for d in description if d.startswith(EXIT_CODES)]
    description = [d for d in description if not d.startswith(EXIT_CODES)]
    subcommands = [(sub, parse_help(text)) for sub, text in subcommand_helps]
    out = [
        '.TH %s 1 "" "%s" "User Commands"' % (name.upper(), roff_text(version)),
        # No hyphenation (HY: also after a synopsis): options and addresses
        # are typed as they read.
        ".nr HY 0",
        ".nh",
        ".ad l",  # and no spaces stretched to fill a line
        ".SH NAME",
        "%s \\- %s" % (roff_text(name), roff_text(summary[:1].lower() + summary[1:])),
        ".SH SYNOPSIS",
    ]
    for line in usage:
        out += synopsis(line)
    for sub, (_, sub_description, _) in subcommands:
        for line in subcommand_synopsis(name, sub, sub_description):
            out += synopsis(line)
    out += [".SH DESCRIPTION"] + roff_blocks(description_blocks(description, name))
    out += [".SH OPTIONS"] + options_list(options)
    out += commands_section(name, subcommands) + closing_sections(exit_codes, sections)
    return "\n".join(out) + "\n"


def run(program, arguments, env):
    """What `program arguments` writes on standard output; exits with a
    sentence when it fails."""
    result = subprocess.run([program] + arguments, env=env, capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit("help-to-man: %s %s exited with %d: %s"
                 % (program, " ".join(arguments), result.returncode, result.stderr.strip()))
    return result.stdout


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: help-to-man.py PROGRAM SECTIONS.txt OUT.1.gz")
    program, sections_file, target = sys.argv[1:]
    # In a UTF-8 locale, without a display. In a sanitizer build the program
    # is only asked for its help here: a leak check at its exit is no test.
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env["LC_ALL"] = "C.UTF-8"
    env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "detect_leaks=0"]))
    help_text = run(program, ["--help"], env)
    usage, description, _ = parse_help(help_text)
    subcommands = [(sub, run(program, [sub, "--help"], env))
                   for sub in subcommand_names(usage[0].split()[0], description)]
    version = run(program, ["--version"], env).strip()
    with open(sections_file, encoding="utf-8") as f:
        sections = read_sections(f.read())
    page = manual_page(help_text, subcommands, sections, version).encode("utf-8")
    # No name and no time in the header: the same help makes the same bytes.
    with open(target, "wb") as raw:
        with gzip.GzipFile(filename="", mode="wb", fileobj=raw, mtime=0, compresslevel=9) as f:
            f.write(page)


if __name__ == "__main__":
    main()
