#!/usr/bin/env bash
# The library benchmarks (lists, streams, maps) side by side in one run:
#
#   bench/run_lib.sh [--reps N] [--no-wine] [name...]
#
#   strings_sort  strings_sort of 200,000 words, case-sensitive and not,
#                 against Python sorted() (key=str.lower for the second)
#                 and Lua table.sort
#   list_sort     list_sort of 200,000 ints with a script comparator (a
#                 thunk), against Lua table.sort with a Lua comparator (and
#                 Python sorted() with cmp_to_key)
#   strings_load  strings_load_from_file of 20 MB of UTF-8 in 10^6 lines,
#                 against Python open(...).read().splitlines() (and Lua)
#   stream_write  10^6 stream_writes of 16 bytes, against io.BytesIO.write
#                 (and a Lua table of pieces joined)
#   stream_hex    16 MiB to hex text and back, against bytes.hex() and
#                 bytes.fromhex() (and Lua gsub with tables)
#   map_hit       10^6 point hit tests over 1,000 rectangles, against the
#                 same loop in plain C++ (bench/map_floor.cpp, the floor)
#   markup_handlers  markup_parse in handler mode over 2 MB (20,000 elements,
#                 5 attributes each) with script handlers, against
#                 xml.parsers.expat with the handlers in Python
#   markup_objects   markup_parse in object mode building 20,000 objects of
#                 five published fields, against ElementTree plus setattr
#
# Every program times its own work and prints "key value" lines: the
# packages with clock() on the host (CPU microseconds) and the performance
# counter under Wine (where the CPU time counts in 10 ms steps), Lua os.clock,
# Python time.process_time, the floor clock() or the performance counter.
# Figures are the best of N runs (default 3) of each program; the check_*
# values must agree across the programs (icheck_* compared in lower case:
# words equal but for case may come in either order). Columns: qob (the
# Linux host binary of build/bench), qob.exe (build/win under Wine with the
# win tree's test harness), lua, python, floor; then the ratios the targets
# name. The trees can be moved with QOB_BENCH_TREE and QOB_WIN_TREE.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
reps=3
wine=1
names=()
while [ $# -gt 0 ]; do
  case "$1" in
    --reps) reps=$2; shift 2 ;;
    --no-wine) wine=0; shift ;;
    -h|--help) sed -n '2,38p' "$0"; exit 0 ;;
    *) names+=("$1"); shift ;;
  esac
