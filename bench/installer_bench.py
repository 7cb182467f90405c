#!/usr/bin/env python3
"""The host half of bench/installer-vs-nsis.

  installer_bench.py product OUT --app APP.exe --elf ELF [--kind zlib|lzma --pe-dir DIR]
      makes the product's six files in OUT/product (the same bytes on every run),
      our manifest OUT/bench.ini and the NSIS script OUT/bench.nsi; prints the size
      of the installed files in bytes. --kind lzma: real Windows program files (three
      of Wine's PE DLLs from DIR) and two texts, our Compression=lzma against NSIS
      SetCompressor /SOLID lzma.
  installer_bench.py builds OUT --mksetup PATH --stub PATH --rounds N
      builds the product both ways N times, interleaved (mksetup, then makensis);
      prints one result line per build and leaves OUT/Bench-Setup.exe and
      OUT/BenchN-Setup.exe.
  installer_bench.py report RESULTS.tsv
      prints the medians (min-max) and ratios of the result lines as a table.
"""
import argparse
import itertools
import os
import random
import shutil
import statistics
import subprocess
import sys
import time

# The product, as both installers lay it out: name in the installation folder, source
# in OUT/product, size. From the fifth entry of our list (uninstaller first) the files
# go to the Samples sub-folder; the NSIS script does the same.
FILES = [
    ("Bench.exe", "app.exe", None),          # the sample's program
    ("Bench.hlp", "help.txt", 1_200_000),    # help text
    ("readme.txt", "readme.txt", 3_000),
    ("manual.txt", "manual.txt", 2_800_000),  # Samples\
    ("engine.bin", "engine.bin", 2_500_000),  # Samples\: machine code (an ELF file's head)
    ("random.dat", "random.dat", 2_200_000),  # Samples\: incompressible
]
# The LZMA product: the sample's program, three large system DLLs (Wine's own PE
# builds), two texts; sizes are the DLLs' own.
LZMA_FILES = [
    ("Bench.exe", "app.exe", None),
    ("Bench.hlp", "help.txt", 1_200_000),
    ("comctl32.dll", "comctl32.dll", None),
    ("manual.txt", "manual.txt", 2_800_000),   # Samples\
    ("kernelbase.dll", "kernelbase.dll", None),  # Samples\
    ("msvcrt.dll", "msvcrt.dll", None),          # Samples\
]
OURS = ("Bench", "BenchCo")     # product name, folder under Program Files and Start Menu
NSIS = ("BenchN", "BenchN")

SYLLABLES = ("ka ro mi sen tor al ve nu dris pa lo qui ber tha em os gar lin fe du "
             "ni sta wel ob rak ti zu mor ep han").split()


def vocabulary(rng, count):
    words = set()
    while len(words) < count:
        words.add("".join(rng.choice(SYLLABLES) for _ in range(rng.choice((1, 1, 2, 2, 2, 3, 4)))))
    words = sorted(words)
    rng.shuffle(words)
    return words


def prose(rng, size, heading=None):
    """Text of about `size` bytes: made-up words with word frequencies that fall off
    like a natural language's, sentences, 72-column lines, paragraphs; CRLF lines."""
    words = vocabulary(rng, 3000)
    weights = list(itertools.accumulate(1.0 / (i + 1) for i in range(len(words))))
    out, length, topic = [], 0, 0
    while length < size:
        if heading and rng.random() < 0.08:
            topic += 1
            block = "%s %d\r\n%s\r\n" % (heading, topic, "=" * 40)
        else:
            sentences = []
            for _ in range(rng.randint(2, 7)):
                w = rng.choices(words, cum_weights=weights, k=rng.randint(4, 18))
                w[0] = w[0].capitalize()
                if len(w) > 6 and rng.random() < 0.4:
                    w[rng.randint(2, len(w) - 3)] += ","
                sentences.append(" ".join(w) + rng.choice(".....?!"))
            lines, line = [], ""
            for word in " ".join(sentences).split():
                if line and len(line) + 1 + len(word) > 72:
                    lines.append(line)
                    line = word
                else:
                    line = word if not line else line + " " + word
            lines.append(line)
            block = "\r\n".join(lines) + "\r\n\r\n"
        out.append(block)
        length += len(block)
    return "".join(out).encode("ascii")[:size]


def make_product(out, app, elf, kind="zlib", pe_dir=None):
    global FILES
    folder = os.path.join(out, "product")
    os.makedirs(folder, exist_ok=True)
    if kind == "lzma":
        FILES = LZMA_FILES
        data = {"app.exe": open(app, "rb").read(),
                "help.txt": prose(random.Random(1), 1_200_000, heading="Topic"),
                "manual.txt": prose(random.Random(3), 2_800_000, heading="Chapter")}
        for dll in ("comctl32.dll", "kernelbase.dll", "msvcrt.dll"):
            data[dll] = open(os.path.join(pe_dir, dll), "rb").read()
    else:
        data = product_data(app, elf)
    write_product(out, folder, data, kind)


