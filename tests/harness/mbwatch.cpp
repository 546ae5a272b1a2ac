// mbwatch: runs a Windows program, records every message box it shows and
// presses OK, so that tests can assert on dialogs without a person at the
// screen.
//
//   mbwatch.exe [--out FILE] [--status FILE] [--timeout SECONDS]
//               [--raw-args TEXT] -- PROGRAM [ARGS...]
//
// The program is started suspended inside a job object, so that the watcher
// knows its process and every process it starts, and so that they all end
// when the watcher ends (the job kills them when its last handle closes).
// Standard input, output and error are handed down as inheritable handles:
// whatever the program writes reaches whoever started the watcher.
//
// Every ~20 ms the watcher enumerates the top-level windows. A visible window
// of the dialog class "#32770" owned by one of the job's processes is a
// message box: its caption and text are appended to FILE as one line
//
//   caption<TAB>text<LF>
//
// in UTF-8, with backslash, tab, CR and LF written as \\ \t \r \n. A box is
// recorded once, however long it stays on screen; then its OK button (or its
// default button when it has no OK) is pressed, again after a second if the
// box is still there.
//
// The watcher exits with the program's exit code. Exit codes above 255 do not
// survive the trip to a Linux shell, so the exact code is also written to the
// status FILE as "exit <unsigned decimal>"; after the timeout the whole job is
// terminated, the status is "timeout" and the watcher exits with 124.
// Errors of the watcher itself: status "error <message>", exit code 125.
#include <windows.h>

#include <cstdio>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {

constexpr DWORD kPollMs = 20;
constexpr DWORD kRepressMs = 1000;
constexpr int kExitTimeout = 124;
constexpr int kExitWatcherError = 125;

std::string to_utf8(const std::wstring& w) {
  if (w.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

std::string escape_field(const std::wstring& w) {
  std::string in = to_utf8(w), out;
  for (char c : in) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      default: out += c;
    }
  }
  return out;
}

// Quotes one argument so that the usual command-line parsing of the child
// (CommandLineToArgvW rules) gives it back unchanged.
std::wstring quote_arg(const std::wstring& a) {
  if (!a.empty() && a.find_first_of(L" \t\n\v\"") == std::wstring::npos) return a;
  std::wstring q = L"\"";
  for (size_t i = 0;; ++i) {
    size_t backslashes = 0;
    while (i < a.size() && a[i] == L'\\') { ++i; ++backslashes; }
    if (i == a.size()) {
      q.append(backslashes * 2, L'\\');
      break;
    }
    if (a[i] == L'"') {
      q.append(backslashes * 2 + 1, L'\\');
      q += L'"';
    } else {
      q.append(backslashes, L'\\');
      q += a[i];
    }
  }
  q += L'"';
  return q;
}

void write_all(HANDLE h, const std::string& s) {
  const char* p = s.data();
  size_t left = s.size();
  while (left > 0) {
    DWORD done = 0;
    if (!WriteFile(h, p, static_cast<DWORD>(left), &done, nullptr) || done == 0) return;
    p += done;
    left -= done;
  }
}

void say(const std::wstring& msg) {
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  if (err && err != INVALID_HANDLE_VALUE) write_all(err, "mbwatch: " + to_utf8(msg) + "\n");
}

std::wstring last_error_text() {
  DWORD code = GetLastError();
  wchar_t* buf = nullptr;
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                 nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::wstring s = buf ? buf : L"";
  if (buf) LocalFree(buf);
  while (!s.empty() && (s.back() == L'\n' || s.back() == L'\r' || s.back() == L' ')) s.pop_back();
  return s + L" (error " + std::to_wstring(code) + L")";
}

void write_file(const std::wstring& path, const std::string& content) {
  if (path.empty()) return;
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    say(L"cannot write " + path + L": " + last_error_text());
    return;
  }
  write_all(h, content);
  CloseHandle(h);
}

// Text of a window in another process. WM_GETTEXT is marshalled across
// processes; the timeout keeps a hung target from hanging the watcher.
std::wstring window_text(HWND hwnd) {
  DWORD_PTR len = 0;
  if (SendMessageTimeoutW(hwnd, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 1000, &len)) {
    std::wstring s(len + 1, L'\0');
    DWORD_PTR got = 0;
    if (SendMessageTimeoutW(hwnd, WM_GETTEXT, len + 1, reinterpret_cast<LPARAM>(s.data()), SMTO_ABORTIFHUNG,
                            1000, &got)) {
      s.resize(got);
      return s;
    }
  }
  wchar_t buf[4096];
  int n = GetWindowTextW(hwnd, buf, 4096);
  return std::wstring(buf, n > 0 ? static_cast<size_t>(n) : 0);
}

std::wstring class_of(HWND hwnd) {
  wchar_t name[64];
  int n = GetClassNameW(hwnd, name, 64);
  return std::wstring(name, n > 0 ? static_cast<size_t>(n) : 0);
}

