#!/usr/bin/env python3
r"""Runs Windows programs of the win build under Wine for the tests.

One private Wine prefix per build tree (<build>/wineprefix), one Xvfb and one
persistent wineserver per test run. ctest starts them with `setup` (a fixture
setup test) and stops them with `cleanup`; every Windows test goes through
`run` or `package`, which read the state file the setup wrote.

  qobwine.py setup    --build-dir D
  qobwine.py cleanup  --build-dir D
  qobwine.py run      --build-dir D --watcher mbwatch.exe --work DIR
                      [--expect-exit N] [--expect-stdout FILE]
                      [--expect-boxes FILE | --any-boxes] [--timeout S]
                      -- PROGRAM [ARGS...]
  qobwine.py package  --build-dir D --watcher mbwatch.exe --work DIR
                      --qobasm QOBASM --qob qob.exe [--include DIR]... TEST.qas
  qobwine.py launch   --build-dir D -- PROGRAM [ARGS...]   (scripts/run.sh)

Every program runs under the message-box watcher, which records the boxes the
program shows (one line each, "caption<TAB>text" with \\ \t \r \n escaped) in
<work>/boxes.txt and presses OK. Arguments that are absolute Linux paths of
existing files or folders are handed to the program as Windows paths.
"""

import argparse
import difflib
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

STATE_NAME = "wine-harness.json"
PREFIX_NAME = "wineprefix"
READY_MARK = ".qob-prefix-ready"
DISPLAYS = range(90, 151)
PREFIX_INIT_TIMEOUT = 300
DEFAULT_TIMEOUT = 60


class HarnessError(Exception):
    pass


def log(msg):
    print(f"qobwine: {msg}", file=sys.stderr, flush=True)


# --------------------------------------------------------------------------
# Processes


def pid_alive(pid):
    """True when pid runs and is not a zombie."""
    if not pid:
        return False
    try:
        with open(f"/proc/{pid}/stat", "rb") as f:
            stat = f.read()
    except OSError:
        return False
    # The state letter follows the parenthesised command name.
    state = stat[stat.rfind(b")") + 2:][:1]
    return state not in (b"Z", b"X")


def proc_environ(pid):
    try:
        with open(f"/proc/{pid}/environ", "rb") as f:
            raw = f.read()
    except OSError:
        return {}
    env = {}
    for item in raw.split(b"\0"):
        k, sep, v = item.partition(b"=")
        if sep:
            env[k.decode(errors="replace")] = v.decode(errors="replace")
    return env


