// Running script methods: frames, the dispatch loop and its entry points.
//
// A script call is a nested native call of `execute` with an automatic
// CallFrame; a script error is a thrown `qob_exception*`, caught by the
// innermost running `execute` and delivered to the nearest open `try` of that
// frame or of its callers (see the rules at the top of execute.cpp).
#pragma once
#include <cstdint>

#include "interp/eval_stack.h"
#include "loader/records.h"

// The functions a native callback runs through, many times per callback
// (`execute` among them), are kept out of the dynamic symbol table on ELF:
// position-independent callers then call them directly, without loading the
// GOT pointer first.
#if defined(__ELF__)
#define QOB_HOT_ENTRY __attribute__((visibility("hidden")))
#else
#define QOB_HOT_ENTRY
#endif

namespace qob {

struct qob_exception;

// A std function handler: pops its arguments from frame->stack (last first)
// and pushes at most one result. The assembler stores it in the `callstd`
// instruction's `ptr`.
using StdHandler = void (*)(CallFrame* frame);

// Builds a frame for `method` called from `caller` (stack_base = count minus
// the parameter count; string slots get fresh strings, other slots zero).
// Raises a script error when the call would nest deeper than kMaxCallDepth or
// the method header is unusable (more than 32 slots, more parameters than
// slots). The caller of enter_frame sets this_object.
void enter_frame(CallFrame* frame, Instruction* method, CallFrame* caller);
// A root frame: no caller, stack_base = the stack count before the arguments
// are taken. `method` may be null (a frame record that runs nothing).
void enter_root_frame(CallFrame* frame, Instruction* method, EvalStack* stack);
// Pops the arguments into the parameter slots, last parameter first.
void pop_arguments(CallFrame* frame);
// Releases the string slots, leaves the result (after `return`) at
// stack_base - 1 and drops everything above it, frees the exception list
// record. Never raises.
void leave_frame(CallFrame* frame);
// Releases the exception objects still held in the frame's exception list,
// the most recently caught first.
void release_leftovers(CallFrame* frame);
// As a frame ends: releases what release_leftovers would and the exception
// still pending in it (a handler that ended its method without exc). Never
// raises; a destructor that fails changes nothing.
void drop_frame_exceptions(CallFrame* frame) noexcept;

// Runs the frame's method from `first` until it ends (ret, return, abort,
// an exception handed to the caller, or the report of an uncaught one).
QOB_HOT_ENTRY void execute(CallFrame* frame, Instruction* first);

// Runs `method` on `this_obj` in a frame whose caller is `caller`: build,
// pop the arguments, execute, release leftover exceptions, leave.
void run_method(Instruction* method, void* this_obj, CallFrame* caller);
// The same for a method called from outside any script call; a value the
// method returns stays on `stack`.
void run_root_method(Instruction* method, void* this_obj, EvalStack* stack);
// run_root_method behind a fence for native entry points: nothing escapes.
// A script error raised outside the method's own instructions (a conversion
// error while its arguments are popped, a header the interpreter rejects) and
// any stray C++ exception end in the uncaught-exception report. Returns false
// when that happened.
bool guarded_run_root(Instruction* method, void* this_obj, EvalStack* stack);

// The fence of the native entries (thunks, window procedures, thread entry):
// runs `method` on `this_obj` in a root frame on `stack`, its arguments taken
// from the stack (pushed by the caller; ints go straight into i, m, n and p
// slots, longs into l and doubles into d slots, anything else by the slot's
// conversion). A script error of the method's own instructions is handled by
// its dispatch loop (and reported there when nothing catches it); one raised
// around it (the call depth, an argument, the method's preparation) and any
// stray C++ exception are reported here, as an uncaught exception of
// `method` with the stack as it was before the arguments. Returns true when
// the method executed `return`: its result is then on top of the stack.
// Otherwise the stack is cut back to where the arguments began.
//
// A std function that calls native code which calls back (list_sort and its
// comparator) sets stack->entry_caller to its own calling frame first: the
// next entry on that stack takes it (and clears it) as the caller of its
// root frame. An exception that the method does not handle then travels to
// that frame's pending exception, as from any callee, when the frame or one
// of its callers has an open try (and is reported as uncaught otherwise),
// instead of ending at the native boundary; the std function sees it pending
// when the native call returns, stops, and the interpreter delivers it after
// the callstd. Later entries during the same native call (a window procedure
// the comparator's native code causes) are ordinary root frames again.
QOB_HOT_ENTRY bool run_entry_method(Instruction* method, void* this_obj, EvalStack* stack);
// The entry of run_entry_method for one method called many times on one
// stack with int arguments (list_sort's comparator), its frame's fixed parts
// set up once. Served are methods without string slots whose parameters
// take an int as it is (i, m, n, p); prepare is false for any other, which
// then goes through run_entry_method.
class RepeatedEntry {
  public:
    bool prepare(Instruction* method, EvalStack* stack);
    // As run_entry_method after `args` were pushed as ints, with `caller` as
    // the root frame's caller (null: none): true when the method executed
    // `return` (its result then on top of the stack, one cell above where it
    // was); otherwise the stack is as it was.
    bool run(const uint32_t* args, CallFrame* caller);
    int params() const { return params_; }

  private:
    CallFrame frame_;
    Instruction* method_ = nullptr;
    EvalStack* stack_ = nullptr;
    int params_ = 0;
};

// Reports `e` as an uncaught exception of `method` and releases it: against
// `frame` when given, else a frame record without slots, on `stack`, whose
// stack_base is `stack_base`. A null `e` (not even the exception could be
// made) reports nothing. Never raises.
void report_entry_error(Instruction* method, EvalStack* stack, int32_t stack_base, qob_exception* e,
                        CallFrame* frame = nullptr);

// Checks and prepares a method's code before it first runs; raises a script
// error naming the method and the offending line when the code is unusable
// (a slot operand outside the frame, a string slot used as a number or the
// reverse, a jump outside the method, a method that does not end with ret,
// return, abort or jmp). Called by execute; the loader may call it ahead.
void prepare_method(Instruction* method);

// Whether prepare_method installs combined instructions (on by default). Tests
// turn it off to compare a program's behaviour with and without them.
void set_combined_instructions(bool on);

// The opcode (1..131) of an instruction whose opcode field the interpreter
// may have replaced by one of its combined forms.
int base_opcode(int opcode);

}  // namespace qob
