#!/usr/bin/env bash
# Times the interpreter benchmarks against their Lua 5.4 and Python 3 twins,
# side by side in one run, and prints the table with the qob/lua and
# qob/python ratios.
#
#   bench/run.sh [--reps N] [--no-wine] [--no-python] [name...]
#
# Each benchmark is bench/NAME.qas (assembled with the bench tree's qobasm)
# with NAME.lua and NAME.py beside it (objects_kept, objects without the
# release for as long as the library has no object_free, shares the twins of
# objects). The package returns its result as the
# exit code; its low 8 bits are checked against the number the twins print.
# Times are wall-clock seconds of N runs (default 3): the best and the median
# (the table of medians follows the table of minima):
#   qob      the Linux host binary of the optimised tree, build/bench/src/qob
#   qob.exe  build/win/src/qob.exe under Wine, with the win tree's test
#            harness (its prefix, an Xvfb and one persistent wineserver); the
#            time of running an empty package is subtracted (the start-up of a
#            process under Wine; for the medians, the median of the
#            differences of an empty run and a run of the package, one after
#            the other). One idle package (wine_idle) runs under Wine
#            for the whole table, so that Wine's service processes stay up
#            between the runs and every start costs the same.
# The bench tree is configured and built when missing (cmake --preset bench).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
reps=3
wine=1
python=1
names=()
while [ $# -gt 0 ]; do
  case "$1" in
    --reps) reps=$2; shift 2 ;;
    --no-wine) wine=0; shift ;;
    --no-python) python=0; shift ;;
    -h|--help) sed -n '2,18p' "$0"; exit 0 ;;
    *) names+=("$1"); shift ;;
  esac
done
[ ${#names[@]} -eq 0 ] && names=(fib loop collatz virtual objects objects_kept strings mandel sieve string_keys exceptions)

bench_tree="$root/build/bench"
if [ ! -f "$bench_tree/build.ninja" ]; then
  cmake --preset bench -S "$root" >/dev/null
fi
cmake --build "$bench_tree" -j "$(nproc)" --target qob qobasm >/dev/null
out="$bench_tree/qob-bench"
mkdir -p "$out"

exe="$root/build/win/src/qob.exe"
if [ "$wine" = 1 ] && { [ ! -f "$exe" ] || ! command -v wine >/dev/null; }; then
  echo "run.sh: no $exe or no wine: the Wine column is left out" >&2
  wine=0
fi
# Wine through the test harness of the win tree: its private prefix, one
# Xvfb and one persistent wineserver for the whole run, stopped at the end.
harness="$root/tests/harness/qobwine.py"
if [ "$wine" = 1 ]; then
  python3 "$harness" setup --build-dir "$root/build/win" >&2
  trap 'python3 "$harness" cleanup --build-dir "$root/build/win" >&2 || true' EXIT
fi

inc=(-I "$root/package" -I "$root/bench")
for n in "${names[@]}" empty wine_idle; do
  "$bench_tree/tools/qobasm/qobasm" -w "${inc[@]}" -o "$out/$n.qob" "$root/bench/$n.qas"
done

python3 - "$root" "$out" "$reps" "$wine" "$python" "${names[@]}" <<'PY'
import math, os, subprocess, sys, time
root, out, reps, wine, python = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4] == "1", sys.argv[5] == "1"
names = sys.argv[6:]
qob = os.path.join(root, "build/bench/src/qob")
exe = os.path.join(root, "build/win/src/qob.exe")

wine_env = None
if wine:
    import json
    st = json.load(open(os.path.join(root, "build/win/wine-harness.json")))
    wine_env = dict(os.environ, WINEPREFIX=st["prefix"], WINEARCH="win32", WINEDEBUG="-all",
                    WINEDLLOVERRIDES="mscoree,mshtml=", DISPLAY=st["display"])

def winpath(p):
    return subprocess.run(["winepath", "-w", p], capture_output=True, text=True, env=wine_env).stdout.strip()

def times(cmd, want=None, code=None, runs=None):
    """(best, median) wall-clock time of `reps` runs; None when a run fails its check."""
    ts = []
    for _ in range(runs or reps):
        t0 = time.perf_counter()
        r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                           env=wine_env if cmd[0] == "wine" else None)
        dt = time.perf_counter() - t0
        if want is not None and r.stdout.decode().strip() != str(want):
            return None
        if code is not None and r.returncode != code:
            return None
        ts.append(dt)
    ts.sort()
    m = len(ts) // 2
    return ts[0], (ts[m] if len(ts) % 2 else (ts[m - 1] + ts[m]) / 2)

