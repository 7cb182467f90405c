#!/usr/bin/env python3
"""Writes the file_table target's seeds into fuzz/corpus/file_table/ (run by hand).

good-*.ftb are sound tables; bad-REASON-*.ftb each carry one damage that the reader
must refuse with REASON, which tests/archive/file_table_test.cpp checks on every run.
The tables are packed here from the layout in archive/file_table.h, apart from both
the reader and the host tool's writer.
"""
import os
import struct

MAGIC = 0x4C425446


def record(kind, path, size=0, method=0, stored=None, offset=None, crc=0, attributes=0, size_delta=0):
    return dict(kind=kind, path=path.encode() if isinstance(path, str) else path, size=size, method=method,
                stored=size if stored is None else stored, offset=offset, crc=crc, attributes=attributes,
                size_delta=size_delta)


def file(path, size, **kw):
    return record(1, path, size, **kw)


def folder(path, **kw):
    kw.setdefault('stored', 0)
    return record(2, path, **kw)


def table(records, magic=MAGIC, version=1, header_size=32, files=None, folders=None, total=None,
          table_bytes=None, data_bytes=None, trailing=b'', cut=0):
    body = b''
    n_files = n_folders = sizes = data = 0
    for r in records:
        offset = r['offset'] if r['offset'] is not None else (data if r['kind'] == 1 else 0)
        body += struct.pack('<HBBHHQQQI', 36 + len(r['path']) + r['size_delta'], r['kind'], r['method'],
                            r['attributes'], len(r['path']), r['size'], offset, r['stored'], r['crc'])
        body += r['path']
        if r['kind'] == 1:
            n_files += 1
            sizes += r['size']
            data += r['stored']
        else:
            n_folders += 1
    body += trailing
    header = struct.pack('<IHHIIQII', magic, version, header_size,
                         n_files if files is None else files, n_folders if folders is None else folders,
                         sizes if total is None else total, 32 + len(body) if table_bytes is None else table_bytes,
                         data if data_bytes is None else data_bytes)
    out = header + body
    return out[:len(out) - cut]


def sound(**changes):
    records = [folder('docs\\empty'),
               file('docs\\guide.txt', 10, crc=0x1234, attributes=1),
               file('bin\\Пример.exe', 100, method=1, stored=40),
               file('empty.txt', 0),
               file('文件\\αρχείο.bin', 5, method=2, stored=9)]
    for index, fields in changes.pop('records', {}).items():
        records[index].update(fields)
    return table(records, **changes)


def solid(**changes):
    records = [folder('docs'),
               file('docs\\a.txt', 3, method=3, stored=12),
               file('docs\\b.txt', 4, method=4, stored=0),
               file('docs\\c.txt', 0, method=4, stored=0),
               file('after.txt', 2)]
    for index, fields in changes.pop('records', {}).items():
        records[index].update(fields)
    for index, added in changes.pop('insert', {}).items():
        records.insert(index, added)
    return table(records, **changes)


SEEDS = {
    'good-sound.ftb': sound(),
    'good-empty.ftb': table([]),
    'good-folders-only.ftb': table([folder('a'), folder('a\\b'), folder('Ωμέγα')]),
    'good-longest-path.ftb': table([file('x' * 237 + '文', 1)]),
    'bad-cut-header.ftb': sound()[:31],
    'bad-magic.ftb': sound(magic=MAGIC ^ 1),
    'bad-version.ftb': sound(version=2),
    'bad-header-size.ftb': sound(header_size=40),
    'bad-too-many-records.ftb': sound(files=0xFFFFFFF0, folders=0x20),
    'bad-total-too-large.ftb': sound(total=0x80000000),
    'bad-size-mismatch.ftb': sound(table_bytes=1000),
    'bad-record-size.ftb': sound(records={2: {'size_delta': 1}}),
    'bad-kind.ftb': sound(records={1: {'kind': 3}}),
    'bad-method.ftb': sound(records={1: {'method': 5}}),
    'good-solid.ftb': solid(),
    'bad-solid-without-start.ftb': solid(records={1: {'method': 4, 'stored': 0}}),
    'bad-solid-folder-inside.ftb': solid(insert={2: folder('docs\\sub')}),
    'bad-solid-next-has-data.ftb': solid(records={2: {'stored': 1}}),
    'bad-solid-start-empty.ftb': solid(records={1: {'stored': 0}}),
    'bad-attributes.ftb': sound(records={1: {'attributes': 8}}),
    'bad-path-parent.ftb': sound(records={1: {'path': b'..\\evil.exe'}}),
    'bad-path-drive.ftb': sound(records={1: {'path': b'C:\\evil.exe'}}),
    'bad-path-overlong-utf8.ftb': sound(records={1: {'path': b'a\xc0\xafb'}}),
    'bad-path-surrogate.ftb': sound(records={1: {'path': b'a\xed\xa0\x80'}}),
    'bad-path-241-units.ftb': sound(records={1: {'path': b'x' * 241}}),
    'bad-folder-has-data.ftb': sound(records={0: {'crc': 1}}),
    'bad-file-too-large.ftb': sound(records={2: {'size': 0x80000000}}, total=115),
    'bad-stored-size-mismatch.ftb': sound(records={1: {'stored': 9}}),
    'bad-data-not-contiguous.ftb': sound(records={2: {'offset': 11}}),
    'bad-data-outside.ftb': sound(data_bytes=58),
    'bad-count-mismatch.ftb': sound(files=5),
    'bad-total-mismatch.ftb': sound(total=114),
    'bad-data-short.ftb': sound(data_bytes=60),
    'bad-trailing-bytes.ftb': sound(trailing=b'\0'),
}

if __name__ == '__main__':
    folder_path = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'corpus', 'file_table')
    os.makedirs(folder_path, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(folder_path, name), 'wb') as f:
            f.write(data)
