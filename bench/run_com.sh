#!/usr/bin/env bash
# The COM late-binding benchmark, under Wine:
#
#   bench/run_com.sh [--reps N]
#
# 10^5 "comget Item.1" on a Scripting.Dictionary holding one key
# (bench/com_item.qas, run by build/win/src/qob.exe) against com_floor.exe,
# which makes the same calls from C++ (GetIDsOfNames, a BSTR argument,
# Invoke, the result cleared). Each times its own loop with the system clock
# and prints the milliseconds; the table gives the best of N runs (default 5)
# and the ratio. Uses the win tree's test harness (its prefix, an Xvfb and one
# persistent wineserver) and the host tree's qobasm; the trees can be moved
# with QOB_WIN_TREE and QOB_HOST_TREE.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
reps=5
while [ $# -gt 0 ]; do
  case "$1" in
    --reps) reps=$2; shift 2 ;;
    -h|--help) sed -n '2,15p' "$0"; exit 0 ;;
    *) echo "run_com.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
win_tree="${QOB_WIN_TREE:-$root/build/win}"
host_tree="${QOB_HOST_TREE:-$root/build/host}"
cmake --build "$win_tree" --target qob com_floor >/dev/null
out="$win_tree/qob-bench-com"
mkdir -p "$out"
"$host_tree/tools/qobasm/qobasm" -w -I "$root/package" -I "$root/tests/packages/lib" \
  -o "$out/com_item.qob" "$root/bench/com_item.qas"
harness="$root/tests/harness/qobwine.py"
python3 "$harness" setup --build-dir "$win_tree" >&2
trap 'python3 "$harness" cleanup --build-dir "$win_tree" >&2 || true' EXIT

python3 - "$win_tree" "$out" "$reps" <<'PY'
import json, os, subprocess, sys
win_tree, out, reps = sys.argv[1], sys.argv[2], int(sys.argv[3])
st = json.load(open(os.path.join(win_tree, "wine-harness.json")))
env = dict(os.environ, WINEPREFIX=st["prefix"], WINEARCH="win32", WINEDEBUG="-all",
           WINEDLLOVERRIDES="mscoree,mshtml=", DISPLAY=st["display"])

def winpath(p):
    return subprocess.run(["winepath", "-w", p], capture_output=True, text=True, env=env).stdout.strip()

def best(cmd, code):
    times = []
    for _ in range(reps):
        r = subprocess.run(cmd, capture_output=True, text=True, env=env, timeout=600)
        if r.returncode != code:
            sys.exit(f"run_com.sh: {' '.join(cmd)} exited with {r.returncode}: {r.stdout.strip()[:200]}")
        times.append(int(r.stdout.split()[0]))
    return min(times)

qob = best(["wine", os.path.join(win_tree, "src/qob.exe"), winpath(os.path.join(out, "com_item.qob"))], 1)
floor = best(["wine", os.path.join(win_tree, "bench/com_floor.exe")], 1)
print(f"best of {reps}: 10^5 Item(\"k\") on Scripting.Dictionary")
print(f"  comget Item.1 (qob.exe)  {qob:6d} ms")
print(f"  C++ Invoke loop (floor)  {floor:6d} ms")
print(f"  qob/floor                {qob / floor:6.2f}")
PY
