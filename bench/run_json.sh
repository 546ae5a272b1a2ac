#!/usr/bin/env bash
# The JSON and compression benchmark: bench/json_bench (the Linux host binary
# of build/bench, and build/win's json_bench.exe under Wine with the test
# harness) and the Python twin bench/json_twin.py, over the document that
# bench/json_data.py writes (10^5 records, ~30 M characters, made once).
#
#   bench/run_json.sh [--no-wine]
#
# Each program prints "key value" lines: medians of 5 runs in ms.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bench_tree=${QOB_BENCH_TREE:-$root/build/bench}
win_tree=${QOB_WIN_TREE:-$root/build/win}
doc=$bench_tree/json_bench_document.json
[ -f "$doc" ] || python3 "$root/bench/json_data.py" "$doc"
echo "== python"
python3 "$root/bench/json_twin.py" "$doc"
echo "== host"
"$bench_tree/bench/json_bench" "$doc"
if [ "${1:-}" != "--no-wine" ] && [ -x "$win_tree/bench/json_bench.exe" ]; then
  echo "== wine"
  h="$root/tests/harness/qobwine.py"
  python3 "$h" setup --build-dir "$win_tree" >/dev/null
  python3 "$h" launch --build-dir "$win_tree" -- "$win_tree/bench/json_bench.exe" "$doc" 2>/dev/null || true
  python3 "$h" cleanup --build-dir "$win_tree" >/dev/null
fi
