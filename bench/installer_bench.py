#!/usr/bin/env python3
"""The host half of bench/installer-vs-nsis.

  installer_bench.py product OUT --app APP.exe --elf ELF [--kind zlib|lzma --pe-dir DIR]
                       [--no-solid]
      makes the product's six files in OUT/product (the same bytes on every run),
      our manifest OUT/bench.ini and the NSIS script OUT/bench.nsi; prints the size
      of the installed files in bytes. --kind lzma: real Windows program files (three
      of Wine's PE DLLs from DIR) and two texts, our Compression=lzma and Solid=yes
      (the program files listed together, so that they make one solid group; the
      same installed paths) against NSIS SetCompressor /SOLID lzma; --no-solid: each
      file alone, in the NSIS script's order.
  installer_bench.py product OUT --kind table [--files N --big-mb N] [--compression M]
  installer_bench.py product OUT --kind pe [--pe-dir DIR --pe-max-kb N] [--compression M]
      a product with the file table: table, the generated product of N files in
      nested folders with one file of N MB (bench/make_big_product.py); pe, every
      program file of DIR up to N KB, sorted into nested folders by kind and first
      letter. Ours installs the tree with one folder line (`\=product/files/`,
      no Compression= key: the table's default, lzma/fast; --compression M writes
      Compression=M), NSIS with `File /r`, once with zlib (OUT/bench.nsi) and once
      with SetCompressor /SOLID lzma (OUT/benchl.nsi). The tree is made again only
      when its arguments change.
  installer_bench.py builds OUT --mksetup PATH --stub PATH --rounds N
      builds the product both ways N times, interleaved (mksetup, then makensis;
      then makensis lzma where OUT/benchl.nsi exists); prints one result line per
      build, its CPU time and peak memory (/usr/bin/time, max RSS) and leaves
      OUT/Bench-Setup.exe, OUT/BenchN-Setup.exe (and OUT/BenchL-Setup.exe).
  installer_bench.py report RESULTS.tsv
      prints the medians (min-max) and ratios of the result lines as a table.
  installer_bench.py sizes OUT --mksetup PATH --stub PATH [--no-prototype]
      where the bytes of OUT/Bench-Setup.exe go (the setup program, each entry)
      against OUT/BenchN-Setup.exe, and what solid LZMA groups with our settings
      would make of the same files (liblzma through Python's lzma module).
"""
import argparse
import itertools
import json
import lzma
import multiprocessing
import os
import random
import shutil
import statistics
import struct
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


def make_product(out, app, elf, kind="zlib", pe_dir=None, solid=True):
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
    write_product(out, folder, data, kind, solid)


def product_data(app, elf):
    return {
        "app.exe": open(app, "rb").read(),
        "help.txt": prose(random.Random(1), 1_200_000, heading="Topic"),
        "readme.txt": prose(random.Random(2), 3_000),
        "manual.txt": prose(random.Random(3), 2_800_000, heading="Chapter"),
        "engine.bin": open(elf, "rb").read(2_500_000),
        "random.dat": random.Random(4).randbytes(2_200_000),
    }


# With Solid=yes, the LZMA product's files in an order that puts the program files
# next to each other (solid groups are runs of consecutive files of one kind); each
# keeps its installed path: the first three in the installation folder (a file line
# without a folder goes to Samples\ from the fifth line on), the others in Samples\.
SOLID_ORDER = ["Bench.hlp", "Bench.exe", "comctl32.dll", "kernelbase.dll", "msvcrt.dll", "manual.txt"]
assert sorted(SOLID_ORDER) == sorted(n for n, _, _ in LZMA_FILES)