struct ChildSearch {
  HWND found = nullptr;
  std::wstring text;
};

BOOL CALLBACK find_static_text(HWND child, LPARAM lp) {
  auto* s = reinterpret_cast<ChildSearch*>(lp);
  if (_wcsicmp(class_of(child).c_str(), L"Static") != 0) return TRUE;
  std::wstring t = window_text(child);
  if (t.empty()) return TRUE;  // the icon is a Static too
  s->found = child;
  s->text = t;
  return FALSE;
}

// The message text sits in the dialog's Static control with id 0xFFFF; if a
// dialog has none, the first Static with text stands in.
std::wstring box_text(HWND box) {
  if (HWND st = GetDlgItem(box, 0xFFFF)) return window_text(st);
  ChildSearch s;
  EnumChildWindows(box, find_static_text, reinterpret_cast<LPARAM>(&s));
  return s.text;
}

struct ButtonSearch {
  HWND first = nullptr;
};

BOOL CALLBACK find_button(HWND child, LPARAM lp) {
  auto* s = reinterpret_cast<ButtonSearch*>(lp);
  if (_wcsicmp(class_of(child).c_str(), L"Button") == 0 && IsWindowEnabled(child)) {
    s->first = child;
    return FALSE;
  }
  return TRUE;
}

// Presses OK: the IDOK button, else the default button, else the first
// button. The click is posted as the button's BN_CLICKED notification, which
// ends the box's modal loop without the watcher waiting on the target.
void press_ok(HWND box) {
  int id = 0;
  HWND button = GetDlgItem(box, IDOK);
  if (button) {
    id = IDOK;
  } else {
    DWORD_PTR def = 0;
    if (SendMessageTimeoutW(box, DM_GETDEFID, 0, 0, SMTO_ABORTIFHUNG, 500, &def) && HIWORD(def) == DC_HASDEFID) {
      id = LOWORD(def);
      button = GetDlgItem(box, id);
    }
    if (!button) {
      ButtonSearch s;
      EnumChildWindows(box, find_button, reinterpret_cast<LPARAM>(&s));
      button = s.first;
      id = button ? GetDlgCtrlID(button) : IDCANCEL;
    }
  }
  PostMessageW(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

struct Seen {
  HWND hwnd;
  DWORD pressed_at;
};

struct Watch {
  HANDLE job = nullptr;
  DWORD main_pid = 0;
  HANDLE out = INVALID_HANDLE_VALUE;
  std::vector<DWORD> pids;
  std::vector<Seen> seen;
  std::vector<HWND> fresh;

  void refresh_pids() {
    pids.assign(1, main_pid);
    if (!job) return;
    // Room for 256 processes; the target is expected to start few. The ids
    // are read through a pointer into the buffer: the header declares the
    // array with one element, and indexing it past that is undefined (GCC
    // really does read only the first id then).
    constexpr DWORD kMax = 256;
    alignas(JOBOBJECT_BASIC_PROCESS_ID_LIST) unsigned char buf[sizeof(JOBOBJECT_BASIC_PROCESS_ID_LIST) +
                                                               kMax * sizeof(ULONG_PTR)] = {};
    auto* list = reinterpret_cast<JOBOBJECT_BASIC_PROCESS_ID_LIST*>(buf);
    if (QueryInformationJobObject(job, JobObjectBasicProcessIdList, list, sizeof buf, nullptr)) {
      const unsigned char* ids = buf + offsetof(JOBOBJECT_BASIC_PROCESS_ID_LIST, ProcessIdList);
      for (DWORD i = 0; i < list->NumberOfProcessIdsInList && i < kMax; ++i) {
        ULONG_PTR id;
        memcpy(&id, ids + i * sizeof(ULONG_PTR), sizeof id);
        pids.push_back(static_cast<DWORD>(id));
      }
    }
  }

  bool ours(DWORD pid) const {
    for (DWORD p : pids)
      if (p == pid) return true;
    return false;
  }

  static BOOL CALLBACK collect(HWND hwnd, LPARAM lp) {
    auto* w = reinterpret_cast<Watch*>(lp);
    if (!IsWindowVisible(hwnd) || class_of(hwnd) != L"#32770") return TRUE;
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (w->ours(pid)) w->fresh.push_back(hwnd);
    return TRUE;
  }

  void record(HWND box) {
    std::wstring caption = window_text(box);
    std::wstring text = box_text(box);
    std::string line = escape_field(caption) + "\t" + escape_field(text) + "\n";
    if (out != INVALID_HANDLE_VALUE) {
      write_all(out, line);
      FlushFileBuffers(out);
    }
  }

  void poll() {
    // Forget boxes that are gone, so that a handle value reused later by a
    // new box counts as a new box.
    for (size_t i = 0; i < seen.size();) {
      if (!IsWindow(seen[i].hwnd)) {
        seen[i] = seen.back();
        seen.pop_back();
      } else {
        ++i;
      }
    }
    refresh_pids();
    fresh.clear();
    EnumWindows(collect, reinterpret_cast<LPARAM>(this));
    DWORD now = GetTickCount();
    for (HWND box : fresh) {
      Seen* known = nullptr;
      for (Seen& s : seen)
        if (s.hwnd == box) known = &s;
      if (!known) {
        record(box);
        press_ok(box);
        seen.push_back({box, now});
      } else if (now - known->pressed_at >= kRepressMs) {
        press_ok(box);
        known->pressed_at = now;
      }
    }
  }
};

HANDLE inheritable(DWORD which) {
  HANDLE h = GetStdHandle(which);
  if (!h || h == INVALID_HANDLE_VALUE) return nullptr;
  HANDLE dup = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &dup, 0, TRUE, DUPLICATE_SAME_ACCESS))
    return nullptr;
  return dup;
}

