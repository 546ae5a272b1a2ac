# The benchmark document of bench/json_bench.cpp and bench/json_twin.py:
# 10^5 deterministic records on one line, about 28 MB of UTF-8 JSON text.
import json
import random
import sys


def document():
    rnd = random.Random(20270104)
    words = ["alpha", "beta", "gamma", "delta", "caf\u00e9", "\u65e5\u672c", "omega", "tab\there", "quote\"d"]
    records = []
    for i in range(100000):
        records.append({
            "id": i,
            "name": "user%06d" % i,
            "email": "u%d@example.org" % i,
            "score": round(rnd.uniform(-1000, 1000), rnd.randint(0, 6)),
            "active": rnd.random() < 0.5,
            "parent": None,
            "tags": [rnd.choice(words) for _ in range(rnd.randint(0, 5))],
            "address": {"street": "%d %s street" % (rnd.randint(1, 9999), rnd.choice(words)),
                        "city": rnd.choice(words), "zip": "%05d" % rnd.randint(0, 99999)},
            "history": [rnd.randint(-10**12, 10**12) for _ in range(rnd.randint(1, 3))],
            "note": " ".join(rnd.choice(words) for _ in range(rnd.randint(2, 6))),
        })
    return records


if __name__ == "__main__":
    with open(sys.argv[1], "w", encoding="utf-8") as f:
        json.dump(document(), f, ensure_ascii=False)