def write_product(out, folder, data, kind, solid=True):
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
    lines = ["%s=product/%s" % (n, s) for n, s, _ in FILES]
    if kind == "lzma":
        ini.append("Compression=lzma")
    if kind == "lzma" and solid:
        # The main program is no longer the first line: named.
        ini += ["Solid=yes", "Program=Bench.exe"]
        where = {n: (n if i < 3 else "Samples\\" + n, s) for i, (n, s, _) in enumerate(FILES)}
        lines = ["%s=product/%s" % where[n] for n in SOLID_ORDER]
    ini += ["",
           "[Files]", "uninst.exe=@uninstaller"]
    ini += lines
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
; {compressor}, Modern UI pages, all-users Start Menu shortcuts and the uninstall entry.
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
  SetShellVarContext all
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
  SetShellVarContext all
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


# The products with the file table: NSIS's name and folder for its LZMA build.
NSIS_LZMA = ("BenchL", "BenchL")


def tree_product(out, kind, files, big_mb, pe_dir, pe_max_kb, compression=None):
    folder = os.path.join(out, "product")
    tree = os.path.join(folder, "files")
    stamp = os.path.join(folder, "made-with")
    made = "%s %d %d %s %d" % (kind, files, big_mb, pe_dir, pe_max_kb)
    if not os.path.exists(stamp) or open(stamp).read() != made:
        shutil.rmtree(folder, ignore_errors=True)
        if kind == "table":
            subprocess.run([sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                          "make_big_product.py"), folder,
                            "--files", str(files), "--big-mb", str(big_mb)], check=True)
        else:
            for name in sorted(os.listdir(pe_dir)):
                source = os.path.join(pe_dir, name)
                if not os.path.isfile(source) or os.path.getsize(source) > pe_max_kb * 1024:
                    continue
                base, _, ext = name.rpartition(".")
                # Nested as a program's files are: programs, libraries by first letter,
                # drivers by kind, the 16-bit parts apart.
                if ext.endswith("16"):
                    where = os.path.join("win16", ext[:-2])
                elif ext in ("exe", "com"):
                    where = "bin"
                elif ext == "dll":
                    where = os.path.join("lib", base[0].lower())
                else:
                    where = os.path.join("drivers", ext)
                os.makedirs(os.path.join(tree, where), exist_ok=True)
                shutil.copyfile(source, os.path.join(tree, where, name))
        with open(stamp, "w") as f:
            f.write(made)
    payload = 0
    for top, _, names in os.walk(tree):
        payload += sum(os.path.getsize(os.path.join(top, n)) for n in names)

    name, installed_folder = OURS
    ini = ["; The installer benchmark's product with the file table (bench/installer-vs-nsis).",
           "[Product]", "Name=" + name, "Version=1.0", "Title1=%s Setup" % name,
           "Title2=Version 1.0", "InstallFolder=" + installed_folder,
           "", "[Files]", "uninst.exe=@uninstaller", "\\=product/files/"]
    if compression:
        ini.insert(ini.index(""), "Compression=" + compression)
    with open(os.path.join(out, "bench.ini"), "w") as f:
        f.write("\n".join(ini) + "\n")
    for script, (name, installed_folder), compressor in (
            ("bench.nsi", NSIS, "zlib"), ("benchl.nsi", NSIS_LZMA, "/SOLID lzma")):
        key = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + name
        group = "$SMPROGRAMS\\" + installed_folder
        nsi = """; The installer benchmark's product with the file table, the NSIS way: {compressor},
; Modern UI pages, the same files in the same folders (File /r), the uninstall entry.
Unicode true
!include "MUI2.nsh"
Name "{name}"
OutFile "{name}-Setup.exe"
SetCompressor {compressor}
InstallDir "$PROGRAMFILES\\{folder}"
RequestExecutionLevel admin

; A Run box as the other product's finish page has (the benchmark unticks it).
!define MUI_FINISHPAGE_RUN "$INSTDIR\\uninst.exe"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_WELCOME
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_UNPAGE_FINISH
!insertmacro MUI_LANGUAGE "English"

Section
  SetShellVarContext all
  SetOutPath "$INSTDIR"
  File /r "product\\files\\*.*"
  WriteUninstaller "$INSTDIR\\uninst.exe"
  CreateDirectory "{group}"
  CreateShortcut "{group}\\Uninstall {name}.lnk" "$INSTDIR\\uninst.exe"
  WriteRegStr HKLM "{key}" "DisplayName" "{name} 1.0"
  WriteRegStr HKLM "{key}" "UninstallString" '"$INSTDIR\\uninst.exe"'
SectionEnd

Section "Uninstall"
  SetShellVarContext all
  Delete "$INSTDIR\\uninst.exe"
  RMDir /r "$INSTDIR"
  Delete "{group}\\Uninstall {name}.lnk"
  RMDir "{group}"
  DeleteRegKey HKLM "{key}"
SectionEnd
""".format(compressor=compressor, name=name, folder=installed_folder, key=key, group=group)
        with open(os.path.join(out, script), "w") as f:
            f.write(nsi)
    print(payload)