int usage() {
  say(L"usage: mbwatch.exe [--out FILE] [--status FILE] [--timeout SECONDS] [--raw-args TEXT] -- PROGRAM [ARGS...]");
  return kExitWatcherError;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::wstring out_path, status_path, raw_args;
  double timeout_s = 0;
  int i = 1;
  for (; i < argc; ++i) {
    std::wstring a = argv[i];
    if (a == L"--") {
      ++i;
      break;
    }
    if (i + 1 >= argc) return usage();
    if (a == L"--out") {
      out_path = argv[++i];
    } else if (a == L"--status") {
      status_path = argv[++i];
    } else if (a == L"--raw-args") {
      raw_args = argv[++i];
    } else if (a == L"--timeout") {
      wchar_t* end = nullptr;
      timeout_s = wcstod(argv[++i], &end);
      if (!end || *end || timeout_s < 0) return usage();
    } else {
      return usage();
    }
  }
  if (i >= argc) return usage();

  std::wstring cmdline = quote_arg(argv[i]);
  for (int k = i + 1; k < argc; ++k) cmdline += L" " + quote_arg(argv[k]);
  if (!raw_args.empty()) cmdline += L" " + raw_args;

  Watch w;
  if (!out_path.empty()) {
    w.out = CreateFileW(out_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (w.out == INVALID_HANDLE_VALUE) {
      std::wstring msg = L"cannot create " + out_path + L": " + last_error_text();
      say(msg);
      write_file(status_path, "error " + to_utf8(msg) + "\n");
      return kExitWatcherError;
    }
  }

  w.job = CreateJobObjectW(nullptr, nullptr);
  if (w.job) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(w.job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  }

  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = inheritable(STD_INPUT_HANDLE);
  si.hStdOutput = inheritable(STD_OUTPUT_HANDLE);
  si.hStdError = inheritable(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi{};
  std::vector<wchar_t> buf(cmdline.begin(), cmdline.end());
  buf.push_back(L'\0');
  if (!CreateProcessW(nullptr, buf.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr, nullptr, &si, &pi)) {
    std::wstring msg = L"cannot start " + cmdline + L": " + last_error_text();
    say(msg);
    write_file(status_path, "error " + to_utf8(msg) + "\n");
    return kExitWatcherError;
  }
  for (HANDLE h : {si.hStdInput, si.hStdOutput, si.hStdError})
    if (h) CloseHandle(h);
  if (w.job && !AssignProcessToJobObject(w.job, pi.hProcess)) {
    say(L"cannot put the program in a job, watching its own windows only: " + last_error_text());
    CloseHandle(w.job);
    w.job = nullptr;
  }
  w.main_pid = pi.dwProcessId;
  ResumeThread(pi.hThread);
  CloseHandle(pi.hThread);

  const ULONGLONG start = GetTickCount64();
  const ULONGLONG limit = static_cast<ULONGLONG>(timeout_s * 1000.0);
  bool timed_out = false;
  for (;;) {
    w.poll();
    if (WaitForSingleObject(pi.hProcess, kPollMs) == WAIT_OBJECT_0) break;
    if (limit && GetTickCount64() - start >= limit) {
      timed_out = true;
      break;
    }
  }

  if (timed_out) {
    if (w.job) TerminateJobObject(w.job, kExitTimeout);
    TerminateProcess(pi.hProcess, kExitTimeout);
    WaitForSingleObject(pi.hProcess, 5000);
    wchar_t secs[32];
    swprintf(secs, 32, L"%g", timeout_s);
    say(L"timed out after " + std::wstring(secs) + L" s; the program and what it started were terminated");
    write_file(status_path, "timeout\n");
    return kExitTimeout;
  }

  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  // Whatever the program left running ends with it.
  if (w.job) TerminateJobObject(w.job, 1);
  if (w.out != INVALID_HANDLE_VALUE) CloseHandle(w.out);
  write_file(status_path, "exit " + std::to_string(code) + "\n");
  ExitProcess(code);
}