idle = None
if wine:
    # Wine stops its service processes about a second after the last Windows
    # program ended; the next start then takes seconds. One program that
    # sleeps keeps them up for the whole run.
    idle = subprocess.Popen(["wine", exe, winpath(os.path.join(out, "wine_idle.qob"))],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=wine_env)
    time.sleep(1.0)

expected = {"fib": 832040, "loop": 887459712, "collatz": 837799, "virtual": 10000000,
            "objects": 1000000, "objects_kept": 1000000, "strings": 1000000,
            "members": 1000000, "method_call": 1000000,
            "format": 15778890, "replace": 167772205, "find": 576716850, "to_string": 5888890,
            "str_to_int": 123457000000, "str_to_float": 1234567800, "md5": 8347981}
base = None
expected.update({"date_format": 23000000, "date_parse": 5000000, "date_parse_utc": 5000000, "date_encode": 14499920})
expected.update({"mandel": 16146, "sieve": 148933, "string_keys": 1445000, "exceptions": 200009})
if wine:
    # The start-up is subtracted from every Wine time, so its minimum is
    # taken over more runs; the shortest benchmarks are within its noise.
    base = times(["wine", exe, winpath(os.path.join(out, "empty.qob"))], code=0, runs=max(10, 3 * reps))
rows = []   # (name, (qob, qob.exe, lua, python) best, the same medians)
try:
    for n in names:
        twin = n.replace("_kept", "")
        want = expected[n]
        qob_t = times([qob, os.path.join(out, n + ".qob")], code=want % 256)
        exe_t = None
        if wine and base is not None:
            # Best: the package's best minus the empty package's best. Median:
            # of the differences of pairs run one after the other (a start
            # under Wine varies between runs, so the two medians alone do not
            # pair up).
            diffs = []
            best_t = None
            for _ in range(reps):
                e = times(["wine", exe, winpath(os.path.join(out, "empty.qob"))], code=0, runs=1)
                t = times(["wine", exe, winpath(os.path.join(out, n + ".qob"))], code=want % 256, runs=1)
                if t is None or e is None:
                    best_t = None
                    break
                diffs.append(t[0] - e[0])
                best_t = t[0] if best_t is None else min(best_t, t[0])
            if best_t is not None:
                diffs.sort()
                m = len(diffs) // 2
                med = diffs[m] if len(diffs) % 2 else (diffs[m - 1] + diffs[m]) / 2
                exe_t = (max(best_t - base[0], 0.001), max(med, 0.001))
        lua_t = times(["lua5.4", os.path.join(root, "bench", twin + ".lua")], want=want)
        py_t = times(["python3", os.path.join(root, "bench", twin + ".py")], want=want) if python else None
        cols = (qob_t, exe_t, lua_t, py_t)
        rows.append((n, tuple(None if c is None else c[0] for c in cols),
                     tuple(None if c is None else c[1] for c in cols)))
finally:
    if idle is not None:
        idle.kill()
        idle.wait()

def f(t):
    return "  n/a " if t is None else f"{t:6.3f}"
def r(a, b):
    return "  n/a " if a is None or b is None or b == 0 else f"{a / b:6.2f}"
def geo(pairs):
    v = [a / b for a, b in pairs if a is not None and b]
    return "n/a" if not v else f"{math.exp(sum(math.log(x) for x in v) / len(v)):.2f}"
for which, k in (("best", 1), ("median", 2)):
    print(f"{which} of {reps}:")
    print(f"{'benchmark':<14}{'qob':>8}{'qob.exe':>9}{'lua':>8}{'python':>9}"
          f"{'qob/lua':>9}{'qob/py':>8}{'exe/lua':>9}{'exe/py':>8}")
    for row in rows:
        n, (q, e, l, p) = row[0], row[k]
        print(f"{n:<14}{f(q):>8}{f(e):>9}{f(l):>8}{f(p):>9}{r(q, l):>9}{r(q, p):>8}{r(e, l):>9}{r(e, p):>8}")
    print(f"geometric mean qob/lua {geo([(row[k][0], row[k][2]) for row in rows])}, "
          f"qob.exe/lua {geo([(row[k][1], row[k][2]) for row in rows])}"
          + (f" (Wine start-up {base[0]:.3f} s subtracted from the best)" if base is not None else ""))
for row in rows:
    if row[1][0] is None:
        print(f"{row[0]}: the package failed or returned a wrong result (exit code checked against {expected[row[0]] % 256})")
PY