def product_data(app, elf):
    return {
        "app.exe": open(app, "rb").read(),
        "help.txt": prose(random.Random(1), 1_200_000, heading="Topic"),
        "readme.txt": prose(random.Random(2), 3_000),
        "manual.txt": prose(random.Random(3), 2_800_000, heading="Chapter"),
        "engine.bin": open(elf, "rb").read(2_500_000),
        "random.dat": random.Random(4).randbytes(2_200_000),
    }


def write_product(out, folder, data, kind):
    for _, source, size in FILES:
        if size is not None and len(data[source]) != size:
            sys.exit("installer_bench: %s is %d bytes, not %d" % (source, len(data[source]), size))
        with open(os.path.join(folder, source), "wb") as f:
            f.write(data[source])

    name, installed_folder = OURS
    ini = ["; The installer benchmark's product (bench/installer-vs-nsis).",
           "[Product]", "Name=" + name, "Version=1.0", "Title1=%s Setup" % name,
           "Title2=Version 1.0", "InstallFolder=" + installed_folder,
           "CloseWindowClass=SampleMainWindow", "SamplesText=example files",
           "StartupArgs=|", "UninstallLinkFormat=Uninstall %s",
           "ProgressCaption=Installing %s", "ProgressTotal=auto"]
    if kind == "lzma":
        ini.append("Compression=lzma")
    ini += ["",
           "[Files]", "uninst.exe=@uninstaller"]
    ini += ["%s=product/%s" % (n, s) for n, s, _ in FILES]
    with open(os.path.join(out, "bench.ini"), "w") as f:
        f.write("\n".join(ini) + "\n")

    name, installed_folder = NSIS
    put = ['  SetOutPath "$INSTDIR"']
    delete = []
    for i, (n, s, _) in enumerate(FILES):
        if i == 3:
            put.append('  SetOutPath "$INSTDIR\\Samples"')
        where = "$INSTDIR\\Samples" if i >= 3 else "$INSTDIR"
        put.append('  File "/oname=%s" "product\\%s"' % (n, s))
        delete.append('  Delete "%s\\%s"' % (where, n))
    key = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + name
    group = "$SMPROGRAMS\\" + installed_folder
    nsi = """; The installer benchmark's product (bench/installer-vs-nsis), the NSIS way:
; {compressor}, Modern UI pages, Start Menu shortcuts and the uninstall entry.
!include "MUI2.nsh"
Name "{name}"
OutFile "{name}-Setup.exe"
SetCompressor {compressor}
InstallDir "$PROGRAMFILES\\{folder}"
RequestExecutionLevel admin

!define MUI_FINISHPAGE_RUN "$INSTDIR\\Bench.exe"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_WELCOME
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_UNPAGE_FINISH
!insertmacro MUI_LANGUAGE "English"

Section
{put}
  WriteUninstaller "$INSTDIR\\uninst.exe"
  CreateDirectory "{group}"
  CreateShortcut "{group}\\{name}.lnk" "$INSTDIR\\Bench.exe"
  CreateShortcut "{group}\\{name} Help.lnk" "$INSTDIR\\Bench.hlp"
  CreateShortcut "{group}\\Uninstall {name}.lnk" "$INSTDIR\\uninst.exe"
  WriteRegStr HKLM "{key}" "DisplayName" "{name} 1.0"
  WriteRegStr HKLM "{key}" "UninstallString" '"$INSTDIR\\uninst.exe"'
SectionEnd

Section "Uninstall"
{delete}
  Delete "$INSTDIR\\uninst.exe"
  RMDir "$INSTDIR\\Samples"
  RMDir "$INSTDIR"
  Delete "{group}\\{name}.lnk"
  Delete "{group}\\{name} Help.lnk"
  Delete "{group}\\Uninstall {name}.lnk"
  RMDir "{group}"
  DeleteRegKey HKLM "{key}"
SectionEnd
""".format(compressor="/SOLID lzma" if kind == "lzma" else "zlib", name=name, folder=installed_folder, put="\n".join(put), delete="\n".join(delete),
           key=key, group=group)
    with open(os.path.join(out, "bench.nsi"), "w") as f:
        f.write(nsi)
    print(sum(len(data[s]) for _, s, _ in FILES))


def run_builds(out, mksetup, stub, rounds):
    ours = [mksetup, "build", "bench.ini", "--stub", os.path.abspath(stub), "-q",
            "-o", "Bench-Setup.exe"]
    nsis = ["makensis", "-V1", "bench.nsi"]
    for round in range(rounds):
        for case, command in (("ours", ours), ("nsis", nsis)):
            start = time.perf_counter()
            done = subprocess.run(command, cwd=out, stdout=subprocess.DEVNULL)
            ms = (time.perf_counter() - start) * 1000
            if done.returncode != 0:
                sys.exit("installer_bench: %s failed" % " ".join(command))
            print("result\t%s\t%d\tbuild\t%.1f" % (case, round + 1, ms), flush=True)
    for case, name in (("ours", "Bench-Setup.exe"), ("nsis", "BenchN-Setup.exe")):
        print("result\t%s\t1\tsize\t%d" % (case, os.path.getsize(os.path.join(out, name))), flush=True)


