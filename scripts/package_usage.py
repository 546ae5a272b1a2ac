#!/usr/bin/env python3
"""What a package's code uses of the runtime: the std functions it calls
(with the catalogue's functions it does not call) and the opcodes it holds
(with those it does not), read from the package text that qobdump prints.

    build/host/tools/qobdump/qobdump build/win/package/default.qob > pkg.txt
    scripts/package_usage.py pkg.txt
"""
import os
import re
import sys

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
text = open(sys.argv[1], encoding="utf-8", errors="replace", newline="").read().split("\r\n")
in_source = False
ops, std = {}, {}
for line in text:
    if line == "[SOURCE]":
        in_source = True
    elif line == "[/SOURCE]":
        in_source = False
    elif in_source and line and not line.startswith("method "):
        op = line.split(" ", 1)[0]
        ops[op] = ops.get(op, 0) + 1
        if op == "callstd":
            name = line.split(" ", 1)[1]
            std[name] = std.get(name, 0) + 1
catalogue = re.findall(r"STD(?:_HASH)?\((\w+), (?:0x[0-9A-Fa-f]+, )?(\w+)\)",
                       open(os.path.join(root, "src/lib/std_catalogue.def")).read())
opcodes = re.findall(r'OPCODE\(\d+, \w+, "(\w+)"', open(os.path.join(root, "src/loader/opcodes.def")).read())
by_group = {}
for group, name in catalogue:
    if group == "group":  # the example in the file's header
        continue
    if name not in std:
        by_group.setdefault(group, []).append(name)
print(f"std functions called: {len(std)} ({sum(std.values())} callstd)")
print("  " + " ".join(sorted(std)))
print(f"std functions not called: {sum(len(v) for v in by_group.values())}")
for group in sorted(by_group):
    print(f"  {group}: " + " ".join(sorted(set(by_group[group]))))
print("opcodes not used: " + " ".join(o for o in opcodes if o not in ops and o != "method"))
print("most frequent: " + ", ".join(f"{o} {n}" for o, n in sorted(ops.items(), key=lambda x: -x[1])[:8]))
