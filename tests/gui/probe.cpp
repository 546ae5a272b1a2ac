// probe.exe: a small Windows GUI program that does one observable thing per
// mode, so that the tests of the Wine harness and of the message-box watcher
// have a known target. It is a GUI-subsystem program like qob.exe, so its
// standard output travels the same way.
//
//   probe.exe boxes          two message boxes, then exit code 7
//   probe.exe yesno          a Yes/No box (no OK button); exits with the answer
//   probe.exe print          UTF-8 lines on standard output, CR LF and LF ends
//   probe.exe exit N         exit code N (decimal, may be negative or large)
//   probe.exe args ...       prints each argument on its own line
//   probe.exe child          runs "probe.exe boxes" as a child and returns its code
//   probe.exe hang           never ends
//   probe.exe crash          writes through a null pointer
//   probe.exe FILE.qob ...   a stand-in for qob.exe in the tests of the package
//                            runner: reads FILE and performs its "; do-print:",
//                            "; do-box: caption | text", "; do-exit: n" and
//                            "; do-print-args" lines (the last prints each
//                            further argument on its own line)
#include <windows.h>
#include <shellapi.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

namespace {

void out_utf8(const std::string& s) {
  HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD done = 0;
  if (h && h != INVALID_HANDLE_VALUE) WriteFile(h, s.data(), static_cast<DWORD>(s.size()), &done, nullptr);
}

std::string utf8(const std::wstring& w) {
  if (w.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

std::wstring wide(const std::string& s) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

std::wstring unescape(const std::wstring& s) {
  std::wstring o;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == L'\\' && i + 1 < s.size()) {
      wchar_t c = s[i + 1];
      if (c == L'r' || c == L'n' || c == L't' || c == L'\\') {
        o += c == L'r' ? L'\r' : c == L'n' ? L'\n' : c == L't' ? L'\t' : L'\\';
        ++i;
        continue;
      }
    }
    o += s[i];
  }
  return o;
}

int run_script(const wchar_t* path, int argc, wchar_t** argv) {
  HANDLE f = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) {
    out_utf8("probe: cannot open " + utf8(path) + "\n");
    return 99;
  }
  std::string text;
  char buf[4096];
  DWORD got = 0;
  while (ReadFile(f, buf, sizeof buf, &got, nullptr) && got > 0) text.append(buf, got);
  CloseHandle(f);
  int code = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto take = [&](const char* key, std::string& value) {
      size_t k = line.find(key);
      if (k == std::string::npos) return false;
      value = line.substr(k + strlen(key));
      return true;
    };
    std::string v;
    if (take("; do-print:", v)) {
      out_utf8((v.empty() ? v : v.substr(1)) + "\r\n");
    } else if (take("; do-box: ", v)) {
      size_t bar = v.find(" | ");
      std::wstring caption = wide(v.substr(0, bar));
      std::wstring body = bar == std::string::npos ? L"" : unescape(wide(v.substr(bar + 3)));
      MessageBoxW(nullptr, body.c_str(), caption.c_str(), MB_OK);
    } else if (take("; do-exit: ", v)) {
      code = atoi(v.c_str());
    } else if (take("; do-print-args", v)) {
      for (int i = 0; i < argc; ++i) out_utf8(utf8(argv[i]) + "\r\n");
    }
  }
  return code;
}

int run_child() {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring cmd = L"\"" + std::wstring(self) + L"\" boxes";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return 98;
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return static_cast<int>(code);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::wstring mode = argc > 1 ? argv[1] : L"";
  if (mode == L"boxes") {
    MessageBoxW(nullptr, L"first line\r\nsecond: \u00e4\u00f6", L"Probe", MB_OK | MB_ICONINFORMATION);
    MessageBoxW(nullptr, L"tab\there, backslash \\ and \u20ac", L"Probe \u2013 2", MB_OK | MB_ICONERROR);
    return 7;
  }
  if (mode == L"yesno") return MessageBoxW(nullptr, L"Continue?", L"Question", MB_YESNO | MB_ICONQUESTION);
  if (mode == L"print") {
    out_utf8("h\xc3\xa9llo w\xc3\xb6rld\r\n");
    out_utf8("line two \xe2\x82\xac\n");
    out_utf8("last line without end");
    return 0;
  }
  if (mode == L"exit" && argc > 2) return static_cast<int>(static_cast<unsigned>(wcstoll(argv[2], nullptr, 10)));
  if (mode == L"args") {
    for (int i = 2; i < argc; ++i) out_utf8(utf8(argv[i]) + "\n");
    return 0;
  }
  if (mode == L"child") return run_child();
  if (mode == L"hang") {
    Sleep(INFINITE);
    return 0;
  }
  if (mode == L"crash") {
    *static_cast<volatile int*>(nullptr) = 1;
    return 0;
  }
  // Started the way the package runner starts qob.exe: probe.exe FILE.qob ...
  if (mode.size() > 4 && mode.compare(mode.size() - 4, 4, L".qob") == 0)
    return run_script(argv[1], argc - 2, argv + 2);
  out_utf8("probe: unknown mode\n");
  return 97;
}