def run_builds(out, mksetup, stub, rounds, lzma_peer=True):
    # /usr/bin/time's max RSS in KB and the CPU seconds (user, system), in a file of its
    # own: on a loaded machine the CPU time says more than the clock.
    measured = os.path.join(out, "time.txt")
    timed = ["/usr/bin/time", "-f", "%M %U %S", "-o", measured]
    ours = timed + [mksetup, "build", "bench.ini", "--stub", os.path.abspath(stub), "-q",
                    "-o", "Bench-Setup.exe"]
    cases = [("ours", ours, "Bench-Setup.exe"),
             ("nsis", timed + ["makensis", "-V1", "bench.nsi"], "BenchN-Setup.exe")]
    if lzma_peer and os.path.exists(os.path.join(out, "benchl.nsi")):
        cases.append(("nsis-lzma", timed + ["makensis", "-V1", "benchl.nsi"], "BenchL-Setup.exe"))
    for round in range(rounds):
        for case, command, _ in cases:
            start = time.perf_counter()
            done = subprocess.run(command, cwd=out, stdout=subprocess.DEVNULL)
            ms = (time.perf_counter() - start) * 1000
            if done.returncode != 0:
                sys.exit("installer_bench: %s failed" % " ".join(command))
            print("result\t%s\t%d\tbuild\t%.1f" % (case, round + 1, ms), flush=True)
            rss, user, system = open(measured).read().split()[-3:]
            print("result\t%s\t%d\tcpu\t%.1f" % (case, round + 1, (float(user) + float(system)) * 1000),
                  flush=True)
            print("result\t%s\t%d\tpeak\t%d" % (case, round + 1, int(rss)), flush=True)
    for case, _, name in cases:
        print("result\t%s\t1\tsize\t%d" % (case, os.path.getsize(os.path.join(out, name))), flush=True)


