#!/usr/bin/env bash
# The notes application's figures under Wine (bench/notes_app.qas, 1,000
# notes):
#   startup_ms   wall-clock time of a run that starts, reads the 1,000 notes,
#                paints the list once and closes (saving once on the way
#                out), minus that of the empty package (Wine's own process
#                start-up), best of N runs (default 5)
#   save_ms      one save of the 1,000 notes, filter_us one search keystroke
#                (filtered and painted), refilter_us one filtered without the
#                paint,
#   loading_ms   the package loading time, as the package measures them
#   inflate_ms   inflating the package's deflate stream with zlib (Python),
#                the reference for loading_ms
#
#   bench/run_notes.sh [--reps N]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
reps=5
[ "${1:-}" = "--reps" ] && reps=$2
win_tree="$root/build/win"
qobasm="$root/build/host/tools/qobasm/qobasm"
out="$root/build/bench-notes"
mkdir -p "$out"
"$qobasm" -I "$root/package" -I "$root/tests/packages/lib" -o "$out/notes_app.qob" "$root/bench/notes_app.qas"
"$qobasm" -I "$root/bench" -o "$out/empty.qob" "$root/bench/empty.qas"
harness="$root/tests/harness/qobwine.py"
python3 "$harness" setup --build-dir "$win_tree" >&2
trap 'python3 "$harness" cleanup --build-dir "$win_tree" >&2 || true' EXIT
python3 - "$out" "$reps" "$win_tree" <<'PY'
import json, os, subprocess, sys, time, zlib
out, reps, win_tree = sys.argv[1], int(sys.argv[2]), sys.argv[3]
st = json.load(open(os.path.join(win_tree, "wine-harness.json")))
env = dict(os.environ, WINEPREFIX=st["prefix"], WINEARCH="win32", WINEDEBUG="-all",
           WINEDLLOVERRIDES="mscoree,mshtml=", DISPLAY=st["display"], QOBNOTES_DATA="data")
exe = os.path.join(win_tree, "src/qob.exe")
def winpath(p):
    return subprocess.run(["winepath", "-w", p], capture_output=True, text=True, env=env).stdout.strip()
def run(pkg, extra=None):
    e = dict(env, **(extra or {}))
    t = time.perf_counter()
    r = subprocess.run(["wine", exe, winpath(os.path.join(out, pkg))], capture_output=True, text=True,
                       env=e, cwd=out, timeout=300)
    dt = (time.perf_counter() - t) * 1000
    if r.returncode != 0:
        sys.exit(f"run_notes.sh: {pkg} failed ({r.returncode}): {r.stderr[:400]}")
    vals = dict(l.split(" ", 1) for l in r.stdout.splitlines() if " " in l)
    return dt, vals
empty = min(run("empty.qob")[0] for _ in range(reps))
start = min(run("notes_app.qob")[0] for _ in range(reps))
measures = [run("notes_app.qob", {"QOBNOTES_BENCH": "measure"})[1] for _ in range(reps)]
data = open(os.path.join(out, "notes_app.qob"), "rb").read()
stream = b"\x78\x9c" + data[2:]
n = 50
t = time.perf_counter()
for _ in range(n):
    zlib.decompress(stream)
inflate = (time.perf_counter() - t) * 1000 / n
def best(k):
    return min(int(m[k]) for m in measures)
print(f"empty_ms {empty:.0f}")
print(f"app_ms {start:.0f}")
print(f"startup_ms {start - empty:.0f}")
print(f"loading_ms {best('loading_ms')}")
print(f"inflate_ms {inflate:.2f}")
print(f"save_ms {best('save_ms')}")
print(f"filter_us {best('filter_us')}")
print(f"refilter_us {best('refilter_us')}")
print(f"visible {measures[0]['visible']}")
PY
