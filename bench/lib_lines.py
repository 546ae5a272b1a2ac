# Writes the file of the load benchmark: lines.txt, a UTF-8 byte-order mark
# and 10^6 lines of one to five words, some of them not ASCII, joined by
# CR LF (about 20 MB). Usage: lib_lines.py FOLDER
import os
import sys

import lib_common

WORDS = ["alpha", "beta", "gamma", "delta", "épée", "naïve", "日本", "東京", "straße", "zeta", "omega",
         "kappa", "lambda", "x", "€uro"]
lines = []
for _ in range(1000000):
    n = lib_common.rand() % 5 + 1
    lines.append(" ".join(WORDS[lib_common.rand() % len(WORDS)] for _ in range(n)))
with open(os.path.join(sys.argv[1], "lines.txt"), "wb") as f:
    f.write(b"\xef\xbb\xbf" + ("\r\n".join(lines) + "\r\n").encode())
