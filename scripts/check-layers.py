#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Fails on any include in src/ that climbs: each folder of the program uses only the layers below
it, never one above or beside it. Unit tests beside the code are held to their folder's layers,
and may include tests/support besides.

usage: check-layers.py [SOURCE_DIR]
"""
import pathlib
import re
import sys

# What each folder of src/ may include besides itself, as doc/design.md draws the layers.
MAY_INCLUDE = {
    'platform': set(),
    'base': {'platform'},
    'console': {'platform'},
    'dropfile': {'base', 'console', 'platform'},
    'log': {'base', 'console', 'platform'},
    'report': {'dropfile', 'base', 'console', 'platform'},
    'app': {'report', 'log', 'dropfile', 'base', 'console', 'platform'},
    'exitinfo': {'dropfile', 'base', 'platform'},
}
TEST_ONLY = 'support'
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/')
# The platform folders' primitives are the seam's own business: the layers above see the seam.
PRIMITIVES = re.compile(r'^\s*#\s*include\s+"platform/primitives\.h"')


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else '.') / 'src'
    climbs = []
    for path in sorted(root.rglob('*')):
        if path.suffix not in ('.cpp', '.h') or not path.is_file():
            continue
        folder = path.relative_to(root).parts[0]
        if folder not in MAY_INCLUDE:
            climbs.append(f'{path}: in no layer (add its folder to scripts/check-layers.py)')
            continue
        allowed = MAY_INCLUDE[folder] | {folder}
        if path.name.endswith('_test.cpp'):
            allowed = allowed | {TEST_ONLY}
        for number, line in enumerate(path.read_text(errors='replace').splitlines(), 1):
            if folder != 'platform' and PRIMITIVES.match(line):
                climbs.append(f'{path}:{number}: {folder}/ includes the primitives below the seam')
            match = INCLUDE.match(line)
            if match and match.group(1) not in allowed:
                climbs.append(f'{path}:{number}: {folder}/ includes {match.group(1)}/')
    for climb in climbs:
        print(climb, file=sys.stderr)
    return 1 if climbs else 0


if __name__ == '__main__':
    sys.exit(main())
