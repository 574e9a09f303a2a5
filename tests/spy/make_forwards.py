#!/usr/bin/python3
"""Writes forwards.inc and names.inc from ks3dlib.h: one recording forwarder
per export of the renderer. Run again when the header changes."""
import os
import re

here = os.path.dirname(os.path.abspath(__file__))
header = os.path.join(here, '..', '..', 'ks3dlib', 'include', 'ks3dlib.h')
src = open(header).read()
decls = re.findall(r'KS3D_API\s+([^;]*?)\s*\b(ks3d\w+)\s*\(([^)]*)\)\s*;', src, re.S)
forwards = []
for ret, name, params in decls:
    ret = ' '.join(ret.split())
    params = ' '.join(params.split())
    args = ', '.join(re.search(r'(\w+)\s*$', p.strip()).group(1) for p in params.split(','))
    forwards.append(
        f'extern "C" KS3D_API {ret} {name}({params}) {{\n'
        f'    Record("{name}", {args});\n'
        f'    if (ShouldFail("{name}"))\n'
        f'        return FailValue<{ret}>();\n'
        f'    return Real().{name}({args});\n}}\n')
with open(os.path.join(here, 'forwards.inc'), 'w') as f:
    f.write('// Generated from ks3dlib.h by make_forwards.py: one recording forwarder per export.\n\n')
    f.write('\n'.join(forwards))
with open(os.path.join(here, 'names.inc'), 'w') as f:
    f.write('// Generated from ks3dlib.h by make_forwards.py: every export, for X(name).\n')
    f.write(''.join(f'X({name})\n' for _, name, _ in decls))
print(len(decls), 'exports')
