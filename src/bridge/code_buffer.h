// CodeBuffer: the executable pages into which thunks and script-supplied code
// are placed, one buffer per Assembly (created on first use, destroyed with
// it). Code is packed one piece after the other into whole pages; a page is
// never revisited once a new one is started, and nothing placed is ever moved
// or freed before the buffer goes, so code addresses stay valid for the run.
//
// A Thunk is a few dozen bytes of x86 code that native code calls with a
// native calling convention (StdCall, Cdecl or ThisCall). It moves its
// native arguments onto the EvalStack of the calling thread, runs a named
// script method in a root frame and returns the method's int result in eax.
// See code_buffer.cpp for the exact bytes.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/pointer_list.h"
#include "interp/eval_stack.h"
#include "loader/records.h"

namespace qob {

// What a thunk runs: the method (null when no method has the name) and, at
// creation, the main stack. The stack and `this` of one call are kept in
// that call's own ThunkCall record, never here, so overlapping calls of one
// thunk (nested, or on two threads) do not see each other's state.
struct MethodRef {
    Instruction* method;
    void* self;
    EvalStack* stack;
};

struct Thunk {
    char* name;        // copy of the requested name; null for installed code
    void* code;        // first byte in executable memory
    MethodRef* ref;    // null for installed code
    int convention;    // the one the code was made for (CCallingConvention)
};

class CodeBuffer {
  public:
    CodeBuffer();
    ~CodeBuffer();
    CodeBuffer(const CodeBuffer&) = delete;
    CodeBuffer& operator=(const CodeBuffer&) = delete;

    // Copies `n` bytes into executable memory; their address, or null when no
    // memory could be had.
    void* place_code(const void* bytes, size_t n);
    // Where the next `n` bytes would go, starting a new page when the current
    // one lacks room; nothing is reserved.
    void* reserve_space(size_t n);
    // The thunk for the script method of that qualified name, made on first
    // request with `convention` (a later request's convention is ignored).
    // Null when the name names no script method or the method is beyond what
    // a thunk can pass (see code_buffer.cpp).
    Thunk* get_thunk(const char* name, int convention);

    const CPointerList* thunks() const { return thunks_; }
    // The thunk whose code starts at `code`, or null.
    const Thunk* thunk_at(const void* code) const;
    const CPointerList* pages() const { return pages_; }
    size_t page_size() const { return page_size_; }

  private:
    // The page space for `n` bytes (a new page when the current one lacks room).
    uint8_t* page_space(size_t n);

    uint8_t* current_page_ = nullptr;
    uint8_t* staging_ = nullptr;   // 512 bytes: one thunk is assembled here
    size_t page_size_;
    size_t staged_ = 0;
    size_t page_used_ = 0;
    size_t current_size_ = 0;      // size of the current page (larger for big code)
    CPointerList* thunks_ = nullptr;
    CPointerList* pages_ = nullptr;
    CPointerList* page_sizes_ = nullptr;   // size of each page, for its release
};

// The Runtime's code buffer (Runtime::current->assembly.code), created on
// first use.
CodeBuffer* code_buffer();
void destroy_code_buffer(CodeBuffer* buffer);

// Bytes of the thunk that get_thunk would generate for a method, or 0 when
// the method is beyond the generated form (tests read the code through this).
constexpr size_t kStagingBytes = 512;
size_t generate_thunk(uint8_t* out, const MethodRef* ref, int convention);

// The return letters whose value a thunk passes back in eax: the int-like
// ones (i, n, p, and also b, c, e, m).
inline bool thunk_passes_result(int letter) {
    switch (letter) {
        case 'i': case 'n': case 'p': case 'b': case 'c': case 'e': case 'm': return true;
        default: return false;
    }
}

// The per-call record of a thunk call. It lives in the thunk's own native
// frame: [ebp-24] up to [ebp-1].
struct ThunkCall {
    MethodRef* ref;       // [ebp-24]
    EvalStack* stack;     // [ebp-20] the calling thread's stack
    void* self;           // [ebp-16] `this` (ThisCall) or null
    int32_t base;         // [ebp-12] the stack count at entry
    int32_t failed;       // [ebp-8]  no stack, or an argument could not be pushed
    ThunkCall* record;    // [ebp-4]  the record's own address, the routines' first argument
};
static_assert(sizeof(ThunkCall) == 24);

}  // namespace qob
