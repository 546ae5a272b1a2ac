// Native binding against real DLLs under Windows: the wide-name rule, ordinals,
// late procedures, cdecl byte counts, and the start directory searched first.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/runtime.h"

using namespace qob;

// Two steps are needed because ## pastes its operand unexpanded. QOB_WIDEN first expands
// QOB_PROBE_DLL to its string literal, and QOB_WIDEN2 then puts the L before it; a single macro
// would produce the name LQOB_PROBE_DLL.
#define QOB_WIDEN2(x) L##x
#define QOB_WIDEN(x) QOB_WIDEN2(x)
#define QOB_PROBE_DLL_W QOB_WIDEN(QOB_PROBE_DLL)


namespace {

// The ordinal under which `module` exports `name`, read from its export directory.
int export_ordinal(HMODULE module, const char* name) {
    // An HMODULE is the address at which the image is mapped, so the relative addresses in its
    // headers become pointers by adding base.
    auto* base = reinterpret_cast<const uint8_t*>(module);
    auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& d = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    auto* exp = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + d.VirtualAddress);
    auto* names = reinterpret_cast<const DWORD*>(base + exp->AddressOfNames);
    // Runs parallel to names, but holds indexes into the function table, not ordinals. The
    // directory's Base must be added: with Base 1, an entry of 5 is ordinal 6.
    auto* ords = reinterpret_cast<const WORD*>(base + exp->AddressOfNameOrdinals);
    for (DWORD i = 0; i < exp->NumberOfNames; ++i)
        if (std::strcmp(reinterpret_cast<const char*>(base + names[i]), name) == 0)
            return static_cast<int>(exp->Base + ords[i]);
    return -1;
}

}  // namespace

TEST(WinNativeBinding, WideNameOrdinalAndLate) {
    Runtime rt;
    NativeTable& n = rt.natives;
    ProcDef* box = n.bind("user32.dll", "MessageBox", 'i', "pssi", conv_stdcall, false);
    ASSERT_NE(box, nullptr);
    // user32 exports only the A and W forms of this function, so the plain name must lead to the W
    // one. The unicode flag is false in that case and true for a name found as written.
    EXPECT_EQ(box->proc, reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("user32.dll"), "MessageBoxW")));
    EXPECT_FALSE(box->unicode);
    ProcDef* tick = n.bind("kernel32.dll", "GetTickCount", 'i', "", conv_stdcall, false);
    ASSERT_NE(tick, nullptr);
    EXPECT_TRUE(tick->unicode);   // found only under its plain name
    EXPECT_EQ(tick->proc, reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetTickCount")));

    int ord = export_ordinal(GetModuleHandleA("kernel32.dll"), "GetTickCount");
    ASSERT_GT(ord, 0);
    // A name of '#' and a decimal number asks for the export with that ordinal. The number is
    // looked up at run time because it differs between Windows versions.
    std::string by_ordinal = "#" + std::to_string(ord);
    ProcDef* o = n.bind("kernel32.dll", by_ordinal.c_str(), 'i', "", conv_stdcall, false);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->proc, tick->proc);

    // With late set, a missing export still yields a ProcDef, whose proc is null. The next check
    // uses another name without late and gets no ProcDef.
    ProcDef* late = n.bind("user32.dll", "NoSuchExportAnywhere", 'i', "", conv_stdcall, true);
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(late->proc, nullptr);
    EXPECT_EQ(n.bind("user32.dll", "NoSuchExportAnywhere2", 'i', "", conv_stdcall, false), nullptr);

    ProcDef* c = n.bind("msvcrt.dll", "sprintf", 'i', "ppd", conv_cdecl, false);
    ASSERT_NE(c, nullptr);
    // Two 4-byte pointers and one 8-byte double make 4 + 4 + 8 = 16 bytes of arguments.
    EXPECT_EQ(c->esp_size, 16);
    // Library names are compared with case, so two spellings of one DLL give two entries.
    EXPECT_NE(n.find_library("kernel32.dll", false), n.find_library("Kernel32.dll", false));
}

TEST(WinNativeBinding, StartDirectoryIsSearchedFirst) {
    // A copy of the probe DLL (built beside this program) placed in a fresh
    // directory that is current when the Runtime is created.
    wchar_t self[MAX_PATH], temp[MAX_PATH], old_dir[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring probe(self);
    // Keeps the program's folder with its last separator and appends the DLL's file name.
    probe = probe.substr(0, probe.find_last_of(L"\\/") + 1) + QOB_PROBE_DLL_W;
    GetTempPathW(MAX_PATH, temp);
    // The process id keeps test programs running at the same time out of each other's folder.
    std::wstring dir = std::wstring(temp) + L"qobprobe" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(dir.c_str(), nullptr);
    std::wstring copy = dir + L"\\qobprobe.dll";
    ASSERT_TRUE(CopyFileW(probe.c_str(), copy.c_str(), FALSE));
    GetCurrentDirectoryW(MAX_PATH, old_dir);
    SetCurrentDirectoryW(dir.c_str());
    {
        Runtime rt;
        SetCurrentDirectoryW(old_dir);   // only the directory at creation counts
        ProcDef* p = rt.natives.bind("qobprobe.dll", "QobProbeExport", 'i', "", conv_cdecl, false);
        ASSERT_NE(p, nullptr);
        HMODULE loaded = static_cast<HMODULE>(p->library->hInst);
        wchar_t path[MAX_PATH];
        GetModuleFileNameW(loaded, path, MAX_PATH);
        // Compares the path of the module really loaded, since a successful bind alone would not
        // show which folder it came from. Windows paths ignore case.
        EXPECT_EQ(_wcsicmp(path, copy.c_str()), 0);
        EXPECT_NE(loaded, GetModuleHandleW(nullptr));
        // Windows does not delete a DLL that is still mapped, so it must be unloaded before the
        // cleanup below.
        EXPECT_EQ(rt.natives.unload_library("qobprobe.dll"), 1);
    }
    DeleteFileW(copy.c_str());
    RemoveDirectoryW(dir.c_str());
}
