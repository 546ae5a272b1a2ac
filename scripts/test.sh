#!/usr/bin/env bash
# Builds everything and passes every test:
#   build/host  unit tests of the portable core and the tools, under ASan + UBSan
#   build/win   Windows unit tests, package tests and GUI tests, under Wine + Xvfb
#   build/fuzz  bounded runs of the loader and text fuzzers (clang libFuzzer, ASan + UBSan)
# Works from a fresh checkout: installs what is missing, configures both trees,
# creates the Wine prefix on first use. Exits non-zero when anything fails.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

"$root/scripts/setup.sh" || exit 1
"$root/scripts/build.sh" host win fuzz || { echo "test.sh: build failed" >&2; exit 1; }

jobs=$(nproc 2>/dev/null || echo 2)
# Wine tests each start a few processes; more than 8 at once only adds noise.
win_jobs=$(( jobs < 8 ? jobs : 8 ))

# ctest's cleanup test stops Xvfb and the wineserver; this covers an
# interrupted run (Ctrl-C), where ctest never gets to it. A harness that
# another, still running ctest of this tree started is left alone.
stop_wine() { python3 "$root/tests/harness/qobwine.py" cleanup --build-dir "$root/build/win" >/dev/null 2>&1 || true; }
trap stop_wine EXIT
trap 'exit 130' INT TERM

run_tree() {  # tree, jobs
  ctest --test-dir "build/$1" --output-on-failure -j "$2" 2>&1 | tee "build/$1/ctest.log"
  return "${PIPESTATUS[0]}"
}

run_tree host "$jobs"; host_rc=$?
run_tree win "$win_jobs"; win_rc=$?
run_tree fuzz 1; fuzz_rc=$?

summary() {  # tree, rc
  local line
  line=$(grep -E '^[0-9]+% tests passed' "build/$1/ctest.log" | tail -1)
  [ -n "$line" ] || line="no result (ctest exit code $2)"
  printf '  %-5s %s\n' "$1" "$line"
}
echo
echo "==== test summary ===="
summary host "$host_rc"
summary win "$win_rc"
summary fuzz "$fuzz_rc"
if [ "$host_rc" -ne 0 ] || [ "$win_rc" -ne 0 ] || [ "$fuzz_rc" -ne 0 ]; then
  echo "FAILED (failures above; full logs in build/<tree>/ctest.log)"
  exit 1
fi
echo "all tests passed"