done
[ ${#names[@]} -eq 0 ] && names=(strings_sort list_sort strings_load stream_write stream_hex map_hit markup_handlers markup_objects)

bench_tree="${QOB_BENCH_TREE:-$root/build/bench}"
win_tree="${QOB_WIN_TREE:-$root/build/win}"
if [ ! -f "$bench_tree/build.ninja" ]; then
  cmake --preset bench -S "$root" -B "$bench_tree" >/dev/null
fi
cmake --build "$bench_tree" -j "$(nproc)" --target qob qobasm map_floor >/dev/null
out="$bench_tree/qob-bench-lib"
mkdir -p "$out"
qobasm="$bench_tree/tools/qobasm/qobasm"
inc=(-I "$root/package" -I "$root/tests/packages/lib" -I "$root/bench")
for n in "${names[@]}"; do
  "$qobasm" "${inc[@]}" -I "$root/bench/lib_linux" -o "$out/linux_$n.qob" "$root/bench/$n.qas"
  "$qobasm" "${inc[@]}" -I "$root/bench/lib_win" -o "$out/win_$n.qob" "$root/bench/$n.qas"
done
[ -f "$out/lines.txt" ] || python3 "$root/bench/lib_lines.py" "$out"
[ -f "$out/objects.xml" ] || (cd "$root/bench" && python3 markup_doc.py "$out")

exe="$win_tree/src/qob.exe"
if [ "$wine" = 1 ] && { [ ! -f "$exe" ] || ! command -v wine >/dev/null; }; then
  echo "run_lib.sh: no $exe or no wine: the Wine column is left out" >&2
  wine=0
fi
harness="$root/tests/harness/qobwine.py"
if [ "$wine" = 1 ]; then
  python3 "$harness" setup --build-dir "$win_tree" >&2
  trap 'python3 "$harness" cleanup --build-dir "$win_tree" >&2 || true' EXIT
fi

python3 - "$root" "$out" "$reps" "$wine" "$bench_tree" "$win_tree" "${names[@]}" <<'PY'
import json, os, subprocess, sys
root, out, reps, wine, bench_tree, win_tree = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4] == "1", \
    sys.argv[5], sys.argv[6]
names = sys.argv[7:]
env = None
if wine:
    st = json.load(open(os.path.join(win_tree, "wine-harness.json")))
    env = dict(os.environ, WINEPREFIX=st["prefix"], WINEARCH="win32", WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree,mshtml=", DISPLAY=st["display"])

def winpath(p):
    return subprocess.run(["winepath", "-w", p], capture_output=True, text=True, env=env).stdout.strip()

def run(cmd, e=None):
    r = subprocess.run(cmd, capture_output=True, text=True, env=e, cwd=out, timeout=900)
    vals = {}
    for line in r.stdout.splitlines():
        k, _, v = line.strip().partition(" ")
        if v:
            vals[k] = v
    if r.returncode != 0 or not vals:
        sys.exit(f"run_lib.sh: {' '.join(cmd)} failed ({r.returncode}): {r.stderr.strip()[:400]}")
    return vals

def best(cmd, e=None):
    runs = [run(cmd, e) for _ in range(reps)]
    b = dict(runs[0])
    for k in b:
        if k.endswith("_us"):
            b[k] = min(int(r[k]) for r in runs)
    return b

lua, python = ["lua5.4"], ["python3"]
rows = []
for n in names:
    cols = {"qob": best([os.path.join(bench_tree, "src/qob"), os.path.join(out, f"linux_{n}.qob")])}
    if wine:
        cols["qob.exe"] = best(["wine", os.path.join(win_tree, "src/qob.exe"), winpath(os.path.join(out, f"win_{n}.qob"))], env)
    if n == "map_hit":
        cols["floor"] = best([os.path.join(bench_tree, "bench/map_floor")])
        if wine:
            cols["floor.exe"] = best(["wine", os.path.join(win_tree, "bench/map_floor.exe")], env)
    else:
        if os.path.exists(os.path.join(root, "bench", n + ".lua")):
            cols["lua"] = best(lua + [os.path.join(root, "bench", n + ".lua")])
        cols["python"] = best(python + [os.path.join(root, "bench", n + ".py")])
    first = next(iter(cols.values()))
    for k, v in first.items():
        if not k.startswith(("check_", "icheck_")):
            continue
        for c, vals in cols.items():
            a, b = (v.lower(), vals.get(k, "").lower()) if k.startswith("icheck_") else (v, vals.get(k))
            if a != b:
                sys.exit(f"run_lib.sh: {n}: {c} gave {k} {vals.get(k)}, expected {v}")
    for k in first:
        if k.endswith("_us"):
            rows.append((n, k, {c: int(vals[k]) for c, vals in cols.items() if k in vals}))

# The targets: (benchmark, figure, column it is compared with, most allowed).
targets = {("strings_sort", "sort_us"): [("python", 0.7), ("lua", 0.35)],
           ("strings_sort", "isort_us"): [("python", 0.7), ("lua", 0.35)],
           ("list_sort", "sort_us"): [("lua", 1.0)],
           ("strings_load", "load_us"): [("python", 1.0)],
           ("stream_write", "write_us"): [("python", 1.0)],
           ("stream_hex", "to_hex_us"): [("python", 1.0)],
           ("stream_hex", "from_hex_us"): [("python", 1.0)],
           ("map_hit", "hit_us"): [("floor", 1.5)],
           ("markup_handlers", "parse_us"): [("python", 1.0)],
           ("markup_objects", "build_us"): [("python", 1.0)]}
print(f"best of {reps}, milliseconds")
print(f"{'benchmark':<26}{'qob':>9}{'qob.exe':>9}{'lua':>9}{'python':>9}{'floor':>9}   ratios (target)")
failed = False
for n, k, v in rows:
    ms = lambda c: f"{v[c] / 1000:9.1f}" if c in v else f"{'':9}"
    line = f"{n + ' ' + k[:-3]:<26}{ms('qob')}{ms('qob.exe')}{ms('lua')}{ms('python')}{ms('floor')}  "
    for peer, limit in targets.get((n, k), []):
        for c in ("qob", "qob.exe"):
            if c in v and peer in v and v[peer]:
                # The Wine column against the native peer, except the floor,
                # which runs under Wine too.
                p = "floor.exe" if peer == "floor" and c == "qob.exe" and "floor.exe" in v else peer
                r = v[c] / v[p]
                ok = r <= limit
                failed |= not ok
                line += f" {c}/{p} {r:.2f} (<= {limit}){'' if ok else ' MISSED'}"
    print(line)
print("all targets met" if not failed else "some targets missed")
PY
