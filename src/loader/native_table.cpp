#include "loader/native_table.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/name_hash.h"
#include "platform/error_report.h"
#include "platform/platform.h"

namespace qob {

namespace {
char* dup(const char* s) {
    size_t n = std::strlen(s);
    auto* d = static_cast<char*>(std::malloc(n + 1));
    if (!d) throw std::bad_alloc();
    std::memcpy(d, s, n + 1);
    return d;
}
}  // namespace

NativeTable::NativeTable() : dir_(platform::current_directory()) {}

NativeTable::~NativeTable() { release_all(); }

// Adds up bytes letter by letter: d, l and t count 8, the second group counts nothing, and the
// other letters from b to v count 4. For "idp" the sum is 4 + 8 + 4 = 16. Characters outside that
// range add nothing.
int32_t NativeTable::cdecl_bytes(const char* letters) {
    int32_t n = 0;
    for (const char* c = letters; *c; ++c) {
        switch (*c) {
            case 'd': case 'l': case 't': n += 8; break;
            case 'g': case 'h': case 'j': case 'k': case 'o': case 'q': case 'r': case 'u': break;
            default:
                if (*c >= 'b' && *c <= 'v') n += 4;
        }
    }
    return n;
}

bool NativeTable::letters_supported(const char* letters) {
    for (const char* c = letters; *c; ++c)
        if (!std::strchr("bcdefilmnpsv", *c)) return false;
    // An empty list gets here at once, so a procedure without arguments passes.
    return true;
}

LibDef* NativeTable::find_library(const char* name, bool late) {
    uint32_t h = name_hash(name);
    for (LibDef* l : libs_)
        if (l->hash == h) return l;
    auto* lib = static_cast<LibDef*>(std::calloc(1, sizeof(LibDef)));
    if (!lib) throw std::bad_alloc();
    lib->hash = h;
    lib->name = dup(name);
    if (!load_libraries) {
        libs_.push_back(lib);
        return lib;
    }
    double started = platform::monotonic_ms();
    if (!dir_.empty()) {
        std::u16string path = dir_;
        path += u'\\';
        path += widen_narrow(name);
#ifndef _WIN32
        path[dir_.size()] = u'/';
#endif
        lib->hInst = platform::load_library_wide(path);
    }
    if (!lib->hInst) lib->hInst = platform::load_library(name);
    library_ms += platform::monotonic_ms() - started;
    if (!lib->hInst && !late) report_loading_error(10, "Library <%s> loading error!", name);
    libs_.push_back(lib);
    return lib;
}

ProcDef* NativeTable::bind(const char* library, const char* name, int return_type, const char* arg_letters,
                           int convention, bool late) {
    // Letters the native call cannot pass would leave the script's values on
    // the stack and shift every later argument: such a declaration is refused.
    if (!letters_supported(arg_letters)) {
        report_loading_error(10, "Unsupported argument types <%s> of lib function <%s> in <%s>", arg_letters, name,
                             library);
        return nullptr;
    }
    auto* p = static_cast<ProcDef*>(std::calloc(1, sizeof(ProcDef)));
    if (!p) throw std::bad_alloc();
    bool is_asm = std::strcmp(library, "asm") == 0;
    // An asm procedure has no library record, so the is_asm return below must stay ahead of the
    // first use of p->library.
    p->library = is_asm ? nullptr : find_library(library, late);
    p->name = dup(name);
    p->param_labels = dup(arg_letters);
    p->hash = name_hash(name);
    p->param_count = static_cast<int32_t>(std::strlen(arg_letters));
    p->return_type = static_cast<uint8_t>(return_type);
    p->type = static_cast<uint8_t>(convention);
    p->late = late ? 1 : 0;
    p->esp_size = convention == conv_cdecl ? cdecl_bytes(arg_letters) : 0;
    p->unicode = 0;
    if (is_asm) {
        procs_.push_back(p);
        return p;
    }
    void* lib = p->library->hInst;
    if (lib) {
        // "#12" asks for ordinal 12. This path leaves unicode at 0.
        if (name[0] == '#') {
            p->proc = platform::library_ordinal(lib, static_cast<uint32_t>(std::strtoul(name + 1, nullptr, 10)));
        } else {
            // The wide variant first: "name" + "W", on the stack for any usual name.
            size_t n = std::strlen(name);
            // Names of up to 254 characters fit here with the "W" and the NUL; longer ones use the
            // heap.
            char local[256];
            char* wide = n + 2 <= sizeof local ? local : static_cast<char*>(std::malloc(n + 2));
            if (!wide) throw std::bad_alloc();
            std::memcpy(wide, name, n);
            wide[n] = 'W';
            wide[n + 1] = 0;
            p->proc = platform::library_symbol(lib, wide);
            if (wide != local) std::free(wide);
            if (!p->proc) {
                p->proc = platform::library_symbol(lib, name);
                // Set before the result is tested: a failed lookup also leaves 1 here, which the
                // late case below resets.
                p->unicode = 1;
            }
        }
    }
    if (p->proc || late) {
        // A late procedure the system lacks keeps no entry point; it is not "unicode".
        if (!p->proc) p->unicode = 0;
        procs_.push_back(p);
        return p;
    }
    report_loading_error(10, "Undefined lib function <%s> in <%s>", name, library);
    // The record has not joined procs_, so nothing else would free it. The library's record stays
    // in libs_ for later binds.
    free_proc(p);
    return nullptr;
}

ProcDef* NativeTable::find_proc(uint32_t hash) const {
    for (ProcDef* p : procs_)
        if (p->hash == hash) return p;
    return nullptr;
}

int NativeTable::unload_library(const char* name) {
    uint32_t h = name_hash(name);
    LibDef* lib = nullptr;
    size_t at = 0;
    for (; at < libs_.size(); ++at)
        if (libs_[at]->hash == h) {
            lib = libs_[at];
            break;
        }
    if (!lib) return 0;
    int removed = 0;
    // Going backwards keeps the index right while erasing: removing entry i shifts only entries
    // already visited.
    for (size_t i = procs_.size(); i-- > 0;) {
        if (procs_[i]->library == lib) {
            // Instructions linked to this procedure keep pointing at it: the
            // record stays alive without an entry point (a call of it is then
            // refused) until the table is released.
            procs_[i]->proc = nullptr;
            // The library record is freed below, so a retired procedure must not keep a pointer to
            // it.
            procs_[i]->library = nullptr;
            retired_.push_back(procs_[i]);
            procs_.erase(procs_.begin() + static_cast<ptrdiff_t>(i));
            ++removed;
        }
    }
    libs_.erase(libs_.begin() + static_cast<ptrdiff_t>(at));
    platform::free_library(lib->hInst);
    std::free(lib->name);
    std::free(lib);
    return removed;
}

void NativeTable::free_proc(ProcDef* p) {
    std::free(p->name);
    std::free(p->param_labels);
    std::free(p);
}

void NativeTable::release_all() {
    for (ProcDef* p : procs_) free_proc(p);
    // Emptying each list after freeing its records lets the destructor run after an explicit
    // release_all without freeing anything twice.
    procs_.clear();
    for (ProcDef* p : retired_) free_proc(p);
    retired_.clear();
    for (LibDef* l : libs_) {
        platform::free_library(l->hInst);
        std::free(l->name);
        std::free(l);
    }
    libs_.clear();
    dir_.clear();
}

}  // namespace qob
