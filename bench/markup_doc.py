# Writes the documents of the markup benchmarks into FOLDER:
#   markup.xml   20,000 elements with 5 attributes and a text each under one
#                root, LF line ends (about 2 MB)
#   objects.xml  20,000 Rec elements with five attributes (int, string,
#                double, bool, int) under one root
# Usage: markup_doc.py FOLDER
import os
import sys

import lib_common

out = ["<root>\n"]
for i in range(20000):
    w = lib_common.word()
    out.append(f'<item id="{i}" name="{w}" x="{i * 3}" kind="k{lib_common.rand() % 10}" '
               f'note="the item number {i}">text of {w}</item>\n')
out.append("</root>\n")
with open(os.path.join(sys.argv[1], "markup.xml"), "w", newline="") as f:
    f.write("".join(out))

out = ["<Root>\n"]
for i in range(20000):
    out.append(f'<Rec a="{i}" b="{lib_common.word()}" c="{i / 8}" d="{"true" if i % 3 else "false"}" e="{i % 97}"/>\n')
out.append("</Root>\n")
with open(os.path.join(sys.argv[1], "objects.xml"), "w", newline="") as f:
    f.write("".join(out))
