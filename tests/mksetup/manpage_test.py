#!/usr/bin/env python3
"""manpage_test.py MKSETUP MANPAGE

The manual page and `mksetup --help` cannot drift apart: the same commands with the
same synopses, the same global options, the same version; and the page renders
without a warning where groff is at hand.
"""
import re
import shutil
import subprocess
import sys


def plain(roff):
    """The text of one line of roff source, without its font changes."""
    text = re.sub(r"\\f[BIRP]", "", roff)
    return " ".join(text.replace("\\-", "-").split())


def help_text(mksetup):
    """The commands' synopses by name and the global options of `mksetup --help`."""
    out = subprocess.run([mksetup, "--help"], check=True, capture_output=True, text=True).stdout
    synopses, options, section = {}, set(), None
    for line in out.splitlines():
        if line in ("commands:", "options:"):
            section = line
        elif section == "commands:" and re.match(r"  \S", line):
            synopses[line.split()[0]] = " ".join(line.split())
        elif section == "options:" and re.match(r"  -", line):
            options.add(line.split()[0])
    return synopses, options


def page_text(page):
    """The synopses of the COMMANDS section by name, the options of OPTIONS, the version."""
    lines = open(page, encoding="utf-8").read().splitlines()
    synopses, options, section, version = {}, set(), None, None
    for i, line in enumerate(lines):
        if line.startswith(".TH "):
            version = re.search(r'"setupkit ([^"]+)"', line).group(1)
        if line.startswith(".SH "):
            section = line[4:].strip('"')
        elif line == ".RS":
            section = section + " (nested)"
        elif line == ".RE":
            section = section.replace(" (nested)", "")
        elif line == ".TP" and i + 1 < len(lines):
            tag = lines[i + 1]
            if section == "COMMANDS":
                text = plain(tag)
                synopses[text.split()[0]] = text
            elif section == "OPTIONS":
                tag = re.sub(r"^\.B ", "", tag)
                options.update(o.strip(",") for o in plain(tag).split() if o.startswith("-"))
    return synopses, options, version


def main(mksetup, page):
    failures = []
    help_synopses, help_options = help_text(mksetup)
    page_synopses, page_options, page_version = page_text(page)
    if not help_synopses:
        failures.append("no commands found in --help")
    for name in sorted(set(help_synopses) | set(page_synopses)):
        ours, theirs = help_synopses.get(name), page_synopses.get(name)
        if ours != theirs:
            failures.append(f"command {name}: --help says {ours!r}, the manual page {theirs!r}")
    # The page may name the short forms (-h) that --help leaves out, not the reverse.
    for option in sorted(help_options - page_options):
        failures.append(f"option {option} of --help is missing from the manual page's OPTIONS")
    version = subprocess.run([mksetup, "--version"], check=True, capture_output=True, text=True).stdout.split()[-1]
    if version != page_version:
        failures.append(f"mksetup --version says {version}, the manual page {page_version}")
    if shutil.which("groff"):
        warnings = subprocess.run(["groff", "-man", "-Tutf8", "-ww", "-z", page], capture_output=True, text=True).stderr
        if warnings.strip():
            failures.append("groff: " + warnings.strip())
    for failure in failures:
        print("manpage_test: " + failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:3]))
