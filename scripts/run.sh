#!/usr/bin/env bash
# Runs qob.exe under Wine, after building whatever is out of date:
#
#   scripts/run.sh                       the package embedded in qob.exe
#   scripts/run.sh app.qob               a package file (a Linux path is handed
#                                        to qob.exe as a Windows path; the whole
#                                        command line is the package path, so
#                                        nothing may follow it)
#
# Wine uses the build tree's private prefix (build/win/wineprefix, created on
# first use). Without $DISPLAY the program gets an Xvfb of its own, stopped
# afterwards. The exit code is qob.exe's (modulo 256, as Linux passes it on).
# Build output goes to stderr, so stdout carries only what the package prints.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

"$root/scripts/setup.sh" >&2
"$root/scripts/build.sh" host win >&2

qob=""
for c in "$root/build/win/qob.exe" "$root/build/win/src/qob.exe"; do
  if [ -f "$c" ]; then qob=$c; break; fi
done
if [ -z "$qob" ]; then
  echo "run.sh: the build made no qob.exe (looked in build/win and build/win/src)" >&2
  exit 2
fi

# Without a display nobody can close the default package's window: ask it to
# close itself after a moment.
if [ -z "${DISPLAY:-}" ] && [ $# -eq 0 ]; then
  echo "run.sh: no \$DISPLAY, running the default package with --autoclose" >&2
  set -- --autoclose
fi

# Not exec: the launcher stays the parent of the Xvfb it may start, and stops it.
set +e
python3 "$root/tests/harness/qobwine.py" launch --build-dir "$root/build/win" -- "$qob" "$@"
exit $?
