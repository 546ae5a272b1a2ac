// The dispatch loop. (Frames and the native entries are in frames.cpp, the
// frame operations both use in frame_ops.h.)
//
// Rules for whoever edits this file:
//  1. A popped string (pop_string) is valid only until its cell is written
//     again. Copy it into its destination before anything else can push.
//  2. Never keep a pointer or reference to a stack cell across anything that
//     can push or run script code: calls, std functions, object creation and
//     release, the bridge hooks. Re-read S->count afterwards.
//  3. Every native error leaves through raise_script_error (directly or via
//     stack_ops/operators/objects). Handlers never return error codes and never
//     throw anything but qob_exception*; `execute` turns bad_alloc and other
//     std exceptions into script errors as a last resort.
//  4. `ip` is the instruction being executed until its handler transfers
//     control: an error raised inside a handler is reported against `ip`.
//     A combined handler that fails in one of its later parts first sets `ip`
//     to that part.
//  5. The hot locals are `ip`, `f` and `S`. Keep it that way (i686 has few
//     registers); everything else is read from the frame or the instruction.
//  6. Fast paths stay in the handler; rare paths (other operand types, errors,
//     strings, calls) go to out-of-line functions.
//  7. Every opcode 1..131 has one plain handler. A combined handler (opcodes
//     from kFirstCombined, installed by prepare_method) does exactly what its
//     plain sequence does; when its fast conditions do not hold it runs the
//     plain handler of its first instruction.
//  8. Slot operands are trusted here: prepare_method checked every slot index
//     and string-ness before the method first ran, and jump targets.
//  9. After call, callvirt, callmtd, callstd, newobj and create the frame's
//     pending exception is tested (CHECK_PENDING); nothing else tests it.
//
// The invariants of rules 7 and 8 and the stack's bounds are QOB_CHECKs
// (core/check.h): at every dispatch the stack count is within the stack and
// a combined instruction's parts are neighbours, every jump has a target and
// every slot operand lies in the frame (CallFrame::slot_addr); the sanitizer
// builds test them, the others compile them to nothing.
#include "interp/execute.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "core/name_hash.h"
#include "host/runtime.h"
#include "interp/bridge_hooks.h"
#include "interp/combined_ops.h"
#include "interp/diagnostics.h"
#include "interp/exceptions.h"
#include "interp/frame_ops.h"
#include "interp/named_std.h"
#include "interp/objects.h"
#include "interp/operators.h"
#include "interp/protected_run.h"
#include "interp/stack_ops.h"
#include "loader/linker.h"
#include "lib/std_registry.h"
#include "loader/opcodes.h"
#include "platform/error_report.h"

