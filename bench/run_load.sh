#!/usr/bin/env bash
# The loading stopwatch of whole qob.exe runs under Wine, to the microsecond
# (QOB_LOAD_TIMES=1 makes qob.exe print it to standard error), for one
# package: median and best of N runs of each mark, offsets from the start of
# the load in milliseconds:
#   read     the compressed package is in memory
#   inflated the text inflated (streamed: as parsing ends)
#   parsed   parsed
#   bound    native procedures bound
#   linked   constructors, operands and Global done: the package is loaded
#   load     unit initialisers run too: the span of CSystem.LoadingTime
#   libraries  no mark but a span: the part of the binding the system spent
#            loading the libraries the procedures name (finding, mapping and
#            initialising DLLs)
# and inflating the package alone (zlib, Python) as the reference.
#
#   bench/run_load.sh PACKAGE.qob [--reps N] [--env NAME=VALUE]... [--exe QOB.EXE]...
# With several --exe, their runs alternate (paired before/after figures);
# without, build/win/src/qob.exe.
# The package runs in its own folder; it should end by itself (a GUI
# package: one that closes its window).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
pkg="$(realpath "$1")"; shift
reps=11
extra=()
exes=()
while [ $# -gt 0 ]; do
  case "$1" in
    --reps) reps=$2; shift 2 ;;
    --env) extra+=("$2"); shift 2 ;;
    --exe) exes+=("$(realpath "$2")"); shift 2 ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
  esac
done
win_tree="$root/build/win"
harness="$root/tests/harness/qobwine.py"
python3 "$harness" setup --build-dir "$win_tree" >&2
trap 'python3 "$harness" cleanup --build-dir "$win_tree" >&2 || true' EXIT
[ ${#exes[@]} -eq 0 ] && exes=("$win_tree/src/qob.exe")
QOB_BENCH_EXES="$(IFS=:; echo "${exes[*]}")" python3 - "$pkg" "$reps" "$win_tree" "${extra[@]}" <<'PY'
import json, os, statistics, subprocess, sys, time, zlib
pkg, reps, win_tree = sys.argv[1], int(sys.argv[2]), sys.argv[3]
st = json.load(open(os.path.join(win_tree, "wine-harness.json")))
env = dict(os.environ, WINEPREFIX=st["prefix"], WINEARCH="win32", WINEDEBUG="-all",
           WINEDLLOVERRIDES="mscoree,mshtml=", DISPLAY=st["display"], QOB_LOAD_TIMES="1")
for kv in sys.argv[4:]:
    k, v = kv.split("=", 1)
    env[k] = v
exes = os.environ["QOB_BENCH_EXES"].split(":")
wpkg = subprocess.run(["winepath", "-w", pkg], capture_output=True, text=True, env=env).stdout.strip()
marks = {exe: {} for exe in exes}
for _ in range(reps):
    for exe in exes:
        r = subprocess.run(["wine", exe, wpkg], capture_output=True, text=True, env=env,
                           cwd=os.path.dirname(pkg), timeout=300)
        line = next((l for l in r.stderr.splitlines() if l.startswith("load_ms ")), None)
        if line is None:
            sys.exit(f"run_load.sh: no load times from {exe} ({r.returncode}): {r.stderr[:400]}")
        f = line.split()
        for k, v in zip(f[0::2], f[1::2]):
            marks[exe].setdefault(k, []).append(float(v))
data = open(pkg, "rb").read()
stream = b"\x78\x9c" + data[2:]
n = 200
t = time.perf_counter()
for _ in range(n):
    zlib.decompress(stream)
inflate = (time.perf_counter() - t) * 1000 / n
print(f"inflate {inflate:.3f} ms (zlib alone)")
for exe in exes:
    m = marks[exe]
    print(exe)
    m["linked-libraries"] = [a - b for a, b in zip(m["linked"], m.get("libraries", [0.0] * len(m["linked"])))]
    for k in ("read", "inflated", "parsed", "bound", "linked", "load_ms", "libraries", "linked-libraries"):
        v = m.get(k)
        if not v:
            continue
        print(f"  {k.replace('_ms', ''):16} median {statistics.median(v):7.3f} ms  best {min(v):7.3f} ms")
    print(f"  linked/inflate {statistics.median(m['linked']) / inflate:.2f}x"
          f"   (linked-libraries)/inflate {statistics.median(m['linked-libraries']) / inflate:.2f}x"
          f"   load/inflate {statistics.median(m['load_ms']) / inflate:.2f}x")
PY