ROWS = [
    ("click", "click on Finish/Install → finish dialog"),
    ("install", "whole install process (start → exit)"),
    ("welcome", "start → welcome"),
    ("uninstall", "uninstall start → folder gone"),
    ("unend", "uninstall start → its last process ended"),
    ("build", "build on Linux (mksetup Release vs makensis)"),
]
COLUMNS = [("ours", "ours"), ("nsis", "NSIS GUI zlib"), ("nsis-silent", "NSIS silent zlib")]


def report(path, peer="zlib"):
    figures, errors = {}, []  # (case, figure) -> {round: milliseconds}
    for line in open(path, encoding="utf-8", errors="replace"):
        parts = line.rstrip("\r\n").split("\t")
        if parts[0] == "error":
            errors.append(line.strip())
        if parts[0] != "result" or len(parts) != 5 or parts[2] == "0":
            continue
        figures.setdefault((parts[1], parts[3]), {})[int(parts[2])] = float(parts[4])
    if errors:
        print("\n".join(errors))
    rounds = max((len(v) for (c, f), v in figures.items() if f != "build"), default=0)
    builds = len(figures.get(("ours", "build"), {}))

    def cell(case, figure):
        v = list(figures.get((case, figure), {}).values())
        if not v:
            return "—"
        unit, scale, fmt = ("s", 1000.0, "%.2f") if figure == "build" else ("ms", 1.0, "%.0f")
        return (fmt + " %s (" + fmt + "–" + fmt + ")") % (
            statistics.median(v) / scale, unit, min(v) / scale, max(v) / scale)

    def ratio(figure, peer):
        # The ratio of the medians, and in brackets the median of the ratios of the
        # rounds, each taken under the same load.
        a, b = figures.get(("ours", figure)), figures.get((peer, figure))
        if not a or not b:
            return "—"
        paired = [a[r] / b[r] for r in a if r in b and b[r] > 0]
        return "%.2f× (%.2f×)" % (statistics.median(a.values()) / statistics.median(b.values()),
                                  statistics.median(paired))

    print("%d rounds under Wine after warm-up, %d builds each; median (min–max); "
          "ratios: of the medians (median of the rounds' ratios)" % (rounds, builds))
    print()
    columns = [(c, t.replace("zlib", peer)) for c, t in COLUMNS]
    sizes = [(c, figures.get((c, "size"), {})) for c, _ in columns]
    if any(v for _, v in sizes):
        print("installer sizes: " + ", ".join("%s %d bytes" % (c, max(v.values())) for c, v in sizes if v))
        ours, nsis = dict(sizes).get("ours"), dict(sizes).get("nsis")
        if ours and nsis:
            print("ours ÷ NSIS: %.3f×" % (max(ours.values()) / max(nsis.values())))
        print()
    print("| | " + " | ".join(t for _, t in columns) + " | ours ÷ NSIS GUI | ours ÷ NSIS silent |")
    print("|---|" + "---:|" * (len(COLUMNS) + 2))
    for figure, title in ROWS:
        cells = [cell(c, figure) for c, _ in columns]
        print("| %s | %s | %s | %s |" % (title, " | ".join(cells), ratio(figure, "nsis"),
                                         ratio(figure, "nsis-silent")))
    return 1 if errors else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    p = sub.add_parser("product")
    p.add_argument("out")
    p.add_argument("--app", required=True)
    p.add_argument("--elf", required=True)
    p.add_argument("--kind", choices=("zlib", "lzma"), default="zlib")
    p.add_argument("--pe-dir", default="/usr/lib/i386-linux-gnu/wine/i386-windows")
    b = sub.add_parser("builds")
    b.add_argument("out")
    b.add_argument("--mksetup", required=True)
    b.add_argument("--stub", required=True)
    b.add_argument("--rounds", type=int, default=5)
    r = sub.add_parser("report")
    r.add_argument("results")
    r.add_argument("--peer", default="zlib", help="what NSIS compressed with, for the column titles")
    a = parser.parse_args()
    if a.command == "product":
        make_product(a.out, a.app, a.elf, a.kind, a.pe_dir)
    elif a.command == "builds":
        if shutil.which("makensis") is None:
            sys.exit("installer_bench: makensis is not installed (apt-get install nsis)")
        run_builds(a.out, os.path.abspath(a.mksetup), a.stub, a.rounds)
    else:
        return report(a.results, a.peer)
    return 0


if __name__ == "__main__":
    sys.exit(main())
