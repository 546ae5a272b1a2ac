// list_sort: the quicksort of quicksort.h with the script's comparator, a
// native function (StdCall) taking (item, item, user) and giving an int32,
// as EntryPoint makes one of a script method.
//
// The comparator is called as its thunk would be entered, with one shortcut:
// when the address is the code of one of the runtime's own thunks (StdCall
// or Cdecl) whose method takes its (up to three) arguments in i, m, n or p
// slots and has no string slots, the method runs directly on the calling
// thread's stack through the interpreter's RepeatedEntry, the thunk's own
// entry with the frame set up once: the same arguments, the same result
// rules, without the trip through native code and the per-call frame set-up,
// which together cost more than half of a comparison. Any other address is
// called natively.
//
// Either way the entry is linked to the sorting frame (EvalStack::
// entry_caller, see run_entry_method): an exception the comparator does not
// handle stops the sort and reaches the caller's try, every item still in
// the list (the sort only swaps). The sort reads Data and Count again after
// every comparison and stops when the comparator took items out; the
// comparator may sort other lists meanwhile.
#include <utility>

#include "bridge/code_buffer.h"
#include "bridge/compare_call.h"
#include "bridge/script_entry.h"
#include "host/runtime.h"
#include "interp/execute.h"
#include "lib/lists/list_functions.h"
#include "lib/lists/quicksort.h"
#include "lib/std_group.h"

namespace qob {

namespace {

// The method of one of the runtime's own thunks (StdCall or Cdecl) whose code
// starts at that address, or null.
Instruction* thunk_method(const void* code) {
    Runtime* rt = Runtime::current;
    const CodeBuffer* cb = rt ? rt->assembly.code : nullptr;
    const Thunk* t = cb ? cb->thunk_at(code) : nullptr;
    if (!t || !t->ref || t->convention == conv_thiscall) return nullptr;
    return t->ref->method;
}

uint32_t word(void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

struct ScriptComparison {
    using Item = void*;
    CPointerList* list;
    const void* function;
    void* user;
    CallFrame* frame;
    int32_t count;
    Instruction* method = nullptr;   // set when the shortcut serves the comparator
    bool passes_result = false;
    RepeatedEntry entry;

    void* item(int32_t i) const { return list->Data[i]; }
    void swap(int32_t i, int32_t j) { std::swap(list->Data[i], list->Data[j]); }

    int32_t compare(void* a, void* b) {
        EvalStack* s = frame->stack;
        CallFrame* outer = s->entry_caller;
        s->entry_caller = frame;
        int32_t r = method ? entered(s, a, b) : qob_call_compare(function, word(a), word(b), word(user));
        s->entry_caller = outer;
        return r;
    }

    // The thunk's entry, then its result step: an int result popped as it
    // is, anything else by take_entry_result, 0 after an error or without
    // `return`.
    int32_t entered(EvalStack* s, void* a, void* b) {
        const uint32_t args[3] = {word(a), word(b), word(user)};
        int32_t base = s->count;
        s->entry_caller = nullptr;   // the repeated entry takes its caller directly
        entry.run(args, frame);
        if (!passes_result) {
            if (s->count > base) s->count = base;
            return 0;
        }
        int32_t top = s->count - 1;
        if (top >= base && s->cells[top].tag == vt_int) {
            s->count = base;
            return s->cells[top].as_int();
        }
        return take_entry_result(method, s, base);
    }

    // Stops when the comparator raised or took items out of the list.
    bool go_on() const { return !frame->pending_exception && list->Count >= count && list->Data; }
};

}  // namespace

// list_sort(list, compare, order, user): order 0 ascending, anything else
// descending.
void std_list_sort(CallFrame* f) {
    auto [list, compare, order, user] = pop_args<NotNull<CPointerList>, void*, int32_t, void*>(f);
    if (list->Count <= 0) return;
    if (in_null_page(compare)) null_pointer_access();
    ScriptComparison p{list, compare, user, f, list->Count, nullptr, false, {}};
    Instruction* m = thunk_method(compare);
    if (m && p.entry.prepare(m, f->stack) && p.entry.params() <= 3) {
        p.method = m;
        p.passes_result = thunk_passes_result(method_of(m)->type);
    }
    quicksort(p, 0, list->Count - 1, order == 0);
}

}  // namespace qob
