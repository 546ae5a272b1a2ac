// The std-group kit: what a library group file includes to define its
// handlers and register them, and the chores every handler shares.
//
// A group file ends with its one registration list:
//
//     const StdBinding kListFunctions[] = {
//         {"list_add", std_list_add},
//         {"list_get", std_list_get},
//     };
//     QOB_STD_GROUP(lists, kListFunctions);
//
// Each name must be filed under the same group in lib/std_catalogue.def (a
// unit test holds them together, so a misspelt name fails it).
//
// Handlers follow one contract: pop the arguments last first with the typed
// pops (pop_args does it in one line), push at most one result, raise script
// errors with raise_script_error. See "Adding a std function" in
// docs/architecture.md.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>
#include <utility>

#include "core/rt_string.h"
#include "interp/eval_stack.h"
#include "interp/exceptions.h"
#include "interp/objects.h"
#include "interp/stack_ops.h"
#include "lib/std_registry.h"

// Defines the group `id` of lib/std_groups.def from a binding array.
#define QOB_STD_GROUP(id, bindings)          \
    extern const StdGroup kStdGroup_##id;    \
    const StdGroup kStdGroup_##id = {StdGroupId::id, #id, bindings, sizeof(bindings) / sizeof((bindings)[0])}

// Defines a group that has no handlers yet.
#define QOB_STD_GROUP_EMPTY(id)           \
    extern const StdGroup kStdGroup_##id; \
    const StdGroup kStdGroup_##id = {StdGroupId::id, #id, nullptr, 0}

namespace qob {

// --- pointers -----------------------------------------------------------------

// null_pointer_access() (interp/exceptions.h) is the one error for an
// address in the null page (below 64 KiB).
inline bool in_null_page(const void* p) { return reinterpret_cast<uintptr_t>(p) < kNullPageLimit; }

template <class T>
inline T* checked_pointer(T* p) {
    if (__builtin_expect(in_null_page(p), 0)) null_pointer_access();
    return p;
}

// A pointer argument that must not be in the null page (pop_args raises
// "Null pointer access." for it). Reads as the T* it holds.
template <class T>
struct NotNull {
    T* p = nullptr;
    operator T*() const { return p; }
    T* operator->() const { return p; }
};

// --- arguments ------------------------------------------------------------------

template <class T>
struct StdArg;   // how pop_args pops one argument of type T

template <>
struct StdArg<int32_t> {
    static int32_t pop(EvalStack* s) { return pop_int(s); }
};
template <>
struct StdArg<int64_t> {
    static int64_t pop(EvalStack* s) { return pop_long(s); }
};
template <>
struct StdArg<double> {
    static double pop(EvalStack* s) { return pop_double(s); }
};
template <>
struct StdArg<float> {
    static float pop(EvalStack* s) { return pop_float(s); }
};
template <>
struct StdArg<bool> {
    static bool pop(EvalStack* s) { return pop_bool(s); }
};
template <>
struct StdArg<PMethod> {
    static PMethod pop(EvalStack* s) { return pop_method(s); }
};
// A string argument: the popped cell's own RtString, valid until that cell is
// written again (copy it before anything can push).
template <>
struct StdArg<RtString*> {
    static RtString* pop(EvalStack* s) { return &pop_string(s); }
};
template <class T>
struct StdArg<T*> {
    static T* pop(EvalStack* s) { return static_cast<T*>(pop_pointer(s)); }
};
template <class T>
struct StdArg<NotNull<T>> {
    static NotNull<T> pop(EvalStack* s) { return {checked_pointer(static_cast<T*>(pop_pointer(s)))}; }
};

namespace detail {
template <class Tuple, size_t... I>
Tuple pop_args(EvalStack* s, std::index_sequence<I...>) {
    constexpr size_t n = sizeof...(I);
    Tuple out{};
    // The comma fold runs left to right: the last argument is popped first.
    ((std::get<n - 1 - I>(out) = StdArg<std::tuple_element_t<n - 1 - I, Tuple>>::pop(s)), ...);
    return out;
}
}  // namespace detail

// The handler's arguments in source order, popped last first with the typed
// pops:  auto [list, index] = pop_args<NotNull<CPointerList>, int32_t>(f);
template <class... T>
std::tuple<T...> pop_args(CallFrame* f) {
    return detail::pop_args<std::tuple<T...>>(f->stack, std::index_sequence_for<T...>{});
}

// --- results --------------------------------------------------------------------

// Pushes a block the handler has just made. When the stack is full the block
// is released first (with `release`), so the failed push leaks nothing.
template <class T, class Release>
void push_new(EvalStack* s, T* p, Release release) {
    if (s->count >= kStackCells) {
        release(p);
        stack_overflow();
    }
    push_pointer(s, p);
}

// --- text -------------------------------------------------------------------------

// A string argument in the system code page (names of resources, libraries
// and procedures).
std::string acp_text(const RtString& s);

}  // namespace qob
