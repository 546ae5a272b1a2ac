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
#                (CSystem.LoadingTime, whole milliseconds: the load and the
#                unit initialisers)
#   linked_ms    the load proper to the microsecond (the "linked" mark of
#                QOB_LOAD_TIMES=1: read, inflated, parsed, bound, linked),
#                median of the start-up runs
#   inflate_ms   inflating the package's deflate stream with zlib (Python),
#                the reference for the two above
#   linked_per_inflate  linked_ms / inflate_ms
#   libraries_ms the part of linked_ms the system spent loading the DLLs the
#                package's procedures name (median), and the load without it
#                against inflating: unlibraried_per_inflate
#
# The 1,000 notes are written once, before the runs, by a run of their own
# (QOBNOTES_BENCH=setup writes them after the application's last save); the
# file is put back before every measured run, outside its time, so that no
# measured run spends its load on the benchmark's data set-up.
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
import json, os, shutil, statistics, subprocess, sys, time, zlib
out, reps, win_tree = sys.argv[1], int(sys.argv[2]), sys.argv[3]
st = json.load(open(os.path.join(win_tree, "wine-harness.json")))
env = dict(os.environ, WINEPREFIX=st["prefix"], WINEARCH="win32", WINEDEBUG="-all",
           WINEDLLOVERRIDES="mscoree,mshtml=", DISPLAY=st["display"], QOBNOTES_DATA="data",
           QOB_LOAD_TIMES="1")
data_dir = os.path.join(out, "data")
notes_file = os.path.join(data_dir, "notes.json")
kept_notes = os.path.join(out, "notes_1000.json")
exe = os.path.join(win_tree, "src/qob.exe")
def winpath(p):
    return subprocess.run(["winepath", "-w", p], capture_output=True, text=True, env=env).stdout.strip()
def run(pkg, extra=None, restore=True):
    e = dict(env, **(extra or {}))
    if pkg == "notes_app.qob" and restore:
        shutil.copyfile(kept_notes, notes_file)
    t = time.perf_counter()
    r = subprocess.run(["wine", exe, winpath(os.path.join(out, pkg))], capture_output=True, text=True,
                       env=e, cwd=out, timeout=300)
    dt = (time.perf_counter() - t) * 1000
    if r.returncode != 0:
        sys.exit(f"run_notes.sh: {pkg} failed ({r.returncode}): {r.stderr[:400]}")
    vals = dict(l.split(" ", 1) for l in r.stdout.splitlines() if " " in l)
    times = next((l.split() for l in r.stderr.splitlines() if l.startswith("load_ms ")), None)
    if times is None:
        sys.exit(f"run_notes.sh: no load times from {pkg}: {r.stderr[:400]}")
    vals["times"] = dict(zip(times[0::2], map(float, times[1::2])))
    return dt, vals
shutil.rmtree(data_dir, ignore_errors=True)
run("notes_app.qob", {"QOBNOTES_BENCH": "setup"}, restore=False)
shutil.copyfile(notes_file, kept_notes)
empty = min(run("empty.qob")[0] for _ in range(reps))
starts = [run("notes_app.qob") for _ in range(reps)]
start = min(dt for dt, _ in starts)
linked = statistics.median(v["times"]["linked"] for _, v in starts)
libraries = statistics.median(v["times"].get("libraries", 0.0) for _, v in starts)
unlibraried = statistics.median(v["times"]["linked"] - v["times"].get("libraries", 0.0) for _, v in starts)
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
print(f"linked_ms {linked:.3f}")
print(f"inflate_ms {inflate:.2f}")
print(f"linked_per_inflate {linked / inflate:.2f}")
print(f"libraries_ms {libraries:.3f}")
print(f"unlibraried_per_inflate {unlibraried / inflate:.2f}")
print(f"save_ms {best('save_ms')}")
print(f"filter_us {best('filter_us')}")
print(f"refilter_us {best('refilter_us')}")
print(f"visible {measures[0]['visible']}")
PY
