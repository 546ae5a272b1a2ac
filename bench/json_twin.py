# The Python twin of bench/json_bench.cpp: json.loads of the benchmark
# document and json.dumps(indent=4) of the tree; medians of 5 runs in ms.
import json
import statistics
import sys
import time

text = open(sys.argv[1], encoding="utf-8").read()
loads, dumps = [], []
for _ in range(5):
    t = time.perf_counter()
    tree = json.loads(text)
    loads.append(time.perf_counter() - t)
    t = time.perf_counter()
    out = json.dumps(tree, indent=4, ensure_ascii=False)
    dumps.append(time.perf_counter() - t)
print("python_loads_ms %.1f" % (statistics.median(loads) * 1000))
print("python_dumps_indent4_ms %.1f" % (statistics.median(dumps) * 1000))
print("chars %d" % len(text))
