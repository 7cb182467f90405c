#!/usr/bin/env python3
"""check_json.py SCHEMA FILE [PATH=JSON | PATH~HEX]...

Parses FILE as JSON and validates it against the JSON Schema in SCHEMA. Then each
PATH (keys and array indexes joined by dots, e.g. record.files.0.name) must hold
the JSON value after '=', or, after '~', a string whose code points are the bytes
given in hex: how mksetup writes the 8-bit texts of an installer. Exit status 0
when all holds, 1 otherwise, with what failed on standard error.
"""
import json
import re
import sys

try:
    import jsonschema
except ImportError:
    sys.exit("check_json.py: python3-jsonschema is missing (scripts/setup installs it)")


def lookup(document, path):
    value = document
    for key in path.split("."):
        value = value[int(key)] if isinstance(value, list) else value[key]
    return value


def main(schema_path, file_path, *expectations):
    with open(schema_path, encoding="utf-8") as f:
        schema = json.load(f)
    with open(file_path, "rb") as f:
        raw = f.read()
    failures = []
    try:
        document = json.loads(raw.decode("utf-8"))
    except (UnicodeDecodeError, ValueError) as e:
        sys.exit(f"{file_path}: not UTF-8 JSON: {e}")
    validator = jsonschema.Draft202012Validator(schema)
    for error in validator.iter_errors(document):
        failures.append(f"schema: at {'/'.join(map(str, error.absolute_path))}: {error.message}")
    for expectation in expectations:
        path, kind, wanted = re.match(r"([^=~]*)([=~])(.*)", expectation, re.S).groups()
        eight_bit = kind == "~"
        try:
            value = lookup(document, path)
        except (KeyError, IndexError, TypeError, ValueError):
            failures.append(f"{path}: missing")
            continue
        if eight_bit:
            if not isinstance(value, str) or any(ord(c) > 0xFF for c in value):
                failures.append(f"{path}: {value!r} is no string of 8-bit code points")
            elif value.encode("latin-1").hex() != wanted.lower():
                failures.append(f"{path}: bytes {value.encode('latin-1').hex()}, expected {wanted.lower()}")
        elif value != json.loads(wanted):
            failures.append(f"{path}: {json.dumps(value)}, expected {wanted}")
    for failure in failures:
        print(f"{file_path}: {failure}", file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    sys.exit(main(*sys.argv[1:]))
