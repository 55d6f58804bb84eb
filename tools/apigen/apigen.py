#!/usr/bin/env python3
"""Generates the C++ bindings of the service API from api/openapi.yaml.

Usage: apigen.py --spec api/openapi.yaml --out DIR [--tests]
       apigen.py --spec api/openapi.yaml --list [--tests]

Files are rewritten only when their text changes, so an unchanged description
does not make the build recompile anything."""

import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import model  # noqa: E402
from emit_models import Emitter, GEN_DIR  # noqa: E402
from emit_operations import OperationEmitter  # noqa: E402
from emit_tests import TestEmitter  # noqa: E402


def write_if_changed(path, text):
    try:
        with open(path, encoding='utf-8') as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    os.makedirs(os.path.dirname(path), exist_ok=True)
    tmp = path + '.tmp'
    with open(tmp, 'w', encoding='utf-8') as f:
        f.write(text)
    os.replace(tmp, path)


def main(argv):
    ap = argparse.ArgumentParser()
    ap.add_argument('--spec', required=True)
    ap.add_argument('--out')
    ap.add_argument('--list', action='store_true', help='print the output paths, one a line')
    ap.add_argument('--tests', action='store_true', help='also the generated round-trip test')
    args = ap.parse_args(argv)
    try:
        m = model.load(args.spec)
        # Each emitter lists its files (for the build) and produces them.
        models = Emitter(m)
        emitters = [models, OperationEmitter(m, models)]
    except model.DescriptionError as e:
        print('apigen: %s: %s' % (args.spec, e), file=sys.stderr)
        return 1
    if args.tests:
        emitters.append(TestEmitter(m, models))
    if args.list:
        print(';'.join(path for e in emitters for path in e.outputs()))
        return 0
    if not args.out:
        ap.error('--out is required')
    files = {}
    for e in emitters:
        produced = e.emit()
        if set(produced) != set(e.outputs()):
            print('apigen: emitted files differ from the listed outputs', file=sys.stderr)
            return 1
        files.update(produced)
    for rel, text in files.items():
        write_if_changed(os.path.join(args.out, rel), text)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