def proc_cmdline(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return [a.decode(errors="replace") for a in f.read().split(b"\0") if a]
    except OSError:
        return []


def stop_pid(pid, name, grace=5.0):
    """TERM, then KILL after `grace` seconds."""
    if not pid_alive(pid):
        return
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    deadline = time.monotonic() + grace
    while time.monotonic() < deadline:
        if not pid_alive(pid):
            return
        time.sleep(0.05)
    log(f"{name} (pid {pid}) ignored SIGTERM, killing it")
    try:
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


def prefix_processes(prefix):
    """Pids of the live processes that run in our private prefix: everything
    Wine started for this build tree, and nothing else."""
    pids = []
    me = os.getpid()
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == me:
            continue
        pid = int(entry)
        if proc_environ(pid).get("WINEPREFIX") == prefix and pid_alive(pid):
            pids.append(pid)
    return pids


# --------------------------------------------------------------------------
# Environment, Xvfb, wineserver, prefix


def wine_env(prefix, display=None, fixed_locale=True):
    env = dict(os.environ)
    env.update(
        WINEPREFIX=prefix,
        WINEARCH="win32",
        WINEDEBUG="-all",
        WINEDLLOVERRIDES="mscoree,mshtml=",
    )
    if display is not None:
        env["DISPLAY"] = display
    env.pop("WAYLAND_DISPLAY", None)
    if fixed_locale:
        # Tests must not depend on who runs them: one locale, UTF-8 file names.
        env["LC_ALL"] = "C.UTF-8"
        env.pop("LANGUAGE", None)
    return env


def start_xvfb(log_path):
    """Starts Xvfb on the first free display of DISPLAYS; returns (pid, ":n")."""
    for n in DISPLAYS:
        if os.path.exists(f"/tmp/.X{n}-lock") or os.path.exists(f"/tmp/.X11-unix/X{n}"):
            continue
        with open(log_path, "ab") as logf:
            proc = subprocess.Popen(
                ["Xvfb", f":{n}", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                stdin=subprocess.DEVNULL, stdout=logf, stderr=logf, start_new_session=True)
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline:
            if proc.poll() is not None:
                break  # lost the display to someone else: try the next one
            if os.path.exists(f"/tmp/.X11-unix/X{n}") and lock_owner(n) == proc.pid:
                return proc.pid, f":{n}"
            time.sleep(0.05)
        if proc.poll() is None:
            stop_pid(proc.pid, "Xvfb")
    raise HarnessError(f"no free X display in :{DISPLAYS[0]}..:{DISPLAYS[-1]} (see {log_path})")


def lock_owner(n):
    try:
        with open(f"/tmp/.X{n}-lock") as f:
            return int(f.read().strip())
    except (OSError, ValueError):
        return None


def server_listening(pid):
    """A wineserver works in its server folder and opens its socket there;
    where that folder is differs between Wine builds, so ask the process."""
    try:
        cwd = os.readlink(f"/proc/{pid}/cwd")
    except OSError:
        return False
    return "/server-" in cwd and os.path.exists(os.path.join(cwd, "socket"))


def wait_no_server(env, timeout=20):
    """Waits for a wineserver of this prefix left by someone else (scripts/run.sh,
    an interrupted run) to go away; kills it when it will not. The prefix is
    private to this build tree, so whatever runs in it was started by us."""
    try:
        subprocess.run(["wineserver", "-w"], env=env, timeout=timeout,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    except subprocess.TimeoutExpired:
        log("a wineserver of this prefix is still running, stopping it")
        subprocess.run(["wineserver", "-k"], env=env, timeout=30,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def start_wineserver(env, log_path):
    prefix = env["WINEPREFIX"]
    with open(log_path, "ab") as logf:
        proc = subprocess.Popen(["wineserver", "-f", "-p"], env=env, stdin=subprocess.DEVNULL,
                                stdout=logf, stderr=logf, start_new_session=True)
    deadline = time.monotonic() + 15
    while time.monotonic() < deadline:
        if proc.poll() is not None:
            raise HarnessError(f"wineserver exited with {proc.returncode} (see {log_path})")
        if server_listening(proc.pid):
            return proc.pid
        time.sleep(0.02)
    stop_pid(proc.pid, "wineserver")
    raise HarnessError(f"wineserver for {prefix} did not open its socket")


def run_quiet(cmd, env, timeout, what):
    """Runs a Wine command with its output in a temporary file. Never a pipe:
    Wine's service processes, started by whichever command comes first, keep
    the handles they inherit for as long as the wineserver runs, and a pipe
    would then never see its end."""
    with tempfile.TemporaryFile() as out:
        try:
            r = subprocess.run(cmd, env=env, timeout=timeout, stdin=subprocess.DEVNULL,
                               stdout=out, stderr=out)
        except subprocess.TimeoutExpired:
            raise HarnessError(f"{what} took longer than {timeout} s")
        if r.returncode != 0:
            out.seek(0)
            sys.stderr.write(out.read().decode(errors="replace"))
            raise HarnessError(f"{what} failed with exit code {r.returncode}")


def prefix_ready(prefix):
    return os.path.exists(os.path.join(prefix, READY_MARK))


def init_prefix(env):
    """Creates the prefix: wineboot -i, then settings for unattended runs. The
    mark file is written last, so a prefix whose creation was interrupted is
    recognised and made again."""
    prefix = env["WINEPREFIX"]
    log(f"creating the Wine prefix {prefix} (takes a while the first time)")
    t0 = time.monotonic()
    run_quiet(["wineboot", "-i"], env, PREFIX_INIT_TIMEOUT, "wineboot -i")
    # A crashing program ends with its exception code and a backtrace on
    # stderr instead of waiting behind a crash dialog.
    run_quiet(["wine", "reg", "add", r"HKCU\Software\Wine\WineDbg", "/v", "ShowCrashDialog",
               "/t", "REG_DWORD", "/d", "0", "/f"], env, 120, "setting ShowCrashDialog")
    set_unmanaged(env, True)
    with open(os.path.join(prefix, READY_MARK), "w") as f:
        f.write("wineboot -i done\n")
    log(f"prefix ready after {time.monotonic() - t0:.1f} s")


X11_KEY = r"HKCU\Software\Wine\X11 Driver"


def unmanaged_now(prefix):
    """Whether the prefix has its windows unmanaged (read from user.reg)."""
    try:
        with open(os.path.join(prefix, "user.reg"), encoding="utf-8", errors="replace") as f:
            text = f.read()
    except OSError:
        return False
    m = re.search(r"^\[Software\\\\Wine\\\\X11 Driver\][^\n]*\n(.*?)(?:^\[|\Z)", text, re.M | re.S)
    return bool(m and re.search(r'^"Managed"="[Nn]', m.group(1), re.M))


def set_unmanaged(env, unmanaged):
    """Xvfb has no window manager. A managed window (Wine's default) then
    waits two seconds for a window manager each time it is hidden, which
    makes every closed message box cost two seconds, so under Xvfb the
    windows are left unmanaged. On a real desktop the manager is wanted."""
    if unmanaged_now(env["WINEPREFIX"]) == unmanaged:
        return
    if unmanaged:
        cmd = ["wine", "reg", "add", X11_KEY, "/v", "Managed", "/t", "REG_SZ", "/d", "N", "/f"]
    else:
        cmd = ["wine", "reg", "delete", X11_KEY, "/v", "Managed", "/f"]
    run_quiet(cmd, env, 120, "setting the X11 driver's Managed mode")


def reset_prefix(prefix):
    if os.path.exists(prefix):
        shutil.rmtree(prefix)
    os.makedirs(prefix)


# --------------------------------------------------------------------------
# State of a test run


def state_path(build_dir):
    return os.path.join(build_dir, STATE_NAME)


def load_state(build_dir):
    try:
        with open(state_path(build_dir)) as f:
            return json.load(f)
    except FileNotFoundError:
        return None


def require_state(build_dir):
    st = load_state(build_dir)
    if st is None:
        raise HarnessError(f"the Wine harness is not running for {build_dir}: run the tests "
                           "through ctest, which starts it (test wine.setup)")
    if not pid_alive(st["wineserver_pid"]) or not pid_alive(st["xvfb_pid"]):
        raise HarnessError(f"the Wine harness of {build_dir} has died (wineserver pid "
                           f"{st['wineserver_pid']}, Xvfb pid {st['xvfb_pid']})")
    return st


def stop_state(st):
    """Stops what a setup started: the wineserver (and with it every process
    of the prefix), then Xvfb. Pids are checked against what we recorded, so
    a pid reused by an unrelated process is left alone."""
    prefix = st["prefix"]
    ws = st.get("wineserver_pid")
    if ws and pid_alive(ws) and proc_environ(ws).get("WINEPREFIX") == prefix:
        env = wine_env(prefix, st.get("display"))
        try:
            # Ends every process of this prefix and then the server itself,
            # saving the registry on the way out.
            subprocess.run(["wineserver", "-k"], env=env, timeout=20, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        except subprocess.TimeoutExpired:
            pass
        deadline = time.monotonic() + 10
        while pid_alive(ws) and time.monotonic() < deadline:
            time.sleep(0.05)
        stop_pid(ws, "wineserver")
    for pid in prefix_processes(prefix):
        log(f"stopping leftover Wine process {pid} ({' '.join(proc_cmdline(pid))})")
        stop_pid(pid, "Wine process", grace=2)
    xv = st.get("xvfb_pid")
    if xv and pid_alive(xv) and any(a.endswith("Xvfb") for a in proc_cmdline(xv)[:1]):
        stop_pid(xv, "Xvfb")


def cmd_setup(a):
    build_dir = os.path.abspath(a.build_dir)
    prefix = os.path.join(build_dir, PREFIX_NAME)
    old = load_state(build_dir)
    if old is not None:
        if owner_alive(old):
            o = old["owner"]
            raise HarnessError(
                f"another test run (pid {o['pid']}: {' '.join(o['cmdline'])}) is using the Wine harness "
                f"of {build_dir}; wait for it, or if it is no test run, stop the harness with "
                f"'{sys.argv[0]} cleanup --force --build-dir {build_dir}'")
        log("stopping the Wine harness left by an earlier run")
        stop_state(old)
        os.remove(state_path(build_dir))
    logs = os.path.join(build_dir, "wine-harness-logs")
    os.makedirs(logs, exist_ok=True)
    xvfb_pid, display = start_xvfb(os.path.join(logs, "xvfb.log"))
    # The owner is the test run (ctest) that started the harness; while it
    # lives, the harness is in use.
    owner = os.getppid()
    st = {"prefix": prefix, "display": display, "xvfb_pid": xvfb_pid, "wineserver_pid": None,
          "owner": {"pid": owner, "cmdline": proc_cmdline(owner)}}
    try:
        env = wine_env(prefix, display)
        if not prefix_ready(prefix):
            if os.path.exists(prefix):
                wait_no_server(env)
            reset_prefix(prefix)
        else:
            wait_no_server(env)
        st["wineserver_pid"] = start_wineserver(env, os.path.join(logs, "wineserver.log"))
        with open(state_path(build_dir), "w") as f:
            json.dump(st, f, indent=1)
        if not prefix_ready(prefix):
            init_prefix(env)
        else:
            # Also brings up the prefix's services now rather than in the
            # first test.
            set_unmanaged(env, True)
            run_quiet(["wine", "cmd", "/c", "exit"], env, 120, "starting Wine")
    except BaseException:
        stop_state(st)
        if os.path.exists(state_path(build_dir)):
            os.remove(state_path(build_dir))
        raise
    log(f"Xvfb {display} (pid {xvfb_pid}), wineserver pid {st['wineserver_pid']}, prefix {prefix}")
    return 0


def owner_alive(st):
    o = st.get("owner") or {}
    return pid_alive(o.get("pid")) and proc_cmdline(o["pid"]) == o.get("cmdline")


def cmd_cleanup(a):
    build_dir = os.path.abspath(a.build_dir)
    st = load_state(build_dir)
    if st is None:
        log("nothing to stop")
        return 0
    # Only the run that started the harness stops it, or anyone once that
    # run has ended: the cleanup test of a second ctest, whose setup was
    # refused, must not pull the harness from under the first.
    if owner_alive(st) and st["owner"]["pid"] != os.getppid() and not a.force:
        log(f"the harness belongs to a running test run (pid {st['owner']['pid']}), left alone")
        return 0
    stop_state(st)
    os.remove(state_path(build_dir))
    left = [p for p in (st.get("wineserver_pid"), st.get("xvfb_pid")) if pid_alive(p)]
    left += prefix_processes(st["prefix"])
    if left:
        log(f"still running: {left}")
        return 1
    log(f"stopped Xvfb {st['display']} and the wineserver")
    return 0


# --------------------------------------------------------------------------
# Running a program


def to_windows_paths(paths, env):
    """Linux paths to Windows paths. In a prefix whose drive Z: is the Linux
    root (Wine's default) that is a rewrite; otherwise winepath answers, in
    one call for all paths."""
    if not paths:
        return []
    try:
        z_is_root = os.readlink(os.path.join(env["WINEPREFIX"], "dosdevices", "z:")) == "/"
    except OSError:
        z_is_root = False
    if z_is_root and all(p.startswith("/") for p in paths):
        return ["Z:\\" + os.path.normpath(p).lstrip("/").replace("/", "\\") for p in paths]
    return winepath(paths, env)


def winepath(paths, env):
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        r = subprocess.run(["winepath", "-w", *paths], env=env, stdin=subprocess.DEVNULL,
                           stdout=out, stderr=err, timeout=60)
        out.seek(0)
        err.seek(0)
        lines = out.read().decode("utf-8", errors="surrogateescape").splitlines()
        if r.returncode != 0 or len(lines) != len(paths):
            raise HarnessError(f"winepath -w failed for {paths}: {err.read().decode(errors='replace')}")
    return lines


def convert_args(args, env):
    """Absolute Linux paths of existing files become Windows paths."""
    idx = [i for i, x in enumerate(args) if x.startswith("/") and os.path.exists(x)]
    conv = to_windows_paths([args[i] for i in idx], env)
    args = list(args)
    for i, w in zip(idx, conv):
        args[i] = w
    return args


def normalise_lines(data):
    """Bytes of output to a list of lines: UTF-8, CR LF or LF line ends, no
    empty piece after a final line end."""
    text = data.decode("utf-8", errors="backslashreplace").replace("\r\n", "\n")
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    return lines


def unescape(s):
    out, i = [], 0
    table = {"\\": "\\", "t": "\t", "r": "\r", "n": "\n"}
    while i < len(s):
        c = s[i]
        if c == "\\" and i + 1 < len(s) and s[i + 1] in table:
            out.append(table[s[i + 1]])
            i += 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


def escape(s):
    return s.replace("\\", "\\\\").replace("\t", "\\t").replace("\r", "\\r").replace("\n", "\\n")


def read_boxes(path):
    """Records of the watcher (or an expectation file in its format) as
    [(caption, text)]."""
    boxes = []
    with open(path, "rb") as f:
        for raw in f.read().decode("utf-8", errors="backslashreplace").split("\n"):
            raw = raw.rstrip("\r")
            if not raw:
                continue
            caption, sep, text = raw.partition("\t")
            if not sep:
                raise HarnessError(f"{path}: a box record needs a tab between caption and text: {raw!r}")
            boxes.append((unescape(caption), unescape(text)))
    return boxes


def show_box(b):
    return f"{escape(b[0])} | {escape(b[1])}"


def diff(expected, actual, what):
    return "\n".join(difflib.unified_diff(expected, actual, f"expected {what}", f"actual {what}",
                                          lineterm=""))


def parse_status(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            s = f.read().strip()
    except FileNotFoundError:
        return None, "the watcher wrote no status"
    if s == "timeout":
        return None, "timed out"
    m = re.fullmatch(r"exit (\d+)", s)
    if m:
        return int(m.group(1)), None
    return None, s or "empty status"


def parse_exit_code(text):
    v = int(text, 0)
    return v & 0xFFFFFFFF


def show_code(v):
    signed = v - (1 << 32) if v >= 1 << 31 else v
    return f"{v} (0x{v:08X})" if signed < 0 or v > 255 else str(v)


class Expect:
    def __init__(self):
        self.exit = 0
        self.stdout = None   # list of lines, or None: not checked
        self.boxes = []      # list of (caption, text), or None: not checked
        self.env = {}        # environment variables of the run


class Result:
    def __init__(self):
        self.code = None     # exit code, unsigned 32 bits
        self.problem = None  # why there is no exit code
        self.out = b""       # standard output (and error, when merged)
        self.err = b""       # standard error
        self.boxes = []      # [(caption, text)] as the watcher recorded them


def run_watched(st, watcher, work, program, args, timeout, raw_args=None, merge_stderr=False, extra_env=None):
    """Runs program under the watcher, with its output in <work>."""
    os.makedirs(work, exist_ok=True)
    boxes_path = os.path.join(work, "boxes.txt")
    status_path = os.path.join(work, "status.txt")
    stdout_path = os.path.join(work, "stdout.txt")
    stderr_path = os.path.join(work, "stderr.txt")
    for p in (boxes_path, status_path, stderr_path):
        if os.path.exists(p):
            os.remove(p)
    env = wine_env(st["prefix"], st["display"])
    if extra_env:
        env.update(extra_env)
    if os.path.exists(program):
        program = os.path.abspath(program)
    wprog, *wargs = convert_args([program, *args], env)
    wboxes, wstatus = to_windows_paths([boxes_path, status_path], env)
    cmd = ["wine", watcher, "--out", wboxes, "--status", wstatus, "--timeout", f"{timeout:g}"]
    if raw_args:
        cmd += ["--raw-args", raw_args]
    cmd += ["--", wprog, *wargs]
    log("running " + " ".join(cmd[1:]))
    r = Result()
    # Output goes to files, not pipes (see run_quiet).
    with open(stdout_path, "wb") as out_f, open(os.devnull if merge_stderr else stderr_path, "wb") as err_f:
        proc = subprocess.Popen(cmd, env=env, cwd=work, stdin=subprocess.DEVNULL, stdout=out_f,
                                stderr=out_f if merge_stderr else err_f, start_new_session=True)
        try:
            proc.wait(timeout=timeout + 30)
        except subprocess.TimeoutExpired:
            # The watcher should have ended the program itself; killing the
            # watcher closes its job, which ends whatever it started.
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
            r.problem = f"no answer from the watcher after {timeout + 30:g} s"
    with open(stdout_path, "rb") as f:
        r.out = f.read()
    if not merge_stderr:
        with open(stderr_path, "rb") as f:
            r.err = f.read()
    if r.problem:
        return r
    r.code, r.problem = parse_status(status_path)
    if r.problem == "the watcher wrote no status":
        r.problem += f" (wine exited with {proc.returncode})"
    if os.path.exists(boxes_path):
        r.boxes = read_boxes(boxes_path)
    return r


def show_output(title, data):
    if data:
        print(f"---- {title} ----")
        sys.stdout.write(data.decode("utf-8", errors="backslashreplace"))
        if not data.endswith(b"\n"):
            print()


def check(expect, r):
    """Prints the program's output and what differs; returns True on a pass."""
    show_output("standard output", r.out)
    show_output("standard error", r.err)
    if r.boxes:
        print("---- message boxes ----")
        for b in r.boxes:
            print(show_box(b))
    ok = True
    if r.problem:
        print(f"FAIL: {r.problem}")
        ok = False
    elif r.code != expect.exit:
        print(f"FAIL: exit code {show_code(r.code)}, expected {show_code(expect.exit)}")
        ok = False
    lines = normalise_lines(r.out)
    if expect.stdout is not None and lines != expect.stdout:
        print("FAIL: standard output differs")
        print(diff(expect.stdout, lines, "stdout"))
        ok = False
    if expect.boxes is not None:
        want = [show_box(b) for b in expect.boxes]
        got = [show_box(b) for b in r.boxes]
        if want != got:
            if not want:
                print("FAIL: message boxes were shown, none expected")
            else:
                print("FAIL: message boxes differ")
            print(diff(want, got, "boxes"))
            ok = False
    if ok:
        print("PASS")
    sys.stdout.flush()
    return ok


def cmd_run(a):
    st = require_state(os.path.abspath(a.build_dir))
    if not a.program:
        raise HarnessError("no program given after --")
    e = Expect()
    e.exit = parse_exit_code(a.expect_exit)
    if a.expect_stdout:
        with open(a.expect_stdout, "rb") as f:
            e.stdout = normalise_lines(f.read())
    e.boxes = None if a.any_boxes else (read_boxes(a.expect_boxes) if a.expect_boxes else [])
    # Unless stdout is compared, stderr goes with it, in the order written.
    r = run_watched(st, a.watcher, os.path.abspath(a.work), a.program[0], a.program[1:], a.timeout,
                    merge_stderr=e.stdout is None)
    return 0 if check(e, r) else 1


# --------------------------------------------------------------------------
# Package tests

DIRECTIVE = re.compile(r";\s*(expect|expect-exit|expect-box|args|env|assemble|needs):(.*)$")
ENV_NAME = re.compile(r"[A-Za-z_][A-Za-z0-9_]*$")


def parse_package_test(path):
    """Expectations of a package test, from its comments:
         ; expect: <line>              one line of standard output, in order
         ; expect-exit: <n>            exit code (default 0)
         ; expect-box: <caption> | <text>   one message box, in order
         ; args: <command line text>   appended to qob.exe's command line (the
                                       runtime takes the whole line as the
                                       package path: a test of that case)
         ; env: NAME=VALUE             an environment variable of the run (TZ,
                                       LANG, ...); LANG also sets LC_ALL, which
                                       the harness otherwise fixes to C.UTF-8
         ; assemble: refused           the loader refuses the package: qobasm
                                       must find that and write it all the same
         ; needs: windows              not run on the host build (qobhost.py)
    Without expect-box lines the program must show no message box."""
    e = Expect()
    e.stdout = []
    e.env = {}
    e.refused = False
    args = None
    with open(path, "rb") as f:
        text = f.read().decode("utf-8")
    for n, line in enumerate(text.splitlines(), 1):
        m = DIRECTIVE.search(line)
        if not m:
            continue
        key, value = m.group(1), m.group(2)
        where = f"{path}:{n}"
        if key == "expect":
            e.stdout.append(value[1:] if value.startswith(" ") else value)
        elif key == "expect-exit":
            try:
                e.exit = parse_exit_code(value.strip())
            except ValueError:
                raise HarnessError(f"{where}: expect-exit needs a number, not {value.strip()!r}")
        elif key == "expect-box":
            caption, sep, body = value.strip().partition(" | ")
            if not sep:
                raise HarnessError(f"{where}: expect-box needs '<caption> | <text>'")
            e.boxes.append((unescape(caption.strip()), unescape(body)))
        elif key == "needs":
            if value.strip() != "windows":
                raise HarnessError(f"{where}: needs knows only 'windows'")
        elif key == "assemble":
            if value.strip() != "refused":
                raise HarnessError(f"{where}: assemble knows only 'refused'")
            e.refused = True
        elif key == "args":
            if args is not None:
                raise HarnessError(f"{where}: a second args line")
            args = value.strip()
        elif key == "env":
            name, sep, val = value.strip().partition("=")
            if not sep or not ENV_NAME.match(name):
                raise HarnessError(f"{where}: env needs NAME=VALUE")
            e.env[name] = val
            if name == "LANG":
                e.env["LC_ALL"] = val
    return e, args


def cmd_package(a):
    st = require_state(os.path.abspath(a.build_dir))
    test = os.path.abspath(a.test)
    expect, args = parse_package_test(test)
    work = os.path.abspath(a.work)
    os.makedirs(work, exist_ok=True)
    qob_file = os.path.join(work, "out.qob")
    if os.path.exists(qob_file):
        os.remove(qob_file)
    asm = [a.qobasm]
    for inc in a.include:
        asm += ["-I", inc]
    asm += ["-I", os.path.dirname(test), "-o", qob_file] + (["--refused"] if expect.refused else []) + [test]
    r = subprocess.run(asm, cwd=work, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, timeout=120)
    if r.returncode != 0 or not os.path.exists(qob_file):
        sys.stdout.write(r.stdout.decode(errors="replace"))
        print(f"FAIL: qobasm failed with exit code {r.returncode}: {' '.join(asm)}")
        return 1
    r = run_watched(st, a.watcher, work, a.qob, [qob_file], a.timeout, raw_args=args, extra_env=expect.env)
    return 0 if check(expect, r) else 1


# --------------------------------------------------------------------------
# Interactive runs (scripts/run.sh)


def cmd_launch(a):
    build_dir = os.path.abspath(a.build_dir)
    prefix = os.path.join(build_dir, PREFIX_NAME)
    if not a.program:
        raise HarnessError("no program given after --")
    xvfb_pid = None
    display = os.environ.get("DISPLAY") or None
    try:
        if not display:
            os.makedirs(build_dir, exist_ok=True)
            xvfb_pid, display = start_xvfb(os.path.join(build_dir, "xvfb-run.log"))
        env = wine_env(prefix, display, fixed_locale=False)
        if not prefix_ready(prefix):
            if os.path.exists(prefix):
                wait_no_server(env)
            reset_prefix(prefix)
            init_prefix(env)
        set_unmanaged(env, xvfb_pid is not None)
        program = a.program[0]
        if not os.path.isfile(program):
            raise HarnessError(f"no such program: {program}")
        args = a.program[1:]
        if args and os.path.isfile(args[0]):
            args[0] = winepath([os.path.abspath(args[0])], env)[0]
        return subprocess.call(["wine", program, *args], env=env)
    finally:
        if xvfb_pid:
            # Wine's desktop process holds on to the display until its
            # wineserver ends, a few seconds after the program.
            try:
                subprocess.run(["wineserver", "-w"], env=wine_env(prefix), timeout=10,
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
            except subprocess.TimeoutExpired:
                pass
            stop_pid(xvfb_pid, "Xvfb")


# --------------------------------------------------------------------------


def main(argv):
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    sub = p.add_subparsers(dest="cmd", required=True)

    def common(sp):
        sp.add_argument("--build-dir", required=True)

    sp = sub.add_parser("setup")
    common(sp)
    sp.set_defaults(fn=cmd_setup)
    sp = sub.add_parser("cleanup")
    common(sp)
    sp.add_argument("--force", action="store_true",
                    help="stop the harness even while the test run that started it lives")
    sp.set_defaults(fn=cmd_cleanup)

    sp = sub.add_parser("run")
    common(sp)
    sp.add_argument("--watcher", required=True)
    sp.add_argument("--work", required=True)
    sp.add_argument("--expect-exit", default="0")
    sp.add_argument("--expect-stdout")
    g = sp.add_mutually_exclusive_group()
    g.add_argument("--expect-boxes")
    g.add_argument("--any-boxes", action="store_true")
    sp.add_argument("--timeout", type=float, default=DEFAULT_TIMEOUT)
    sp.add_argument("program", nargs=argparse.REMAINDER)
    sp.set_defaults(fn=cmd_run)

    sp = sub.add_parser("package")
    common(sp)
    sp.add_argument("--watcher", required=True)
    sp.add_argument("--work", required=True)
    sp.add_argument("--qobasm", required=True)
    sp.add_argument("--qob", required=True)
    sp.add_argument("--include", action="append", default=[])
    sp.add_argument("--timeout", type=float, default=DEFAULT_TIMEOUT)
    sp.add_argument("test")
    sp.set_defaults(fn=cmd_package)

    sp = sub.add_parser("launch")
    common(sp)
    sp.add_argument("program", nargs=argparse.REMAINDER)
    sp.set_defaults(fn=cmd_launch)

    a = p.parse_args(argv)
    if getattr(a, "program", None) and a.program[0] == "--":
        a.program = a.program[1:]
    try:
        return a.fn(a)
    except HarnessError as e:
        log(f"error: {e}")
        return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
