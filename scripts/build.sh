#!/usr/bin/env bash
# Configures and builds the trees named on the command line (default: host win).
#   host   portable core, tools and unit tests under ASan/UBSan  -> build/host
#   win    qob.exe and the Windows tests                          -> build/win
#   bench  optimised host build for benchmarks                    -> build/bench
#   fuzz   libFuzzer targets                                      -> build/fuzz
# The win tree assembles its default package with the host tree's qobasm, so
# host is built first whenever win is asked for.
set -euo pipefail
cd "$(dirname "$0")/.."
trees=("$@")
[ ${#trees[@]} -eq 0 ] && trees=(host win)
jobs=$(nproc 2>/dev/null || echo 2)

build_tree() {
  local t=$1; shift
  if [ ! -f "build/$t/build.ninja" ]; then
    cmake --preset "$t" "$@" >/dev/null
  elif [ $# -gt 0 ]; then
    cmake "build/$t" "$@" >/dev/null   # settings given again are applied again
  fi
  cmake --build "build/$t" -j "$jobs"
}

for t in "${trees[@]}"; do
  case "$t" in
    win)
      build_tree host   # the win tree's packages need an up-to-date host qobasm
      build_tree win -DQOBASM_EXECUTABLE="$PWD/build/host/tools/qobasm/qobasm" ;;
    host|bench|fuzz) build_tree "$t" ;;
    *) echo "unknown tree: $t" >&2; exit 2 ;;
  esac
done
