#!/usr/bin/env python3
"""House rules the compiler of Debian 12's Qt cannot check: every connect to a lambda or a
function names a context object (what QT_NO_CONTEXTLESS_CONNECT enforces from Qt 6.7 on), so
that a callback never outlives what it captures; no bare numbered step comments."""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1])
contextless = re.compile(
    r'\bconnect\(\s*((?:[^,;()]|\([^()]*\))+?)\s*,\s*(&[\w:]+|SIGNAL\([^)]*\))\s*,\s*\[', re.S)
numbered = re.compile(r'//\s*\d+\.(?:-\d+\.)?(?:\s|$)')
faults = []
for folder in ('src', 'tests', 'bench', 'tools'):
    for path in sorted((root / folder).rglob('*')):
        if path.suffix not in ('.cpp', '.h'):
            continue
        text = path.read_text(encoding='utf-8')
        for m in contextless.finditer(text):
            line = text.count('\n', 0, m.start()) + 1
            faults.append(f'{path.relative_to(root)}:{line}: connect without a context object')
        for n, line in enumerate(text.splitlines(), 1):
            if numbered.search(line):
                faults.append(f'{path.relative_to(root)}:{n}: numbered step comment; say why instead')
print('\n'.join(faults) if faults else 'ok')
sys.exit(1 if faults else 0)
