// EvalStack and CallFrame: the per-thread stack of typed cells and the record
// of one running method.
//
// EvalStack (the first three fields are read by native code as they are):
//   0  count      live cells; the top is cells[count - 1]
//   4  capacity   always 2048
//   8  cells      2048 cells of 24 bytes (tag, 64-bit payload, RtString)
//   ...           depth: script calls currently running on this stack (the
//                 recursion guard, see kMaxCallDepth); entry_caller: the
//                 frame the next native entry on this thread is called for
//                 (see run_entry_method)
//
// Cells above `count` keep their last contents: `params` and the hand-over of
// variable arguments to a `callmtd` callee rely on that.
//
// CallFrame (one per invocation, an automatic object of the native call that
// runs the method), fields in this order:
//   returned          u8   1 once the method executed `return`
//   var_arg_count     i16  values the next call receives as variable arguments
//   slot_count        u16  length of the header's [v:] text
//   try_depth         i16  innermost open try, -1 when none
//   stack_base        i16  stack index where this call's arguments begin
//   slot_types             the [v:] letters, one TypeCode per slot
//   this_object            the object the method runs on, or null
//   pending_exception      the Exception object in flight in this frame
//   handlers[4]            handler target of each open try, by try_depth
//   exception_list         caught exceptions awaiting release (created on first `exc`)
//   current_method         header Instruction of the running method
//   stack                  the EvalStack of the thread
//   caller                 the calling frame, null for a root frame
//   slots[32]              8 bytes each: parameters first, then locals
//   params_len             the `params` record of this frame (its len)
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/check.h"
#include "core/pointer_list.h"
#include "core/value.h"
#include "loader/records.h"

namespace qob {

constexpr int kStackCells = 2048;
constexpr int kMaxSlots = 32;
constexpr int kMaxTry = 4;

// Deepest nesting of script calls on one thread, in units: a call made by the
// dispatch loop (call, callvirt, callmtd) counts one, a call through
// run_method or a root frame (constructors, destructors, std functions,
// native entries) two. Every script call is a nested native call of the
// dispatch loop, about 470 bytes of native stack per unit in both builds, so
// the limit keeps a runaway recursion below half of the 1 MiB default thread
// stack (measurements in docs/architecture.md).
constexpr int kMaxCallDepth = 1000;

struct CallFrame;

struct EvalStack {
    int32_t count;
    int32_t capacity;
    StackValue cells[kStackCells];
    int32_t depth;
    CallFrame* entry_caller;

    static EvalStack* create();             // all cells constructed empty
    static void destroy(EvalStack* stack);  // releases the cells' string buffers

    StackValue& top() { return cells[count - 1]; }
    bool top_is(uint32_t tag) const { return count > 0 && cells[count - 1].tag == tag; }
};
static_assert(offsetof(EvalStack, count) == 0 && offsetof(EvalStack, capacity) == 4 &&
              offsetof(EvalStack, cells) == 8);

// The record a `params` pointer points at.
struct ParamsRecord {
    int32_t len;
};

struct CallFrame {
    uint8_t returned;
    int16_t var_arg_count;
    uint16_t slot_count;
    int16_t try_depth;
    int16_t stack_base;
    const char* slot_types;
    void* this_object;
    void* pending_exception;
    Instruction* handlers[kMaxTry];
    CPointerList* exception_list;
    Instruction* current_method;
    EvalStack* stack;
    CallFrame* caller;
    alignas(8) uint64_t slots[kMaxSlots];
    ParamsRecord params;

    // A slot of the running method: the first-run check made every slot
    // operand one (checked in the sanitizer builds).
    unsigned char* slot_addr(int n) {
        QOB_CHECK(n >= 0 && n < slot_count);
        return reinterpret_cast<unsigned char*>(&slots[n]);
    }
    RtString* string_slot(int n) const {
        QOB_CHECK(n >= 0 && n < slot_count && slot_types && slot_types[n] == tc_string);
        return reinterpret_cast<RtString*>(static_cast<uintptr_t>(static_cast<uint32_t>(slots[n])));
    }
};
static_assert(offsetof(CallFrame, var_arg_count) == 2 && offsetof(CallFrame, slot_count) == 4 &&
              offsetof(CallFrame, try_depth) == 6 && offsetof(CallFrame, stack_base) == 8 &&
              offsetof(CallFrame, slot_types) == 12 && offsetof(CallFrame, this_object) == 16 &&
              offsetof(CallFrame, pending_exception) == 20 && offsetof(CallFrame, handlers) == 24 &&
              offsetof(CallFrame, exception_list) == 40 && offsetof(CallFrame, current_method) == 44 &&
              offsetof(CallFrame, stack) == 48 && offsetof(CallFrame, caller) == 52 &&
              offsetof(CallFrame, slots) == 56);

}  // namespace qob