namespace qob {

using namespace frame_ops;

namespace {

[[noreturn]] __attribute__((noinline)) void null_access() { raise_script_error(u"Null pointer access."); }
[[noreturn]] __attribute__((noinline)) void string_field_missing() {
    raise_script_error(u"String field not allocated.");
}
[[noreturn]] __attribute__((noinline)) void method_not_found(const Instruction* ip) {
    raise_script_error(u"Method not found: ", ip->name);
}
[[noreturn]] __attribute__((noinline)) void std_not_found(const Instruction* ip) {
    raise_script_error(u"Std function not found: ", ip->name);
}
[[noreturn]] __attribute__((noinline)) void virtual_on_null(const Instruction* ip) {
    std::u16string text = u"Virtual call of ";
    text += widen_narrow(ip->name);
    text += u" on a null object.";
    raise_script_error(text);
}
[[noreturn]] __attribute__((noinline)) void too_many_try() {
    raise_script_error(u"Too many nested try blocks (at most 4).");
}
[[noreturn]] __attribute__((noinline)) void var_arg_out_of_range() {
    raise_script_error(u"Variable argument index out of range.");
}
[[noreturn]] __attribute__((noinline)) void ran_off_code() {
    raise_script_error(u"Execution ran past the end of the code.");
}

inline void* check_ptr(void* p) {
    if (QOB_UNLIKELY(reinterpret_cast<uintptr_t>(p) < kNullPageLimit)) null_access();
    return p;
}

// The pointer on top of the stack, not popped (newstr, freestr).
void* peek_pointer(EvalStack* s) {
    if (s->count <= 0) stack_underflow();
    const StackValue& c = s->cells[s->count - 1];
    if (c.tag != vt_pointer && c.tag != vt_int && c.tag != vt_idispatch && c.tag != vt_iunknown)
        conversion_error(static_cast<int>(c.tag), vt_pointer);
    return check_ptr(c.as_ptr());
}

RtString* string_field(void* obj, int32_t offset) {
    auto* s = rd<RtString*>(static_cast<char*>(obj) + offset);
    if (QOB_UNLIKELY(!s)) string_field_missing();
    return s;
}

__attribute__((noinline)) void push_chars_of(EvalStack* s, const RtString* str) {
    if (str)
        push_string(s, *str);
    else
        push_string(s, u"", 0);
}

// The text an ldstr or ldvstr pushes.
const RtString* text_of(CallFrame* f, const Instruction* in) {
    return base_opcode(in->opcode) == op_ldstr ? static_cast<const RtString*>(in->ptr) : f->string_slot(in->op.i);
}

// The combined `(ldvstr a | ldstr L); [ldstr M | ldvstr b]{0,2}; callstd H`
// where H has a form that reads its first string where it lies
// (StdSourceHandler, in the callstd's operand): the first argument's cell is
// pushed as a string cell without the copy of the slot or literal, the other
// texts as the plain instructions push them, and H reads the first text
// itself. When H raises, the cell is given the copy first, so the stack is
// what the plain sequence would have left.
__attribute__((noinline)) void call_on_string_slot(CallFrame* f, const Instruction* first, int pushes, bool literal) {
    EvalStack* s = f->stack;
    const RtString* source = literal ? static_cast<const RtString*>(first->ptr) : f->string_slot(first->op.i);
    int32_t at = s->count;
    s->cells[at].tag = vt_string;
    s->count = at + 1;
    for (int k = 1; k <= pushes; ++k) push_chars_of(s, text_of(f, first + k));
    auto call = reinterpret_cast<StdSourceHandler>(static_cast<uintptr_t>(first[pushes + 1].op.u));
    try {
        call(f, source ? *source : RtString{});
    } catch (...) {
        StackValue& c = s->cells[at];
        if (c.tag == vt_string) cell_assign(c.str, source ? source->chars() : u"", source ? source->len : 0);
        throw;
    }
}

__attribute__((noinline)) void store_string(EvalStack* s, RtString* dst) {
    RtString& src = pop_string(s);
    dst->assign(src);
}

// `params N`: the N top cells move up one place; the freed cell gets a
// pointer to the frame's params record and becomes the top, so the N values
// lie just above it.
__attribute__((noinline)) void do_params(CallFrame* f, int32_t n) {
    EvalStack* s = f->stack;
    int32_t c = s->count;
    if (n < 0 || n > c) stack_underflow();
    if (c >= kStackCells) stack_overflow();
    StackValue spare = s->cells[c];   // its string buffer moves down with it
    std::memmove(&s->cells[c - n + 1], &s->cells[c - n], static_cast<size_t>(n) * sizeof(StackValue));
    s->cells[c - n] = spare;
    f->params.len = n;
    s->cells[c - n].set_ptr(&f->params);
    s->count = c - n + 1;
    f->var_arg_count = static_cast<int16_t>(n);
}

// The stack index of variable argument i of the running call.
int32_t var_arg_index(CallFrame* f) {
    int32_t i = pop_int(f->stack);
    int32_t idx = f->stack_base + param_count(f->current_method) + i;
    if (i < 0 || idx < 0 || idx >= kStackCells) var_arg_out_of_range();
    return idx;
}

__attribute__((noinline)) void do_ldparam(CallFrame* f) {
    int32_t idx = var_arg_index(f);
    EvalStack* s = f->stack;
    StackValue& dst = push_cell(s);
    copy_cell(dst, s->cells[idx]);
}

__attribute__((noinline)) void do_ldtype(CallFrame* f) {
    int32_t idx = var_arg_index(f);
    int32_t letter;
    switch (f->stack->cells[idx].tag) {
        case vt_bool: letter = 'b'; break;
        case vt_byte: letter = 'e'; break;
        case vt_char: letter = 'c'; break;
        case vt_short: letter = 'm'; break;
        case vt_pointer:
        case vt_idispatch:
        case vt_iunknown: letter = 'p'; break;
        case vt_int: letter = 'i'; break;
        case vt_float: letter = 'f'; break;
        case vt_double: letter = 'd'; break;
        case vt_string: letter = 's'; break;
        case vt_long: letter = 'l'; break;
        case vt_method: letter = 't'; break;
        default: letter = 0; break;
    }
    push_int(f->stack, letter);
}

__attribute__((noinline)) void do_exc(CallFrame* f, int32_t slot) {
    void* e = f->pending_exception;
    wr<void*>(f->slot_addr(slot), e);
    if (e) {
        if (!f->exception_list) f->exception_list = CPointerList::create();
        f->exception_list->add(e);
    }
    f->pending_exception = nullptr;
}

__attribute__((noinline)) void do_delexc(CallFrame* f) {
    CPointerList* list = f->exception_list;
    if (!list || list->Count == 0) return;
    void* e = list->Data[list->Count - 1];
    list->remove_at(list->Count - 1);
    release_object(e, f);
}

// The method `callvirt` runs on the object it pops, or null when the class
// chain has none of that name (the arguments then stay where they are).
__attribute__((noinline)) Instruction* virtual_target(CallFrame* f, Instruction* ip, void** obj) {
    void* o = pop_pointer(f->stack);
    if (reinterpret_cast<uintptr_t>(o) < kNullPageLimit) virtual_on_null(ip);
    *obj = o;
    ClassDef* cls = *static_cast<ClassDef**>(o);
    return cls ? find_method(cls, ip->op.u) : nullptr;
}

__attribute__((noinline)) void do_throw(CallFrame* f, Instruction* ip) {
    make_object(static_cast<ClassDef*>(ip->ptr), f);
    void* e = pop_pointer(f->stack);
    f->pending_exception = e;
    build_stack_trace(f, ip, e);
}

__attribute__((noinline)) void do_newstruct(EvalStack* s, int32_t size) {
    void* p = std::calloc(1, size > 0 ? static_cast<size_t>(size) : 1);
    if (!p) throw std::bad_alloc();
    try {
        push_pointer(s, p);
    } catch (...) {
        std::free(p);
        throw;
    }
}

// The end of an exception that no frame handles: the report, then the
// object is released (nothing can reach it any more).
void finish_uncaught(void* e, Instruction* failing, CallFrame* f) {
    report_uncaught(e, failing, f);
    try {
        release_object(e, f);
    } catch (...) {
        // A destructor that fails while the frame ends changes nothing.
    }
}

// Where a natively raised exception goes (the catch of `execute`). Returns
// the handler to continue at, or null when the method ends.
Instruction* deliver_raised(CallFrame* f, Instruction* failing, void* e) {
    if (f->try_depth >= 0) {
        f->pending_exception = e;
        return f->handlers[f->try_depth--];
    }
    for (CallFrame* c = f->caller; c; c = c->caller) {
        if (c->try_depth >= 0) {
            build_stack_trace(f, failing, e);
            f->caller->pending_exception = e;
            return nullptr;
        }
    }
    finish_uncaught(e, failing, f);
    return nullptr;
}

// Doubles paired with doubles or ints, the operands the loop computes inline
// (longs, other tags and the errors go to binary_op).
inline bool double_pair(const StackValue& l, const StackValue& r, double& a, double& b) {
    if (l.tag == vt_double)
        a = l.as_double();
    else if (l.tag == vt_int)
        a = static_cast<double>(l.as_int());
    else
        return false;
    if (r.tag == vt_double)
        b = r.as_double();
    else if (r.tag == vt_int)
        b = static_cast<double>(r.as_int());
    else
        return false;
    return true;
}

// String `add` of two string cells: short texts that fit the buffer are
// copied by a loop (the C library's memmove is a call into another module on
// Windows); the rest as RtString::append does it.
__attribute__((noinline)) void string_add(StackValue& l, const StackValue& r) {
    int32_t n = r.str.len, total = l.str.len + n;
    if (n <= 16 && n > 0 && l.str.len != 0) {
        int32_t old = l.str.len;
        l.str.reserve(total);
        char16_t* d = l.str.data + old;
        const char16_t* src = r.str.data;
        for (int32_t i = 0; i < n; ++i) d[i] = src[i];
        d[n] = 0;
        l.str.len = total;
        return;
    }
    l.str.append(r.str);
}

// Equality of two string cells, short texts compared by a loop.
__attribute__((noinline)) bool string_equal(const RtString& a, const RtString& b) {
    int32_t n = a.len;
    if (n != b.len) return false;
    if (n > 16) return a.equals(b);
    const char16_t* x = a.data;
    const char16_t* y = b.data;
    for (int32_t i = 0; i < n; ++i)
        if (x[i] != y[i]) return false;
    return true;
}

// The order of two string cells (`sub` of strings): -1, 0 or 1.
__attribute__((noinline)) int32_t string_order(const RtString& a, const RtString& b) { return a.compare(b); }

}  // namespace

// --- the loop ---------------------------------------------------------------

#if defined(__GNUC__) && !defined(QOB_SWITCH_DISPATCH)
#define QOB_COMPUTED_GOTO 1
#else
#define QOB_COMPUTED_GOTO 0
#endif

// A handler agrees with the opcode table on whether its opcode does anything.
#define HAS_EFFECT(op) static_assert(!(opcode_props(op) & p_no_effect), "opcodes.def: " #op " has no effect");
#define NOTHING_HAPPENS(op) static_assert(opcode_props(op) & p_no_effect, "opcodes.def: " #op " has an effect");

// What every dispatch may rely on (rules 7 and 8).
#define CHECK_DISPATCH() \
    QOB_CHECK(S->count >= 0 && S->count <= kStackCells && combined_parts_adjacent(ip))

// The dispatch vocabulary: CASE(op) opens a handler, NEXT() continues with the
// following instruction, JUMP(t) with instruction t, DISPATCH() runs `ip`.
#if QOB_COMPUTED_GOTO
#define DISPATCH()                 \
    do {                           \
        CHECK_DISPATCH();          \
        goto* kLabels[static_cast<uint8_t>(ip->opcode)]; \
    } while (0)
#define CASE(op) HAS_EFFECT(op) L_##op:
#define NO_EFFECT(op) NOTHING_HAPPENS(op) L_##op:
#define VM_SWITCH DISPATCH();
#define VM_SWITCH_END
#else
// Every plain handler also has a label (combined handlers fall back to it);
// in the switch form most are never jumped to by name.
#pragma GCC diagnostic ignored "-Wunused-label"
#define DISPATCH()        \
    do {                  \
        CHECK_DISPATCH(); \
        goto dispatch_top; \
    } while (0)
#define CASE(op) \
    HAS_EFFECT(op) \
    case op:     \
    L_##op:
#define NO_EFFECT(op) \
    NOTHING_HAPPENS(op) \
    case op:          \
    L_##op:
#define VM_SWITCH switch (static_cast<uint8_t>(ip->opcode)) {
#define VM_SWITCH_END }
#endif
// Instructions are allocated one after the other, so the next one is almost
// always the neighbouring record. Going there by address, with the real
// `next` only compared, keeps the load of `next` off the dispatch's critical
// path: the branch is predicted. (Written in asm because the compiler rightly
// sees that both ways give the same pointer and folds them into the load.)
#if defined(__i386__) && QOB_COMPUTED_GOTO
#define STEP()                                                                                 \
    do {                                                                                       \
        Instruction* next_ = ip + 1;                                                           \
        __asm__("cmpl %1, %0\n\tje 1f\n\tmovl %1, %0\n1:" : "+r"(next_) : "r"(ip->next) : "cc"); \
        ip = next_;                                                                            \
    } while (0)
#else
#define STEP() (ip = ip->next)
#endif
#define NEXT()      \
    do {            \
        STEP();     \
        DISPATCH(); \
    } while (0)
#define JUMP(t)               \
    do {                      \
        ip = (t);             \
        QOB_CHECK(ip != nullptr); \
        DISPATCH();           \
    } while (0)
#define CHECK_PENDING()                                                    \
    do {                                                                   \
        if (QOB_UNLIKELY(f->pending_exception != nullptr)) goto deliver;   \
        NEXT();                                                            \
    } while (0)

#define SLOT(n) (f->slot_addr(n))

void execute(CallFrame* f, Instruction* first) {
    // The instruction pointer and the stack live in registers throughout: the
    // function is large enough that the register allocator would otherwise
    // give `ip` a home in memory and reload it in every handler.
#if defined(__i386__) && defined(__GNUC__) && !defined(__clang__)
    register Instruction* ip asm("esi") = first;
#else
    Instruction* ip = first;
#endif
#if QOB_COMPUTED_GOTO
#define OPCODE(num, ident, ...) &&L_##ident,
#define COMBINED(num, ident, ...) &&L_##ident,
#define NOP8 &&L_nop, &&L_nop, &&L_nop, &&L_nop, &&L_nop, &&L_nop, &&L_nop, &&L_nop,
    // Opcode 0, the 131 opcodes in order, the combined forms, then enough
    // no-op entries that every byte value lands on a handler.
    // (The includes are in table order, which clang-format must not sort.)
    // clang-format off
    static void* const kLabels[] = {
        &&L_op_none,
#include "loader/opcodes.def"
#include "interp/combined_ops.def"
        NOP8 NOP8 NOP8 NOP8 NOP8 NOP8 NOP8 NOP8 NOP8 NOP8 NOP8 NOP8 NOP8 NOP8 NOP8 NOP8
    };
    // clang-format on
#undef OPCODE
#undef COMBINED
#undef NOP8
    static_assert(sizeof(kLabels) / sizeof(kLabels[0]) >= 256, "every opcode byte has a handler");
#endif
    if (QOB_UNLIKELY(f->current_method && f->current_method->opcode == op_method)) prepare_method(f->current_method);
#if defined(__i386__) && defined(__GNUC__) && !defined(__clang__)
    register EvalStack* const S asm("edi") = f->stack;
#else
    EvalStack* const S = f->stack;
#endif
    qob_exception* raised;

resume:
    try {
#if !QOB_COMPUTED_GOTO
    dispatch_top:
#endif
        VM_SWITCH

        // ---- operators ----------------------------------------------------
        // The int and long cases inline, then doubles with doubles or ints and
        // the string cases; everything else (pointers, mixed longs and
        // doubles, errors) in binary_op.
#define QOB_INT_OR_LONG(t) ((t) == vt_int || (t) == vt_long)
#define QOB_AS_LONG(c) ((c).tag == vt_long ? (c).as_long() : static_cast<int64_t>((c).as_int()))
#define QOB_ARITH(opc, OPER, STRINGS)                                                                 \
    CASE(opc) {                                                                                \
        int32_t n = S->count;                                                                  \
        if (QOB_LIKELY(n >= 2)) {                                                              \
            StackValue& l = S->cells[n - 2];                                                   \
            const StackValue& r = S->cells[n - 1];                                             \
            if (QOB_LIKELY(l.tag == vt_int && r.tag == vt_int)) {                              \
                l.lo = l.lo OPER r.lo;                                                         \
                S->count = n - 1;                                                              \
                NEXT();                                                                        \
            }                                                                                  \
            if (QOB_INT_OR_LONG(l.tag) && QOB_INT_OR_LONG(r.tag)) {                            \
                uint64_t a_ = static_cast<uint64_t>(QOB_AS_LONG(l));                           \
                uint64_t b_ = static_cast<uint64_t>(QOB_AS_LONG(r));                           \
                l.set_long(static_cast<int64_t>(a_ OPER b_));                                  \
                S->count = n - 1;                                                              \
                NEXT();                                                                        \
            }                                                                                  \
            if (l.tag == vt_double || r.tag == vt_double) {                                    \
                double x_, y_;                                                                 \
                if (QOB_LIKELY(double_pair(l, r, x_, y_))) {                                   \
                    l.set_double(x_ OPER y_);                                                  \
                    S->count = n - 1;                                                          \
                    NEXT();                                                                    \
                }                                                                              \
            }                                                                                  \
            STRINGS                                                                            \
        }                                                                                      \
        binary_op(S, opc);                                                                     \
        NEXT();                                                                                \
    }
#define QOB_STRING_ADD                                \
    if (l.tag == vt_string && r.tag == vt_string) {   \
        string_add(l, r);                             \
        S->count = n - 1;                             \
        NEXT();                                       \
    }
#define QOB_STRING_ORDER                              \
    if (l.tag == vt_string && r.tag == vt_string) {   \
        l.set_int(string_order(l.str, r.str));        \
        S->count = n - 1;                             \
        NEXT();                                       \
    }
        QOB_ARITH(op_add, +, QOB_STRING_ADD)
        QOB_ARITH(op_sub, -, QOB_STRING_ORDER)
        QOB_ARITH(op_mul, *, )
#undef QOB_ARITH
#undef QOB_STRING_ADD
#undef QOB_STRING_ORDER
#define QOB_COMPARE(opc, rel, STRINGS)                                                 \
    CASE(opc) {                                                                 \
        int32_t n = S->count;                                                   \
        if (QOB_LIKELY(n >= 2)) {                                               \
            StackValue& l = S->cells[n - 2];                                    \
            const StackValue& r = S->cells[n - 1];                              \
            if (QOB_LIKELY(l.tag == vt_int && r.tag == vt_int)) {               \
                l.set_bool(l.as_int() rel r.as_int());                          \
                S->count = n - 1;                                               \
                NEXT();                                                         \
            }                                                                   \
            if (QOB_INT_OR_LONG(l.tag) && QOB_INT_OR_LONG(r.tag)) {             \
                l.set_bool(QOB_AS_LONG(l) rel QOB_AS_LONG(r));                  \
                S->count = n - 1;                                               \
                NEXT();                                                         \
            }                                                                   \
            if (l.tag == vt_double || r.tag == vt_double) {                     \
                double x_, y_;                                                  \
                if (QOB_LIKELY(double_pair(l, r, x_, y_))) {                    \
                    l.set_bool(x_ rel y_);                                      \
                    S->count = n - 1;                                           \
                    NEXT();                                                     \
                }                                                               \
            }                                                                   \
            STRINGS                                                             \
        }                                                                       \
        binary_op(S, opc);                                                      \
        NEXT();                                                                 \
    }
#define QOB_STRING_EQUAL(want)                             \
    if (l.tag == vt_string && r.tag == vt_string) {        \
        l.set_bool(string_equal(l.str, r.str) == (want));  \
        S->count = n - 1;                                  \
        NEXT();                                            \
    }
        QOB_COMPARE(op_beq, ==, QOB_STRING_EQUAL(true))
        QOB_COMPARE(op_bne, !=, QOB_STRING_EQUAL(false))
        QOB_COMPARE(op_bgt, >, )
        QOB_COMPARE(op_blt, <, )
        QOB_COMPARE(op_bge, >=, )
        QOB_COMPARE(op_ble, <=, )
#undef QOB_COMPARE
#undef QOB_STRING_EQUAL
        // div and rem: exact int or long quotients and remainders inline, for
        // divisors other than 0 and -1 (binary_op raises and wraps for those).
        CASE(op_div) {
            int32_t n = S->count;
            if (QOB_LIKELY(n >= 2)) {
                StackValue& l = S->cells[n - 2];
                const StackValue& r = S->cells[n - 1];
                if (l.tag == vt_int && r.tag == vt_int) {
                    int32_t x = l.as_int(), y = r.as_int();
                    if (y != 0 && y != -1 && x % y == 0) {
                        l.lo = static_cast<uint32_t>(x / y);
                        S->count = n - 1;
                        NEXT();
                    }
                } else if (l.tag == vt_long && QOB_INT_OR_LONG(r.tag)) {
                    int64_t x = l.as_long(), y = QOB_AS_LONG(r);
                    if (y != 0 && y != -1 && x % y == 0) {
                        l.set_long(x / y);
                        S->count = n - 1;
                        NEXT();
                    }
                } else {
                    double x, y;
                    if ((l.tag == vt_double || r.tag == vt_double) && double_pair(l, r, x, y) && y != 0.0) {
                        l.set_double(x / y);
                        S->count = n - 1;
                        NEXT();
                    }
                }
            }
            binary_op(S, op_div);
            NEXT();
        }
        CASE(op_rem) {
            int32_t n = S->count;
            if (QOB_LIKELY(n >= 2)) {
                StackValue& l = S->cells[n - 2];
                const StackValue& r = S->cells[n - 1];
                if (l.tag == vt_int && r.tag == vt_int) {
                    int32_t y = r.as_int();
                    if (y != 0 && y != -1) {
                        l.lo = static_cast<uint32_t>(l.as_int() % y);
                        S->count = n - 1;
                        NEXT();
                    }
                } else if (QOB_INT_OR_LONG(l.tag) && QOB_INT_OR_LONG(r.tag)) {
                    int64_t y = QOB_AS_LONG(r);
                    if (y != 0 && y != -1) {
                        l.set_long(QOB_AS_LONG(l) % y);
                        S->count = n - 1;
                        NEXT();
                    }
                }
            }
            binary_op(S, op_rem);
            NEXT();
        }
        CASE(op_shl)
        CASE(op_shr)
        CASE(op_bor)
        CASE(op_bxor)
        CASE(op_band)
        CASE(op_and)
        CASE(op_or) {
            binary_op(S, static_cast<uint8_t>(ip->opcode));
            NEXT();
        }

        // ---- slot arithmetic -----------------------------------------------
        CASE(op_inc) {
            unsigned char* p = SLOT(ip->op.i & 0xFF);
            wr<uint32_t>(p, rd<uint32_t>(p) + 1);
            NEXT();
        }
        CASE(op_dec) {
            unsigned char* p = SLOT(ip->op.i & 0xFF);
            wr<uint32_t>(p, rd<uint32_t>(p) - 1);
            NEXT();
        }
#define QOB_INC_K(k)                                   \
    CASE(op_inc_##k) {                                 \
        unsigned char* p = SLOT(k);                    \
        wr<uint32_t>(p, rd<uint32_t>(p) + 1);          \
        NEXT();                                        \
    }
        QOB_INC_K(0)
        QOB_INC_K(1)
        QOB_INC_K(2)
        QOB_INC_K(3)
        QOB_INC_K(4)
        QOB_INC_K(5)
        QOB_INC_K(6)
        QOB_INC_K(7)
        QOB_INC_K(8)
        QOB_INC_K(9)
#undef QOB_INC_K

        // ---- branches --------------------------------------------------------
        CASE(op_cmp) {
            if (!pop_bool(S)) JUMP(ip->op.target);
            NEXT();
        }
        CASE(op_cmpjmp) {
            if (pop_bool(S)) JUMP(ip->op.target);
            NEXT();
        }
        CASE(op_jmp) { JUMP(ip->op.target); }

        // ---- slot loads and stores ---------------------------------------------
        CASE(op_ldvint)
        CASE(op_ldvntv) {
            push_int(S, rd<int32_t>(SLOT(ip->op.i)));
            NEXT();
        }
        CASE(op_ldvlng) {
            push_long(S, rd<int64_t>(SLOT(ip->op.i)));
            NEXT();
        }
        CASE(op_ldvptr) {
            push_pointer(S, rd<void*>(SLOT(ip->op.i)));
            NEXT();
        }
        CASE(op_ldvchr) {
            push_int(S, rd<uint16_t>(SLOT(ip->op.i)));
            NEXT();
        }
        CASE(op_ldvbyt) {
            push_int(S, rd<int8_t>(SLOT(ip->op.i)));
            NEXT();
        }
        CASE(op_ldvshrt) {
            push_int(S, rd<int16_t>(SLOT(ip->op.i)));
            NEXT();
        }
        CASE(op_ldvdbl) {
            // The bits as two words: no trip through the FPU.
            const unsigned char* p = SLOT(ip->op.i);
            StackValue& c = push_cell(S);
            c.tag = vt_double;
            c.lo = rd<uint32_t>(p);
            c.hi = rd<uint32_t>(p + 4);
            NEXT();
        }
        CASE(op_ldvflt) {
            push_double(S, static_cast<double>(rd<float>(SLOT(ip->op.i))));
            NEXT();
        }
        CASE(op_ldvbln) {
            StackValue& c = push_cell(S);
            c.tag = vt_bool;
            c.lo = *SLOT(ip->op.i);
            NEXT();
        }
        CASE(op_ldvstr) {
            push_chars_of(S, f->string_slot(ip->op.i));
            NEXT();
        }
        CASE(op_ldvmtd) {
            PMethod m = rd<PMethod>(SLOT(ip->op.i));
            push_method(S, m.Method, m.Target);
            NEXT();
        }
        CASE(op_stvint)
        CASE(op_stvntv) {
            wr<int32_t>(SLOT(ip->op.i), pop_int(S));
            NEXT();
        }
        CASE(op_stvlng) {
            wr<int64_t>(SLOT(ip->op.i), pop_long(S));
            NEXT();
        }
        CASE(op_stvptr) {
            wr<void*>(SLOT(ip->op.i), pop_pointer(S));
            NEXT();
        }
        CASE(op_stvchr)
        CASE(op_stvshrt) {
            wr<uint16_t>(SLOT(ip->op.i), static_cast<uint16_t>(pop_int(S)));
            NEXT();
        }
        CASE(op_stvbyt) {
            *SLOT(ip->op.i) = static_cast<uint8_t>(pop_int(S));
            NEXT();
        }
        CASE(op_stvdbl) {
            int32_t n = S->count;
            if (QOB_LIKELY(n >= 1 && S->cells[n - 1].tag == vt_double)) {
                const StackValue& c = S->cells[n - 1];
                unsigned char* p = SLOT(ip->op.i);
                wr<uint32_t>(p, c.lo);
                wr<uint32_t>(p + 4, c.hi);
                S->count = n - 1;
                NEXT();
            }
            wr<double>(SLOT(ip->op.i), pop_double(S));
            NEXT();
        }
        CASE(op_stvflt) {
            wr<float>(SLOT(ip->op.i), pop_float(S));
            NEXT();
        }
        CASE(op_stvbln) {
            *SLOT(ip->op.i) = pop_bool(S) ? 1 : 0;
            NEXT();
        }
        CASE(op_stvstr) {
            store_string(S, f->string_slot(ip->op.i));
            NEXT();
        }
        CASE(op_stvmtd) {
            wr<PMethod>(SLOT(ip->op.i), pop_method(S));
            NEXT();
        }
        CASE(op_ldref) {
            push_pointer(S, SLOT(ip->op.i));
            NEXT();
        }

        // ---- field loads and stores --------------------------------------------
#define FIELD_ADDR() (static_cast<char*>(check_ptr(pop_pointer(S))) + ip->op.i)
        CASE(op_ldpint)
        CASE(op_ldpntv) {
            push_int(S, rd<int32_t>(FIELD_ADDR()));
            NEXT();
        }
        CASE(op_ldplng) {
            push_long(S, rd<int64_t>(FIELD_ADDR()));
            NEXT();
        }
        CASE(op_ldpptr) {
            push_pointer(S, rd<void*>(FIELD_ADDR()));
            NEXT();
        }
        CASE(op_ldpchr) {
            push_int(S, rd<uint16_t>(FIELD_ADDR()));
            NEXT();
        }
        CASE(op_ldpbyt) {
            push_int(S, rd<int8_t>(FIELD_ADDR()));
            NEXT();
        }
        CASE(op_ldpshrt) {
            push_int(S, rd<int16_t>(FIELD_ADDR()));
            NEXT();
        }
        CASE(op_ldpdbl) {
            push_double(S, rd<double>(FIELD_ADDR()));
            NEXT();
        }
        CASE(op_ldpflt) {
            push_double(S, static_cast<double>(rd<float>(FIELD_ADDR())));
            NEXT();
        }
        CASE(op_ldpbln) {
            uint8_t b = *reinterpret_cast<uint8_t*>(FIELD_ADDR());
            StackValue& c = push_cell(S);
            c.tag = vt_bool;
            c.lo = b;
            NEXT();
        }
        CASE(op_ldpstr) {
            char* a = FIELD_ADDR();
            push_chars_of(S, string_field(a, 0));
            NEXT();
        }
        CASE(op_ldpmtd) {
            PMethod m = rd<PMethod>(FIELD_ADDR());
            push_method(S, m.Method, m.Target);
            NEXT();
        }
        CASE(op_stpint)
        CASE(op_stpntv) {
            char* a = FIELD_ADDR();
            wr<int32_t>(a, pop_int(S));
            NEXT();
        }
        CASE(op_stplng) {
            char* a = FIELD_ADDR();
            wr<int64_t>(a, pop_long(S));
            NEXT();
        }
        CASE(op_stpptr) {
            char* a = FIELD_ADDR();
            wr<void*>(a, pop_pointer(S));
            NEXT();
        }
        CASE(op_stpchr)
        CASE(op_stpshrt) {
            char* a = FIELD_ADDR();
            wr<uint16_t>(a, static_cast<uint16_t>(pop_int(S)));
            NEXT();
        }
        CASE(op_stpbyt) {
            char* a = FIELD_ADDR();
            *a = static_cast<char>(static_cast<uint8_t>(pop_int(S)));
            NEXT();
        }
        CASE(op_stpdbl) {
            char* a = FIELD_ADDR();
            wr<double>(a, pop_double(S));
            NEXT();
        }
        CASE(op_stpflt) {
            char* a = FIELD_ADDR();
            wr<float>(a, pop_float(S));
            NEXT();
        }
        CASE(op_stpbln) {
            char* a = FIELD_ADDR();
            *a = pop_bool(S) ? 1 : 0;
            NEXT();
        }
        CASE(op_stpstr) {
            char* a = FIELD_ADDR();
            RtString* dst = rd<RtString*>(a);
            RtString& src = pop_string(S);
            if (QOB_UNLIKELY(!dst)) string_field_missing();
            dst->assign(src);
            NEXT();
        }
        CASE(op_stpmtd) {
            char* a = FIELD_ADDR();
            wr<PMethod>(a, pop_method(S));
            NEXT();
        }
        CASE(op_ldpref) {
            char* a = FIELD_ADDR();
            push_pointer(S, a);
            NEXT();
        }
#undef FIELD_ADDR
        CASE(op_newstr) {
            char* a = static_cast<char*>(peek_pointer(S)) + ip->op.i;
            wr<RtString*>(a, RtString::create());
            NEXT();
        }
        CASE(op_freestr) {
            char* a = static_cast<char*>(peek_pointer(S)) + ip->op.i;
            RtString::destroy(rd<RtString*>(a));
            wr<RtString*>(a, nullptr);
            NEXT();
        }

        // ---- constants ---------------------------------------------------------
        CASE(op_ldint) {
            push_int(S, ip->op.i);
            NEXT();
        }
        CASE(op_ldlong) {
            push_long(S, ip->op.l);
            NEXT();
        }
        CASE(op_lddbl) {
            push_double(S, ip->op.d);
            NEXT();
        }
        CASE(op_ldstr) {
            push_chars_of(S, static_cast<const RtString*>(ip->ptr));
            NEXT();
        }
        CASE(op_ldcls) {
            push_pointer(S, ip->ptr);
            NEXT();
        }
        CASE(op_sizeof) {
            push_int(S, ip->op.i);
            NEXT();
        }
        CASE(op_ldcnst) {
            if (ip->op.u == name_hash("crlf")) push_string(S, u"\r\n", 2);
            NEXT();
        }
        CASE(op_ldthis) {
            push_pointer(S, f->this_object);
            NEXT();
        }
        CASE(op_ldglb) {
            push_pointer(S, Runtime::current ? Runtime::current->global : nullptr);
            NEXT();
        }

        // ---- variable arguments --------------------------------------------------
        CASE(op_params) {
            do_params(f, ip->op.i);
            NEXT();
        }
        CASE(op_stparams) {
            f->var_arg_count = static_cast<int16_t>(ip->op.i);
            NEXT();
        }
        CASE(op_ldparam) {
            do_ldparam(f);
            NEXT();
        }
        CASE(op_ldtype) {
            do_ldtype(f);
            NEXT();
        }

        // ---- calls -----------------------------------------------------------------
        CASE(op_call) {
            Instruction* m = ip->op.target;
            if (QOB_UNLIKELY(!m)) method_not_found(ip);
            void* obj = pop_pointer(S);
            invoke<false>(m, obj, f);
            CHECK_PENDING();
        }
        CASE(op_callmtd) {
            Instruction* m = ip->op.target;
            if (QOB_UNLIKELY(!m)) method_not_found(ip);
            invoke<true>(m, nullptr, f);
            CHECK_PENDING();
        }
        CASE(op_callvirt) {
            void* obj;
            Instruction* m = virtual_target(f, ip, &obj);
            if (m) invoke<false>(m, obj, f);
            CHECK_PENDING();
        }
        CASE(op_callstd) {
            auto h = reinterpret_cast<StdHandler>(ip->ptr);
            if (QOB_UNLIKELY(!h)) std_not_found(ip);
            h(f);
            CHECK_PENDING();
        }
        CASE(op_libproc) {
            bridge_libproc(f, ip);
            NEXT();
        }
        CASE(op_callcvirt) {
            bridge_callcvirt(f, ip);
            NEXT();
        }
        CASE(op_comget)
        CASE(op_comset) {
            bridge_com(f, ip);
            NEXT();
        }
        CASE(op_callreal)
        CASE(op_ldnpp)
        CASE(op_stnpp)
        CASE(op_ldfld)
        CASE(op_stfld) {
            void* obj = pop_pointer(S);
            bridge_native_member(f, ip, obj);
            NEXT();
        }
        CASE(op_ldmtd) {
            void* target = pop_pointer(S);
            push_method(S, ip->op.target, target);
            NEXT();
        }

        // ---- objects -----------------------------------------------------------------
        CASE(op_newobj) {
            make_object(static_cast<ClassDef*>(ip->ptr), f);
            CHECK_PENDING();
        }
        CASE(op_create) {
            construct_base(static_cast<ClassDef*>(ip->ptr), f);
            CHECK_PENDING();
        }
        CASE(op_newstruct) {
            do_newstruct(S, ip->op.i);
            NEXT();
        }

        // ---- method end ------------------------------------------------------------
        CASE(op_ret)
        CASE(op_abort) { return; }
        CASE(op_return) {
            f->stack_base += 1;
            f->returned = 1;
            return;
        }
        CASE(op_empty) {
            pop_cell(S);
            NEXT();
        }

        // ---- exceptions --------------------------------------------------------------
        CASE(op_try) {
            if (QOB_UNLIKELY(f->try_depth >= kMaxTry - 1)) too_many_try();
            f->try_depth += 1;
            f->handlers[f->try_depth] = ip->op.target;
            NEXT();
        }
        CASE(op_catch) {
            if (f->try_depth >= 0) f->try_depth -= 1;
            JUMP(ip->op.target);
        }
        CASE(op_exc) {
            do_exc(f, ip->op.i);
            NEXT();
        }
        CASE(op_delexc) {
            do_delexc(f);
            NEXT();
        }
        CASE(op_throw) {
            do_throw(f, ip);
            goto deliver;
        }

        // ---- no effect -----------------------------------------------------------------
        // (the opcodes whose line in opcodes.def says p_no_effect)
        CASE(op_none)
        NO_EFFECT(op_method)
        NO_EFFECT(op_bnot)
        NO_EFFECT(op_ldntv)
        NO_EFFECT(op_ldprp)
        NO_EFFECT(op_stprp)
        NO_EFFECT(op_stevent)
        NO_EFFECT(op_newarr)
        CASE(op_prepared_method)
#if !QOB_COMPUTED_GOTO
        default:
#endif
        L_nop : {
            if (QOB_UNLIKELY(!ip->next)) ran_off_code();
            NEXT();
        }

        // ---- combined instructions -------------------------------------------------------
#include "interp/combined_handlers.inc"

        VM_SWITCH_END

        // The pending exception of this frame goes to the innermost open try,
        // else to the caller, else (a root frame) to the uncaught report.
    deliver:
        if (f->try_depth >= 0) JUMP(f->handlers[f->try_depth--]);
        if (f->caller) {
            f->caller->pending_exception = f->pending_exception;
            return;
        }
        finish_uncaught(f->pending_exception, ip, f);
        f->pending_exception = nullptr;
        return;
    } catch (qob_exception* e) {
        raised = e;
    } catch (...) {
        raised = script_error_of_current();
    }
    ip = deliver_raised(f, ip, raised);
    if (ip) goto resume;
}

}  // namespace qob