ROWS = [
    ("click", "click on Finish/Install → finish dialog"),
    ("install", "whole install process (start → exit)"),
    ("welcome", "start → welcome"),
    ("uninstall", "uninstall start → folder gone"),
    ("unend", "uninstall start → its last process ended"),
    ("build", "build on Linux (mksetup Release vs makensis)"),
    ("cpu", "build: CPU time (user + system)"),
    ("peak", "build: peak memory (max RSS)"),
]
COLUMNS = [("ours", "ours"), ("nsis", "NSIS GUI zlib"), ("nsis-silent", "NSIS silent zlib"),
           ("nsis-lzma", "NSIS GUI lzma")]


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
        unit, scale, fmt = {"build": ("s", 1000.0, "%.2f"), "cpu": ("s", 1000.0, "%.2f"), "peak": ("MB", 1024.0, "%.1f")}.get(
            figure, ("ms", 1.0, "%.0f"))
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
    # The columns of the cases that ran (a table product runs NSIS with zlib and lzma).
    ran = {c for c, _ in figures}
    columns = [(c, t if c == "nsis-lzma" else t.replace("zlib", peer)) for c, t in COLUMNS if c in ran]
    peers = [c for c, _ in columns if c != "ours"]
    sizes = [(c, figures.get((c, "size"), {})) for c, _ in columns]
    if any(v for _, v in sizes):
        print("installer sizes: " + ", ".join("%s %d bytes" % (c, max(v.values())) for c, v in sizes if v))
        ours, nsis = dict(sizes).get("ours"), dict(sizes).get("nsis")
        if ours and nsis:
            print("ours ÷ NSIS: %.3f×" % (max(ours.values()) / max(nsis.values())))
        print()
    titles = dict(columns)
    print("| | " + " | ".join(t for _, t in columns) + " | " +
          " | ".join("ours ÷ " + titles[c] for c in peers) + " |")
    print("|---|" + "---:|" * (len(columns) + len(peers)))
    for figure, title in ROWS:
        cells = [cell(c, figure) for c, _ in columns]
        print("| %s | %s | %s |" % (title, " | ".join(cells), " | ".join(ratio(figure, c) for c in peers)))
    return 1 if errors else 0


# What the LZMA product's bytes become: our settings (codec/lzma_entry.h, lzma_pack.cpp)
# applied by the same liblzma through Python's lzma module, to each file alone as the
# builder does now and to solid groups of the same files. Python's raw LZMA1 encoder
# always ends its stream with an end marker (5 or 6 bytes) that our entries do not carry.
LZMA_MAX_DICTIONARY = 16 << 20
LZMA_HEADER = 14


def is_x86_program(name, data):
    if not name.lower().endswith((".exe", ".dll", ".sys")) or data[:2] != b"MZ" or len(data) < 0x40:
        return False
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    return (pe + 6 <= len(data) and data[pe:pe + 4] == b"PE\0\0"
            and struct.unpack_from("<H", data, pe + 4)[0] in (0x014C, 0x8664))


