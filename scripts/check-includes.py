#!/usr/bin/env python3
"""Checks that every module under src/ includes only what the layers allow.

Usage: check-includes.py SRC_DIR
Prints each forbidden include as FILE:LINE: module -> header, and exits 1
when there is one, 0 when there is none.

The layers, from the top: app over gui and cli; gui and cli over history,
store, run and files (never each other); history over store and run (and
what is below them), never a front end; store over the run's member record and
text; run over web, regex, html and text; files, web, regex and html over
text; text over platform. A module may include its own headers and those
of every module below it.
"""
import pathlib
import re
import sys

# What each module may include besides its own headers.
BELOW = {
    "platform": set(),
    "text": {"platform"},
    "html": {"text", "platform"},
    "regex": {"text", "platform"},
    "web": {"text", "platform"},
    "files": {"text", "platform"},
    "run": {"web", "regex", "html", "text", "platform"},
    "store": {"text", "platform"},
    "history": {"store", "run", "files", "web", "regex", "html", "text", "platform"},
    "gui": {"history", "store", "run", "files", "web", "regex", "html", "text", "platform"},
    "cli": {"history", "store", "run", "files", "web", "regex", "html", "text", "platform"},
    "app": {"gui", "cli", "history", "store", "run", "files", "web", "regex", "html", "text", "platform"},
}
# Single headers a module may include from a module not below it.
SINGLE_HEADERS = {
    "store": {"run/member_record.h"},
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/([^"]+)"')


def forbidden_includes(src):
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp", ".in"):
            continue
        module = path.relative_to(src).parts[0]
        allowed = BELOW.get(module)
        if allowed is None:
            yield f"{path}:0: {module} is not a known module"
            continue
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            target, header = match.group(1), f"{match.group(1)}/{match.group(2)}"
            if target == module or target in allowed:
                continue
            if header in SINGLE_HEADERS.get(module, set()):
                continue
            yield f"{path}:{number}: {module} -> {header}"


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    problems = list(forbidden_includes(pathlib.Path(sys.argv[1])))
    for problem in problems:
        print(problem)
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
