#!/usr/bin/env python3
"""Runs a package test on the Linux host build (ASan + UBSan), with the same
expectations as under Wine (see parse_package_test in qobwine.py):

    qobhost.py --qobasm QOBASM --qob QOB [--include DIR]... TEST.qas

The test is assembled as for Wine, with the host's own shared units first in
the include path (the print unit writes through the C library instead of
kernel32), and run as "QOB out.qob [args]". Message boxes are the host
build's lines "[box] caption | text" on standard error; a sanitizer report
fails the test whatever the exit code."""
import argparse
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from qobwine import HarnessError, diff, normalise_lines, parse_package_test, show_box  # noqa: E402

SANITIZER_EXIT = 86


def host_boxes(stderr):
    """The boxes of the host build's standard error: "[box] caption | text",
    ended by a line feed that no carriage return precedes (the texts
    themselves hold CR LF)."""
    text = stderr.decode("utf-8", errors="backslashreplace")
    boxes, at = [], 0
    while True:
        start = text.find("[box] ", at)
        if start < 0:
            return boxes
        end = start
        while True:
            end = text.find("\n", end)
            if end < 0 or text[end - 1] != "\r":
                break
            end += 1
        record = text[start + 6:] if end < 0 else text[start + 6:end]
        caption, _, body = record.partition(" | ")
        boxes.append((caption, body))
        if end < 0:
            return boxes
        at = end + 1


def main(argv):
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--qobasm", required=True)
    p.add_argument("--qob", required=True)
    p.add_argument("--include", action="append", default=[])
    p.add_argument("--work", required=True)
    p.add_argument("--timeout", type=float, default=60)
    p.add_argument("test")
    a = p.parse_args(argv)
    a.qob, a.qobasm = os.path.abspath(a.qob), os.path.abspath(a.qobasm)
    try:
        expect, args = parse_package_test(a.test)
    except HarnessError as e:
        print(f"FAIL: {e}")
        return 1
    os.makedirs(a.work, exist_ok=True)
    qob_file = os.path.join(a.work, "out.qob")
    if os.path.exists(qob_file):
        os.remove(qob_file)
    asm = [a.qobasm]
    for inc in a.include:
        asm += ["-I", inc]
    asm += ["-I", os.path.dirname(os.path.abspath(a.test)), "-o", qob_file]
    asm += (["--refused"] if expect.refused else []) + [a.test]
    r = subprocess.run(asm, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
    if r.returncode != 0 or not os.path.exists(qob_file):
        sys.stdout.write(r.stdout.decode(errors="replace"))
        print(f"FAIL: qobasm failed with exit code {r.returncode}: {' '.join(asm)}")
        return 1
    # Leaks are not looked for: a package owns its objects, and the tests do
    # not free all of theirs (the unit tests, which do, run with leak checks).
    env = dict(os.environ, ASAN_OPTIONS=f"detect_leaks=0:exitcode={SANITIZER_EXIT}",
               UBSAN_OPTIONS="print_stacktrace=1", LANG="C.UTF-8", LC_ALL="C.UTF-8", TZ="UTC")
    env.update(expect.env)
    cmd = [a.qob, qob_file] + (args.split() if args else [])
    try:
        r = subprocess.run(cmd, cwd=a.work, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           timeout=a.timeout, env=env)
    except subprocess.TimeoutExpired:
        print(f"FAIL: timed out after {a.timeout} s: {' '.join(cmd)}")
        return 1
    for name, data in (("stdout.txt", r.stdout), ("stderr.txt", r.stderr)):
        with open(os.path.join(a.work, name), "wb") as f:
            f.write(data)
    ok = True
    err = r.stderr.decode("utf-8", errors="replace")
    if r.returncode == SANITIZER_EXIT or "Sanitizer" in err or "runtime error:" in err:
        print("FAIL: the sanitizers reported:\n" + err)
        return 1
    if r.returncode != expect.exit & 0xFF:
        print(f"FAIL: exit code {r.returncode}, expected {expect.exit & 0xFF}")
        ok = False
    lines = normalise_lines(r.stdout)
    if lines != expect.stdout:
        print("FAIL: standard output differs")
        print(diff(expect.stdout, lines, "stdout"))
        ok = False
    boxes = [show_box(b) for b in host_boxes(r.stderr)]
    want = [show_box(b) for b in expect.boxes]
    if boxes != want:
        print("FAIL: message boxes differ")
        print(diff(want, boxes, "boxes"))
        ok = False
    if not ok:
        print("stderr:\n" + err)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
