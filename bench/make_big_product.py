#!/usr/bin/env python3
"""Usage: bench/make_big_product.py OUT [--files 20000] [--big-mb 300] [--seed 1]

Writes a generated product into the folder OUT: OUT/files/ holds FILES files in
nested folders (most a few KB, some empty, one of BIG-MB megabytes, paths up to
240 characters and 12 levels deep, some names in Cyrillic, Greek, Chinese and
accented Latin) and OUT/product.ini a manifest that installs the whole folder
(`\\=files/`). The same arguments always give the same bytes, so builds of it can be
compared. The benchmarks and the scale tests build from it; --files 300 --big-mb 1
gives a quick one.
"""
import argparse
import os
import random
import sys

NAMES = ['lib', 'data', 'plugins', 'share', 'locale', 'platforms', 'resources', 'assets',
         'Пример', 'Данные', 'Ωμέγα', 'δεδομένα', '文件', '资源', 'Café', 'Übersicht', 'naïve']
EXTENSIONS = ['.dll', '.txt', '.json', '.qm', '.png', '.dat', '.xml', '']
MAX_UNITS = 240   # UTF-16 units of an installed path
MAX_DEPTH = 12    # folders above a file


def units(text):
    return len(text.encode('utf-16-le')) // 2


def file_bytes(rng, size):
    # Text-like content that compresses as program data does, not as noise or zeros.
    words = [b'alpha', b'beta', b'gamma', b'delta', b'\x00\x01\x02', b'MZ\x90', b'config', b'\n']
    out = bytearray()
    while len(out) < size:
        out += rng.choice(words) + bytes([rng.randrange(256)])
    return bytes(out[:size])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('out')
    parser.add_argument('--files', type=int, default=20000)
    parser.add_argument('--big-mb', type=int, default=300)
    parser.add_argument('--seed', type=int, default=1)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    root = os.path.join(args.out, 'files')
    os.makedirs(root, exist_ok=True)

    # Folders: a few trees, one of them reaching the deepest level with the longest path.
    folders = ['']
    for _ in range(max(1, args.files // 40)):
        parent = rng.choice(folders)
        depth = parent.count('\\') + 1 if parent else 0
        if depth >= MAX_DEPTH:
            continue
        name = rng.choice(NAMES) + str(rng.randrange(100))
        path = parent + '\\' + name if parent else name
        if units(path) + 20 <= MAX_UNITS:
            folders.append(path)
    deep = ''
    for level in range(MAX_DEPTH):
        deep += ('\\' if deep else '') + 'level%02d' % level
    deep_file = deep + '\\' + 'x' * (MAX_UNITS - units(deep) - 1 - 4) + '.txt'
    folders.append(deep)

    written = 0
    seen = set()

    def write(path, data):
        key = path.upper()
        if key in seen:
            return False
        seen.add(key)
        full = os.path.join(root, *path.split('\\'))
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, 'wb') as f:
            f.write(data)
        return True

    big = 'big\\payload.bin'
    with_big = args.big_mb > 0
    if with_big:
        os.makedirs(os.path.join(root, 'big'), exist_ok=True)
        chunk = file_bytes(rng, 1 << 20)
        with open(os.path.join(root, 'big', 'payload.bin'), 'wb') as f:
            for i in range(args.big_mb):
                f.write(chunk[i % 7:] + chunk[:i % 7])
        seen.add(big.upper())
        written += 1
    if write(deep_file, file_bytes(rng, 100)):
        written += 1
    os.makedirs(os.path.join(root, 'empty folder'), exist_ok=True)
    while written < args.files:
        folder = rng.choice(folders)
        name = rng.choice(NAMES) + '_%d' % written + rng.choice(EXTENSIONS)
        path = folder + '\\' + name if folder else name
        if units(path) > MAX_UNITS:
            continue
        size = 0 if rng.random() < 0.03 else int(rng.lognormvariate(8, 1.0))
        if write(path, file_bytes(rng, size)):
            written += 1

    with open(os.path.join(args.out, 'product.ini'), 'w', encoding='utf-8') as f:
        f.write('[Product]\nName=Generated Product Ωμέγα\nVersion=12.4.0-beta.3\n'
                'Title1=Generated Product\nTitle2=%d files\nInstallFolder=Generated\n'
                '\n[Files]\nuninst.exe=@uninstaller\n\\=files/\n' % args.files)
    print('%s: %d files, %d folders' % (args.out, written, len(folders)), file=sys.stderr)


if __name__ == '__main__':
    main()
