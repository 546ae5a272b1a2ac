#!/usr/bin/env bash
# The native bridge benchmarks, side by side in one run:
#
#   bench/run_bridge.sh [--reps N] [--no-wine]
#
#   call  libproc of a trivial DLL procedure (abs, one int, Cdecl) in a loop of
#         10,000,000 iterations against the same loop without the call:
#         nanoseconds per call
#   sort  qsort of 100,000 ints through a Cdecl thunk comparator, against Lua
#         5.4 table.sort with a Lua comparator and Python sorted() with
#         functools.cmp_to_key: milliseconds and the ratios qob/lua, qob/python
#
# Every program measures its own CPU time (the packages through GetProcessTimes
# or clock(), Lua os.clock, Python time.process_time), so that the load of a
# shared machine moves the figures less; they are the best of N runs (default
# 3). Columns: qob, the Linux host binary of the
# optimised tree (build/bench/src/qob, calling libc), and qob.exe under Wine
# (build/win/src/qob.exe, calling msvcrt), run with the win tree's test
# harness (its prefix, an Xvfb and one persistent wineserver). The trees can
# be moved with QOB_BENCH_TREE and QOB_WIN_TREE.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
reps=3
wine=1
while [ $# -gt 0 ]; do
  case "$1" in
    --reps) reps=$2; shift 2 ;;
    --no-wine) wine=0; shift ;;
    -h|--help) sed -n '2,20p' "$0"; exit 0 ;;
    *) echo "run_bridge.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done

bench_tree="${QOB_BENCH_TREE:-$root/build/bench}"
win_tree="${QOB_WIN_TREE:-$root/build/win}"
if [ ! -f "$bench_tree/build.ninja" ]; then
  cmake --preset bench -S "$root" -B "$bench_tree" >/dev/null
fi
cmake --build "$bench_tree" -j "$(nproc)" --target qob qobasm >/dev/null
out="$bench_tree/qob-bench-bridge"
mkdir -p "$out"
qobasm="$bench_tree/tools/qobasm/qobasm"
inc=(-I "$root/package" -I "$root/tests/packages/lib" -I "$root/bench")
for n in call sort; do
  "$qobasm" "${inc[@]}" -I "$root/bench/bridge_linux" -o "$out/linux_$n.qob" "$root/bench/bridge_$n.qas"
  "$qobasm" "${inc[@]}" -I "$root/bench/bridge_win" -o "$out/win_$n.qob" "$root/bench/bridge_$n.qas"
done

exe="$win_tree/src/qob.exe"
if [ "$wine" = 1 ] && { [ ! -f "$exe" ] || ! command -v wine >/dev/null; }; then
  echo "run_bridge.sh: no $exe or no wine: the Wine column is left out" >&2
  wine=0
fi
harness="$root/tests/harness/qobwine.py"
if [ "$wine" = 1 ]; then
  python3 "$harness" setup --build-dir "$win_tree" >&2
  trap 'python3 "$harness" cleanup --build-dir "$win_tree" >&2 || true' EXIT
fi

python3 - "$root" "$out" "$reps" "$wine" "$bench_tree" "$win_tree" <<'PY'
import json, os, subprocess, sys
root, out, reps, wine, bench_tree, win_tree = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4] == "1", \
    sys.argv[5], sys.argv[6]
qob = os.path.join(bench_tree, "src/qob")
exe = os.path.join(win_tree, "src/qob.exe")
env = None
if wine:
    st = json.load(open(os.path.join(win_tree, "wine-harness.json")))
    env = dict(os.environ, WINEPREFIX=st["prefix"], WINEARCH="win32", WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree,mshtml=", DISPLAY=st["display"])

def winpath(p):
    return subprocess.run(["winepath", "-w", p], capture_output=True, text=True, env=env).stdout.strip()

def run(cmd, e=None):
    """The "key value" lines a program prints."""
    r = subprocess.run(cmd, capture_output=True, text=True, env=e, timeout=600)
    vals = {}
    for line in r.stdout.splitlines():
        k, _, v = line.strip().partition(" ")
        if v:
            vals[k] = int(v)
    if r.returncode != 0 or not vals:
        sys.exit(f"run_bridge.sh: {' '.join(cmd)} failed ({r.returncode}): {r.stderr.strip()[:400]}")
    return vals

def best(cmd, keys, e=None):
    runs = [run(cmd, e) for _ in range(reps)]
    b = dict(runs[0])
    for k in keys:
        b[k] = min(r[k] for r in runs)
    return b

cols = [("qob", [qob], None, "linux")]
if wine:
    cols.append(("qob.exe", ["wine", exe], env, "win"))

print(f"best of {reps}")
print()
print(f"{'call (ns per libproc)':24}" + "".join(f"{c[0]:>12}" for c in cols))
row = []
for name, cmd, e, plat in cols:
    path = os.path.join(out, f"{plat}_call.qob")
    r = best(cmd + [winpath(path) if plat == "win" else path], ["call_ms", "base_ms"], e)
    row.append((r["call_ms"] - r["base_ms"]) * 1e6 / r["n"])
print(f"{'abs(i), Cdecl':24}" + "".join(f"{v:12.1f}" for v in row))
print()

lua = best(["lua5.4", os.path.join(root, "bench/bridge_sort.lua")], ["sort_ms"])
py = best(["python3", os.path.join(root, "bench/bridge_sort.py")], ["sort_ms"])
print(f"{'sort 100,000 ints (ms)':24}" + "".join(f"{c[0]:>12}" for c in cols) + f"{'lua':>10}{'python':>10}")
vals = []
for name, cmd, e, plat in cols:
    path = os.path.join(out, f"{plat}_sort.qob")
    r = best(cmd + [winpath(path) if plat == "win" else path], ["sort_ms"], e)
    for k in ("first", "middle", "last"):
        if r[k] != lua[k] or r[k] != py[k]:
            sys.exit(f"run_bridge.sh: {name} sorted differently: {k} {r[k]}, lua {lua[k]}, python {py[k]}")
    vals.append(r["sort_ms"])
print(f"{'qsort, thunk comparator':24}" + "".join(f"{v:12d}" for v in vals) + f"{lua['sort_ms']:10d}{py['sort_ms']:10d}")
for (name, *_), v in zip(cols, vals):
    print(f"  {name}/lua {v / lua['sort_ms']:.2f}   {name}/python {v / py['sort_ms']:.2f}")
PY