def lzma_stream_size(data, x86):
    dictionary = min(max((len(data) + 4095) // 4096 * 4096, 4096), LZMA_MAX_DICTIONARY)
    filters = ([{"id": lzma.FILTER_X86}] if x86 else []) + [
        {"id": lzma.FILTER_LZMA1, "preset": 9, "dict_size": dictionary}]
    return len(lzma.compress(data, format=lzma.FORMAT_RAW, filters=filters))


def pe_sections(data):
    """(name, offset, size) of each section's data in the file, in file order."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    count, optional = struct.unpack_from("<H", data, pe + 6)[0], struct.unpack_from("<H", data, pe + 20)[0]
    table = pe + 24 + optional
    out = []
    for i in range(count):
        row = table + 40 * i
        size, offset = struct.unpack_from("<II", data, row + 16)
        if size:
            out.append((data[row:row + 8].rstrip(b"\0"), offset, size))
    return sorted(out, key=lambda s: s[1])


def by_section(files):
    """The program files' bytes regrouped: every file's headers, then each section
    name's data from every file in turn, then every file's tail. Not a layout the
    format can undo; it shows what a converter that knew PE sections could add."""
    groups, order = {b"": []}, [b""]
    tails = []
    for data in files:
        sections = pe_sections(data)
        groups[b""].append(data[:sections[0][1]])
        end = sections[0][1]
        for name, offset, size in sections:
            if offset < end:
                return b"".join(files)  # overlapping sections: leave the files whole
            if name not in groups:
                groups[name] = []
                order.append(name)
            groups[name].append(data[end:offset] + data[offset:offset + size])
            end = offset + size
        tails.append(data[end:])
    return b"".join(b"".join(groups[n]) for n in order) + b"".join(tails)


def _stream_job(job):
    label, data, x86 = job
    return label, lzma_stream_size(data, x86)


def sizes(out, mksetup, stub, prototype=True):
    ours = os.path.getsize(os.path.join(out, "Bench-Setup.exe"))
    nsis = os.path.getsize(os.path.join(out, "BenchN-Setup.exe"))
    listed = json.loads(subprocess.run([mksetup, "list", "--json", os.path.join(out, "Bench-Setup.exe")],
                                       check=True, stdout=subprocess.PIPE).stdout)
    entries = listed["entries"]
    # The product's files by their entries (the record names each file's entry).
    file_of = {f["entry"]: f["name"] for f in listed["record"]["files"] if f.get("entry")}
    print("| installer | bytes | ÷ NSIS |")
    print("|---|---:|---:|")
    print("| NSIS, `SetCompressor /SOLID lzma` | %d | 1.000× |" % nsis)
    print("| ours | %d | %.3f× |" % (ours, ours / nsis))
    print("| the goal, 0.95 × NSIS | %d | 0.950× |" % int(nsis * 0.95))
    print()
    nsis_stub = "/usr/share/nsis/Stubs/lzma_solid-x86-ansi"
    print("Our setup program: %d bytes (the NSIS stub for this script, %s: %s bytes, "
          "its pages and texts come on top, compressed)." % (
              os.path.getsize(stub), os.path.basename(nsis_stub),
              os.path.getsize(nsis_stub) if os.path.exists(nsis_stub) else "?"))
    print()
    print("| our entry | kind | stored | expanded | stored ÷ expanded |")
    print("|---|---:|---:|---:|---:|")
    for e in entries:
        expanded = e.get("extractedSize") or e.get("expandedSize") or 0
        stored = e.get("storedSize", 0)
        name = e.get("name") + (" (%s)" % file_of[e["name"]] if e.get("name") in file_of else "")
        print("| %s | %s | %d | %d | %s |" % (name, e.get("kind"), stored, expanded,
                                            "%.3f" % (stored / expanded) if expanded else "—"))
    print()
    table = listed.get("table")
    if table:
        # Solid=yes: the files are in FDATA, a solid group's data with its first file.
        print("| our file (FDATA) | method | stored | expanded |")
        print("|---|---:|---:|---:|")
        for r in table["records"]:
            if r["kind"] == "file":
                print("| %s | %s | %d | %d |" % (r["path"], r["method"], r["storedSize"], r["size"]))
        print()
        # The prototype below stands for solid groups: built, they are measured above.
        return 0
    if not prototype:
        return 0
    product = [(n, open(os.path.join(out, "product", s), "rb").read()) for n, s, _ in LZMA_FILES]
    programs = [d for n, d in product if is_x86_program(n, d)]
    others = [d for n, d in product if not is_x86_program(n, d)]
    jobs = [("file " + n, d, is_x86_program(n, d)) for n, d in product]
    jobs += [("all", b"".join(d for _, d in product), True),
             ("programs", b"".join(programs), True),
             ("others", b"".join(others), False),
             ("programs by section", by_section(programs), True)]
    jobs.sort(key=lambda j: -len(j[1]))
    with multiprocessing.Pool(min(2, os.cpu_count() or 1)) as pool:
        got = dict(pool.map(_stream_job, jobs))
    names = {n for n, _ in product}
    now = sum(e.get("storedSize", 0) for e in entries if file_of.get(e.get("name")) in names)
    layouts = [
        ("each file alone, plain LZMA (the check)", [got["file " + n] for n, _ in product]),
        ("one solid group of every file, x86 converter over it", [got["all"]]),
        ("program files in one group (x86), the others in another",
         [got["programs"], got["others"]]),
        ("as above, the program files' sections grouped by name across files (not decodable)",
         [got["programs by section"], got["others"]]),
    ]
    # The first layout is what the builder made: if it is not within the end markers
    # of what the builder wrote, the prototype's settings are not the builder's and its
    # other figures say nothing.
    # Entries through the text transform (filters bit 1) are the builder's own: the
    # prototype makes plain LZMA, so they are left out of the check.
    with open(os.path.join(out, "Bench-Setup.exe"), "rb") as f:
        def filters(e):
            f.seek(e["offset"] + 4)
            return f.read(1)[0]
        text = {file_of[e["name"]] for e in entries
                if e.get("kind") == "lzma" and e.get("name") in file_of and filters(e) & 2}
    checked = [n for n, _ in product if n not in text]
    check = sum(got["file " + n] for n in checked) + LZMA_HEADER * len(checked)
    now = sum(e.get("storedSize", 0) for e in entries if file_of.get(e.get("name")) in set(checked))
    if text:
        print("Through the text transform (the layouts below compress them as plain LZMA): %s." %
              ", ".join(sorted(text)))
        print()
    if abs(check - now) > 8 * len(checked):
        print("installer_bench: the prototype's streams of the files one by one are %d bytes, the "
              "builder's entries %d: its settings are not the builder's" % (check, now), file=sys.stderr)
        return 1
    print("Solid LZMA prototype (liblzma preset 9, lc 3, lp 0, pb 2, dictionary min(group, 16 MB)):")
    print()
    print("| layout | streams + headers | installer (projected) | ÷ NSIS |")
    print("|---|---:|---:|---:|")
    now = sum(e.get("storedSize", 0) for e in entries if file_of.get(e.get("name")) in names)
    for title, streams in layouts:
        data = sum(streams) + LZMA_HEADER * len(streams)
        projected = ours - now + data
        print("| %s | %d | %d | %.3f× |" % (title, data, projected, projected / nsis))
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    p = sub.add_parser("product")
    p.add_argument("out")
    p.add_argument("--app")
    p.add_argument("--elf")
    p.add_argument("--kind", choices=("zlib", "lzma", "table", "pe"), default="zlib")
    p.add_argument("--pe-dir", default="/usr/lib/i386-linux-gnu/wine/i386-windows")
    p.add_argument("--pe-max-kb", type=int, default=256)
    p.add_argument("--files", type=int, default=20000)
    p.add_argument("--big-mb", type=int, default=300)
    p.add_argument("--compression", help="the table products' Compression= value (none: the default)")
    p.add_argument("--no-solid", action="store_true", help="the LZMA product without Solid=yes")
    b = sub.add_parser("builds")
    b.add_argument("out")
    b.add_argument("--mksetup", required=True)
    b.add_argument("--stub", required=True)
    b.add_argument("--rounds", type=int, default=5)
    b.add_argument("--no-lzma-peer", action="store_true", help="leave out OUT/benchl.nsi")
    r = sub.add_parser("report")
    r.add_argument("results")
    r.add_argument("--peer", default="zlib", help="what NSIS compressed with, for the column titles")
    z = sub.add_parser("sizes")
    z.add_argument("out")
    z.add_argument("--mksetup", required=True)
    z.add_argument("--stub", required=True)
    z.add_argument("--no-prototype", action="store_true")
    a = parser.parse_args()
    if a.command == "product" and a.kind in ("table", "pe"):
        tree_product(a.out, a.kind, a.files, a.big_mb, a.pe_dir, a.pe_max_kb, a.compression)
    elif a.command == "product":
        if not a.app or not a.elf:
            sys.exit("installer_bench: product needs --app and --elf")
        make_product(a.out, a.app, a.elf, a.kind, a.pe_dir, not a.no_solid)
    elif a.command == "builds":
        if shutil.which("makensis") is None:
            sys.exit("installer_bench: makensis is not installed (apt-get install nsis)")
        run_builds(a.out, os.path.abspath(a.mksetup), a.stub, a.rounds, not a.no_lzma_peer)
    elif a.command == "sizes":
        return sizes(a.out, a.mksetup, a.stub, not a.no_prototype)
    else:
        return report(a.results, a.peer)
    return 0


if __name__ == "__main__":
    sys.exit(main())
