// native_call: the argument and result tables, the conventions, what stays on
// the stack during a call, and the refusals.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bridge/native_call.h"
#include "core/name_hash.h"
#include "host/runtime.h"
#include "interp/exceptions.h"
#include "interp/objects.h"
#include "interp/stack_ops.h"
#include "interp_support.h"

namespace qob {
namespace {

// The words a Cdecl callee received: the first argument says how many follow.
std::vector<uint32_t> g_words;
// Each variadic slot is read as one 32-bit word, so an eight-byte argument shows up as two entries
// in memory order: with 2.5 the record is 0x00000000, then 0x40040000. The count n must match the
// words really passed, as nothing else bounds the loop. Returning n lets the same call check the
// result path too.
extern "C" int record_words(int n, ...) {
    va_list ap;
    va_start(ap, n);
    g_words.clear();
    for (int i = 0; i < n; ++i) g_words.push_back(va_arg(ap, uint32_t));
    va_end(ap);
    return n;
}

// Builds a procedure record by hand, without going through a binding. The parameter count is the
// length of the letter string, so "pli" gives 3 even though its l takes two machine words. The
// letter and name pointers are stored as they are; both strings must outlive every call made with
// the record.
ProcDef descriptor(void* fn, char ret, const char* letters, int convention, const char* name = "test_proc") {
    ProcDef d{};
    d.proc = fn;
    d.return_type = static_cast<uint8_t>(ret);
    d.type = static_cast<uint8_t>(convention);
    d.param_count = static_cast<int32_t>(std::strlen(letters));
    d.param_labels = const_cast<char*>(letters);
    d.name = const_cast<char*>(name);
    return d;
}

// Copying the bytes with memcpy avoids the undefined behaviour of reading a float through an
// integer pointer. For example, 3.0f gives 0x40400000.
uint32_t bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}
// Expected arguments are compared as 32-bit words, so an address is cut down to its low 32 bits
// here.
uint32_t word(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// The message of a script error raised by `f` (released afterwards), or "".
std::string error_of(const std::function<void()>& f) {
    // Only a qob_exception pointer is caught. An exception of another type passes through and
    // fails the test, instead of being mistaken for a refusal.
    try {
        f();
    } catch (qob_exception* e) {
        // The text is copied into a string of its own first, because the exception object must not
        // be read after its release.
        std::string m = test::utf8(e->FMessage);
        release_object(e, nullptr);
        return m;
    }
    // An empty result means that nothing was raised, so the comparisons with a message fail if the
    // call goes through.
    return "";
}

class NativeCall : public testing::Test {
  protected:
    // Must stay declared before `s`: members are initialised in declaration order, and `s` reads
    // its stack pointer from here.
    Runtime rt;
    // Borrowed from the runtime, which gives each test its own stack. Tests set `count` directly
    // to start from a known depth.
    EvalStack* s = rt.main_stack;
};

TEST_F(NativeCall, ArgumentTable) {
    // What arrives natively for each letter and kind of value. `expect` may
    // refer to the cell just pushed (string data pointers).
    struct Case {
        const char* name;
        // May hold several letters, in which case `push` must push one value for each of them, in
        // the same order.
        const char* letter;
        std::function<void(EvalStack*)> push;
        // Gets the topmost cell after `push` has run and returns the machine words the callee
        // should see, without the leading count.
        std::function<std::vector<uint32_t>(const StackValue&)> expect;
    };
    // Wraps a fixed list for rows whose expectation does not depend on the pushed cell. The list
    // is captured by copy, so it lives as long as the row does.
    auto words = [](std::vector<uint32_t> w) { return [w](const StackValue&) { return w; }; };
    const Case cases[] = {
        {"i int", "i", [](EvalStack* s) { push_int(s, -7); }, words({0xFFFFFFF9u})},
        {"i bool", "i", [](EvalStack* s) { push_bool(s, true); }, words({1})},
        {"b c e m keep the whole int", "bcem",
         [](EvalStack* s) {
             // The four values differ by one, so arguments arriving in the wrong order would fail
             // just as a value cut to 8 or 16 bits would.
             for (int i = 0; i < 4; ++i) push_int(s, 0x12345678 + i);
         },
         words({0x12345678, 0x12345679, 0x1234567A, 0x1234567B})},
        {"f from int", "f", [](EvalStack* s) { push_int(s, 3); }, words({bits(3.0f)})},
        {"f from double", "f", [](EvalStack* s) { push_double(s, 0.1); }, words({bits(0.1f)})},
        {"f from long", "f", [](EvalStack* s) { push_long(s, (int64_t(1) << 40) + 1); },
         words({bits(static_cast<float>(static_cast<double>((int64_t(1) << 40) + 1)))})},
        {"d two words, low first in memory", "d", [](EvalStack* s) { push_double(s, 2.5); },
         words({0x00000000, 0x40040000})},
        {"l from long", "l", [](EvalStack* s) { push_long(s, 0x1122334455667788LL); },
         words({0x55667788, 0x11223344})},
        {"l from int, sign-extended", "l", [](EvalStack* s) { push_int(s, -2); }, words({0xFFFFFFFE, 0xFFFFFFFF})},
        {"n pointer", "n", [](EvalStack* s) { push_pointer(s, reinterpret_cast<void*>(0x5000)); }, words({0x5000})},
        {"n long: the low word", "n", [](EvalStack* s) { push_long(s, 0x100000005LL); }, words({5})},
        {"n string: its data", "n", [](EvalStack* s) { push_string(s, u"ab", 2); },
         [](const StackValue& c) { return std::vector<uint32_t>{word(c.str.data)}; }},
        {"n empty string: null", "n",
         [](EvalStack* s) {
             push_string(s, u"", 0);
             // Clearing the cell's string puts it in the cleared state, whatever push_string
             // stored for zero characters. Under n that state must arrive as a null pointer.
             s->cells[s->count - 1].str.clear();
         },
         words({0})},
        {"p string: its characters", "p", [](EvalStack* s) { push_string(s, u"ab", 2); },
         [](const StackValue& c) { return std::vector<uint32_t>{word(c.str.data)}; }},
        {"s empty string: an empty text", "s",
         [](EvalStack* s) {
             push_string(s, u"", 0);
             // The same cleared cell as in the n row, but under s the callee must get the address
             // of a shared empty text, not null.
             s->cells[s->count - 1].str.clear();
         },
         words({word(RtString::empty_text())})},
        {"v int", "v", [](EvalStack* s) { push_int(s, 9); }, words({9})},
        {"p pointer, l, i mixed", "pli",
         [](EvalStack* s) {
             // The l sits between two one-word arguments, so a wrong width for it would shift the
             // 4 behind it. Three values become four words here.
             push_pointer(s, reinterpret_cast<void*>(0x7000));
             push_long(s, -1);
             push_int(s, 4);
         },
         words({0x7000, 0xFFFFFFFF, 0xFFFFFFFF, 4})},
    };
    for (const Case& c : cases) {
        // The extra leading i is the `n` parameter of record_words, which the callee needs to know
        // how far to read.
        std::string letters = std::string("i") + c.letter;
        ProcDef d = descriptor(reinterpret_cast<void*>(record_words), 'i', letters.c_str(), conv_cdecl);
        s->count = 0;
        push_int(s, 0);   // the word count, patched below
        c.push(s);
        // Has to run between the push and the call: a string's data address exists only once the
        // cell is filled, and the call takes the cells off the stack.
        std::vector<uint32_t> want = c.expect(s->cells[s->count - 1]);
        // The count is in words, not in arguments: a single d or l needs 2. Only the value is
        // overwritten, as push_int has already given the cell its int tag.
        s->cells[0].lo = static_cast<uint32_t>(want.size());
        native_call(&d, s, nullptr);
        EXPECT_EQ(g_words, want) << c.name;
        // All arguments must be gone and exactly one result left in their place. The assertion
        // stops the test before cells[0] is read from a stack of the wrong depth.
        ASSERT_EQ(s->count, 1) << c.name;
        EXPECT_EQ(s->cells[0].tag, vt_int) << c.name;
        // record_words returns its `n`, so the result has to equal the patched count.
        EXPECT_EQ(s->cells[0].as_int(), static_cast<int>(want.size())) << c.name;
    }
}

TEST_F(NativeCall, WrongKindsRaiseBeforeTheCall) {
    struct Case {
        const char* letter;
        std::function<void(EvalStack*)> push;
        const char* message;
    };
    // The type named as the target is not always peculiar to the letter: i, m and n all report
    // 'int', while f reports 'float' although its values are pushed as doubles or ints elsewhere.
    const Case cases[] = {
        {"i", [](EvalStack* s) { push_double(s, 1.0); }, "Cannot convert 'double' to 'int'"},
        {"m", [](EvalStack* s) { push_pointer(s, nullptr); }, "Cannot convert 'pointer' to 'int'"},
        {"d", [](EvalStack* s) { push_int(s, 1); }, "Cannot convert 'int' to 'double'"},
        {"f", [](EvalStack* s) { push_string(s, u"x", 1); }, "Cannot convert 'string' to 'float'"},
        {"l", [](EvalStack* s) { push_pointer(s, nullptr); }, "Cannot convert 'pointer' to 'long'"},
        {"n", [](EvalStack* s) { push_bool(s, true); }, "Cannot convert 'bool' to 'int'"},
        {"p", [](EvalStack* s) { push_double(s, 1.0); }, "Cannot convert 'double' to 'pointer'"},
    };
    for (const Case& c : cases) {
        // The bad value is the first argument; the second is fine. Both are
        // popped, the value below them stays, and nothing is called.
        std::string letters = std::string(c.letter) + "i";
        ProcDef d = descriptor(reinterpret_cast<void*>(record_words), 'i', letters.c_str(), conv_cdecl);
        s->count = 0;
        // A marker below the arguments. It must still be there afterwards, which shows that the
        // cleanup removes the two arguments and no more.
        push_int(s, 99);
        c.push(s);
        push_int(s, 1);
        // record_words clears this vector as soon as it runs, so finding 12345 in it afterwards
        // proves that the callee was not entered.
        g_words = {12345};
        EXPECT_EQ(error_of([&] { native_call(&d, s, nullptr); }), c.message) << c.letter;
        EXPECT_EQ(s->count, 1) << c.letter;
        EXPECT_EQ(g_words, std::vector<uint32_t>{12345}) << c.letter << ": called";
    }
    // Two arguments are declared, but setting the count to 1 leaves only the 99 from the last row
    // on the stack. The call must raise, and the one value that was there is consumed too.
    ProcDef d = descriptor(reinterpret_cast<void*>(record_words), 'i', "ii", conv_cdecl);
    s->count = 1;
    EXPECT_EQ(error_of([&] { native_call(&d, s, nullptr); }), "Evaluation stack underflow.");
    EXPECT_EQ(s->count, 0);
}

// Results, by convention and letter.
__attribute__((stdcall)) int64_t std_long() { return 0x0000000700000009LL; }
__attribute__((stdcall)) int std_short() { return 0x0001FFFF; }   // low 16 bits: -1
__attribute__((stdcall)) float std_float() { return 0.1f; }
__attribute__((stdcall)) double std_double() { return 0.1; }
__attribute__((stdcall)) int std_int() { return -3; }
// The bit pattern 0xFFFFFFF0 read as a signed 32-bit number is -16, which is how the description
// of a pointer cell prints it.
__attribute__((stdcall)) void* std_pointer() { return reinterpret_cast<void*>(0xFFFFFFF0u); }
int cdecl_short() { return 0x0001FFFF; }
// The same bits as std_long, 7 * 2^32 + 9. StdCall gives the full 30064771081, while Cdecl is
// expected to keep only the low word, 9, and to tag it as an int.
int64_t cdecl_long() { return 0x0000000700000009LL; }
float cdecl_float() { return 2.5f; }
double cdecl_double() { return -0.25; }

TEST_F(NativeCall, ResultTable) {
    struct Case {
        void* fn;
        char ret;
        int conv;
        const char* want;
    };
    // Takes a function of any signature, so that one table can hold callees with different result
    // types. The `ret` letter and `conv` beside it are what tell native_call how to treat the
    // address.
    auto fn = [](auto f) { return reinterpret_cast<void*>(f); };
    // Several callees come in pairs to show where the conventions part: m is sign-extended from 16
    // bits under StdCall (0x1FFFF gives -1) but not under Cdecl (131071). The last row may call a
    // StdCall function as Cdecl because it has no arguments, so there is nothing for either side
    // to pop.
    const Case cases[] = {
        {fn(std_long), 'l', conv_stdcall, "(long) 30064771081"},
        {fn(std_short), 'm', conv_stdcall, "(int) -1"},
        {fn(std_float), 'f', conv_stdcall, "(double) 0.100000001490116"},
        {fn(std_double), 'd', conv_stdcall, "(double) 0.1"},
        {fn(std_int), 'i', conv_stdcall, "(int) -3"},
        {fn(std_int), 'n', conv_stdcall, "(int) -3"},
        {fn(std_int), 'b', conv_stdcall, "(int) -3"},
        {fn(std_pointer), 'p', conv_stdcall, "(pointer) -16"},
        {fn(cdecl_short), 'm', conv_cdecl, "(int) 131071"},   // Cdecl: the whole register
        {fn(cdecl_long), 'l', conv_cdecl, "(int) 9"},
        {fn(cdecl_float), 'f', conv_cdecl, "(double) 2.5"},
        {fn(cdecl_double), 'd', conv_cdecl, "(double) -0.25"},
        {fn(std_pointer), 'p', conv_cdecl, "(pointer) -16"},
    };
    for (const Case& c : cases) {
        ProcDef d = descriptor(c.fn, c.ret, "", c.conv);
        s->count = 0;
        native_call(&d, s, nullptr);
        ASSERT_EQ(s->count, 1) << c.want;
        // The description includes the cell's tag, so a right number of the wrong kind, such as a
        // float result left as an int, fails as well.
        EXPECT_EQ(test::describe(s->cells[0]), c.want);
    }
    // std_int does return -3 in the register; with the letter v that value must be ignored.
    ProcDef v = descriptor(fn(std_int), 'v', "", conv_stdcall);
    s->count = 0;
    native_call(&v, s, nullptr);
    EXPECT_EQ(s->count, 0) << "v pushes nothing";
}

// `this` goes first (StdCall, Cdecl) or in ecx (ThisCall).
__attribute__((stdcall)) int std_this(void* self, int a, int b) { return static_cast<int>(word(self)) + a * 10 + b; }
// The weights tell the arguments apart: 4000 with 1 and 2 gives 4012, whereas swapped arguments
// would give 4021. Here `self` is only used as a number and is never dereferenced.
int cdecl_this(void* self, int a, int b) { return static_cast<int>(word(self)) + a * 10 + b; }
struct Obj {
    int base;
};
// Reads a field through `self`, so this row needs a real object: 5000 + 1 * 10 + 2 = 5012. A wrong
// value in ecx would not find the 5000.
__attribute__((thiscall)) int this_call(Obj* self, int a, int b) { return self->base + a * 10 + b; }

TEST_F(NativeCall, ThisByConvention) {
    Obj o{5000};
    struct Case {
        void* fn;
        int conv;
        // A made-up number for the first two conventions, but the address of a live Obj for
        // ThisCall.
        void* self;
        int want;
    };
    const Case cases[] = {
        {reinterpret_cast<void*>(std_this), conv_stdcall, reinterpret_cast<void*>(3000), 3012},
        {reinterpret_cast<void*>(cdecl_this), conv_cdecl, reinterpret_cast<void*>(4000), 4012},
        {reinterpret_cast<void*>(this_call), conv_thiscall, &o, 5012},
    };
    for (const Case& c : cases) {
        ProcDef d = descriptor(c.fn, 'i', "ii", c.conv);
        s->count = 0;
        push_int(s, 1);
        push_int(s, 2);
        // The object is passed beside the stack, not on it, and the letters "ii" do not count it.
        // The two pushed ints are the declared arguments, the first pushed being `a`.
        native_call(&d, s, c.self);
        ASSERT_EQ(s->count, 1);
        EXPECT_EQ(s->cells[0].as_int(), c.want) << "convention " << c.conv;
    }
}

// Declared with the wrong one of StdCall and Cdecl, a procedure still returns
// its result, and the machine stack stays balanced call after call.
__attribute__((stdcall)) int std_sub(int a, int b, int c) { return a - b - c; }
// Subtraction depends on the order of its operands, so swapped arguments are noticed: 100 - i - 1
// gives the expected 99 - i.
int cdecl_sub(int a, int b, int c) { return a - b - c; }

TEST_F(NativeCall, WrongConventionStaysBalanced) {
    // Each callee is deliberately paired with the other's convention. A StdCall function pops its
    // own arguments and a Cdecl one leaves them, so in one pair they would be popped twice and in
    // the other not at all, unless native_call restores the stack pointer itself.
    for (auto [fn, conv] : {std::pair{reinterpret_cast<void*>(std_sub), conv_cdecl},
                            std::pair{reinterpret_cast<void*>(cdecl_sub), conv_stdcall}}) {
        ProcDef d = descriptor(fn, 'i', "iii", conv);
        // Three ints are 12 bytes, so a leak of that size per call would move the stack by 120,000
        // bytes over the loop. The changing `i` also shows that each call gets fresh arguments and
        // not leftovers.
        for (int i = 0; i < 10000; ++i) {
            s->count = 0;
            push_int(s, 100);
            push_int(s, i);
            push_int(s, 1);
            native_call(&d, s, nullptr);
            ASSERT_EQ(s->cells[0].as_int(), 99 - i);
        }
    }
}

TEST_F(NativeCall, Refusals) {
    // A record may exist without code behind it. The refusal has to come before the jump, since
    // the address is null.
    ProcDef none = descriptor(nullptr, 'i', "", conv_stdcall, "GetPointerType");
    EXPECT_EQ(error_of([&] { native_call(&none, s, nullptr); }), "Native procedure has no entry point: GetPointerType");
    // The i before the t is valid and both values are on the stack, so the letter t alone causes
    // the refusal.
    ProcDef t = descriptor(reinterpret_cast<void*>(record_words), 'i', "it", conv_cdecl, "Methods");
    s->count = 0;
    push_int(s, 0);
    push_int(s, 0);
    EXPECT_EQ(error_of([&] { native_call(&t, s, nullptr); }), "Unsupported argument type 't' in native call Methods");
    // There are no parameters here, so the convention number is the only thing left to refuse.
    ProcDef c = descriptor(reinterpret_cast<void*>(record_words), 'i', "", 3, "Odd");
    EXPECT_EQ(error_of([&] { native_call(&c, s, nullptr); }), "Unknown calling convention 3 in native call Odd");
}

// --- through scripts: libproc, callbacks during a call, the std functions ------

// Calls back `cb` (a script thunk), then checks that `text` still reads "abc".
__attribute__((stdcall)) int call_back_then_read(const char16_t* text, int(__attribute__((stdcall)) * cb)(int)) {
    // The callback runs before `text` is looked at. That order is the point: anything that reuses
    // or frees the argument's characters during the callback has happened by the time they are
    // compared.
    int r = cb(5);
    std::u16string t(text);
    return r * 10 + (t == u"abc" ? 1 : 0);
}

TEST(NativeCallScript, StringArgumentsSurviveCallbacks) {
    test::Script s;
    // Main turns the method Noisy into a native function pointer with EntryPoint and hands it over
    // after the text. Noisy pushes and drops three long strings, then returns its argument, so
    // stack cells released too early would be overwritten while the native side still holds a
    // pointer into them.
    ASSERT_TRUE(s.load({"proc CallBack i pp asm stdcall"},
                       {
                           "method Main.[a:0][m:0][p:00][r:v][v:]",
                           "ldstr \"abc\"",
                           "ldstr \"Noisy\"",
                           "ldint 0",
                           "callstd EntryPoint",
                           "libproc CallBack",
                           "callstd probe",
                           "ret",
                           // Pushes strings over the cells the caller's arguments occupied.
                           "method Noisy.[a:0][m:0][p:01][r:i][v:i]",
                           "ldstr \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\"",
                           "ldstr \"yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy\"",
                           "ldstr \"zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz\"",
                           "empty",
                           "empty",
                           "empty",
                           "ldvint 0",
                           "return",
                           "ret",
                       }));
    // The script only declares CallBack; its native address is filled in here, after loading has
    // created the record and before Main needs it.
    s.rt.natives.find_proc(name_hash("CallBack"))->proc = reinterpret_cast<void*>(call_back_then_read);
    EXPECT_EQ(s.run("Main"), "");
    // The 5 passed to the callback comes back as 5 * 10, plus 1 for an intact text. A damaged text
    // would give 50.
    EXPECT_EQ(s.joined(), "(int) 51");
    EXPECT_EQ(s.stack()->count, 0);
}

TEST(NativeCallScript, LibprocRefusesMissingProcedures) {
    test::Script s;
    // Each block expects its middle instruction to raise: control goes to the @h label, where the
    // exception is put in slot 0, reported and deleted before the next block starts. Had nothing
    // been raised, the handler would be skipped and one message would be missing from the result.
    ASSERT_TRUE(s.load({"proc AsmWithoutCode i n asm stdcall"},
                       {
                           "method Main.[a:0][m:0][p:00][r:v][v:p]",
                           "try @h1",
                           "libproc AsmWithoutCode",
                           "catch @e1",
                           "@h1:",
                           "exc 0",
                           "ldvptr 0",
                           "callstd probe_exc",
                           "delexc",
                           "@e1:",
                           "try @h2",
                           "libproc NeverDeclared",
                           "catch @e2",
                           "@h2:",
                           "exc 0",
                           "ldvptr 0",
                           "callstd probe_exc",
                           "delexc",
                           "@e2:",
                           "try @h3",
                           "ldint 0",
                           "callstd CallProc",
                           "catch @e3",
                           "@h3:",
                           "exc 0",
                           "ldvptr 0",
                           "callstd probe_exc",
                           "delexc",
                           "@e3:",
                           "ret",
                       }));
    EXPECT_EQ(s.run("Main"), "");
    // Three different failures must stay distinguishable: a procedure declared without code, a
    // name never declared, and a null record given to CallProc.
    EXPECT_EQ(s.joined(),
              "exc Native procedure has no entry point: AsmWithoutCode|; "
              "exc Native procedure not found: NeverDeclared|; "
              "exc CallProc of a null procedure.|");
}

#if defined(_WIN32)
constexpr const char* kCLib = "msvcrt.dll";
#else
// The versioned name is needed because with glibc a plain libc.so is usually a linker script,
// which cannot be loaded at run time.
constexpr const char* kCLib = "libc.so.6";
#endif

TEST(NativeCallScript, ProcGetProcCallProcAndSignatures) {
    test::Script s;
    std::string lib = kCLib;
    // The classes are declared so that the script can create byte and pointer buffers, and the
    // struct so that it can read the `proc` field of the record it gets back. Slots are reused
    // along the way: slot 0 first holds the abs record and later the pointer buffer, so the steps
    // cannot be reordered freely.
    ASSERT_TRUE(s.load({"proc Magic i n asm stdcall", "class PByte object 1 System", "class PPointer object 1 System",
                        "struct CLibProcHead [none] System", "0 1 p pointer proc 0"},
                       {
                           "method Main.[a:0][m:0][p:00][r:v][v:pppp]",
                           // Proc binds abs once; a second Proc of the name returns the
                           // same record whatever else it says; GetProc finds it.
                           "ldstr \"" + lib + "\"", "ldstr \"abs\"", "ldint 105", "ldstr \"i\"", "ldint 1",
                           "callstd Proc", "stvptr 0",
                           "ldint -5", "ldvptr 0", "callstd CallProc", "callstd probe",
                           "ldstr \"nosuch.dll\"", "ldstr \"abs\"", "ldint 112", "ldstr \"pp\"", "ldint 0",
                           "callstd Proc", "ldvptr 0", "beq", "callstd probe",
                           "ldstr \"abs\"", "callstd GetProc", "ldvptr 0", "beq", "callstd probe",
                           "ldstr \"nosuch.dll\"", "ldstr \"not_bound\"", "ldint 105", "ldstr \"i\"", "ldint 0",
                           "callstd Proc", "callstd probe",
                           // The heap routines through call_signature.
                           "ldint 64", "ldint 0", "callstd heap_routine", "ldint 112", "ldstr \"i\"", "ldint 1",
                           "callstd call_signature", "stvptr 1",
                           "ldvptr 1", "ldint 1", "callstd heap_routine", "ldint 118", "ldstr \"p\"", "ldint 1",
                           "callstd call_signature",
                           "ldint 2", "callstd heap_routine", "callstd probe",
                           // Code from a script: mov eax, 42; ret, placed where the
                           // buffer said it would go.
                           "ldint 6", "callstd code_next_address", "stvptr 2",
                           "ldint 8", "newobj PByte", "stvptr 3",
                           "ldvptr 3", "stvptr 1",
                           "ldint 0", "ldint 0xB8", "ldvptr 1", "callreal PByte.Write",
                           "ldint 1", "ldint 42", "ldvptr 1", "callreal PByte.Write",
                           "ldint 5", "ldint 0xC3", "ldvptr 1", "callreal PByte.Write",
                           "ldint 2", "newobj PPointer", "stvptr 0",
                           "ldint 0", "ldvptr 1", "ldvptr 0", "callreal PPointer.Write",
                           "ldint 1", "ldint 6", "ldvptr 0", "callreal PPointer.Write",
                           "ldvptr 0", "ldstr \"Magic\"", "callstd proc_install_code", "stvptr 3",
                           "libproc Magic", "callstd probe",
                           "ldvptr 3", "ldpptr CLibProcHead.proc", "ldvptr 2", "beq", "callstd probe",
                           "ldvptr 0", "callreal PPointer.Free",
                           "ldvptr 1", "callreal PByte.Free",
                           "ret",
                       }));
    // The failed binding is reported on standard error (message boxes are off).
    std::string err = s.run("Main");
    // Unlike in the other script tests, output on standard error is expected here. The run still
    // goes on to the end, because a failed binding gives the script a null pointer instead of
    // raising.
    EXPECT_NE(err.find("Library <nosuch.dll> loading error!"), std::string::npos) << err;
    EXPECT_NE(err.find("Undefined lib function <not_bound> in <nosuch.dll>"), std::string::npos) << err;
    // In order: abs(-5), the repeated Proc giving the same record, GetProc finding it, the failed
    // binding, the null pointer from the last heap_routine call, the result of the installed code,
    // and its address matching the one announced beforehand.
    EXPECT_EQ(s.joined(),
              "(int) 5; (bool) true; (bool) true; (pointer) 0; (pointer) 0; (int) 42; (bool) true");
}

TEST(NativeBinding, UnsupportedLettersAreRefused) {
    Runtime rt;
    // Capturing must start before the binding, which reports its refusal on standard error, and
    // ends before the assertions print anything.
    testing::internal::CaptureStderr();
    EXPECT_EQ(rt.natives.bind("asm", "TakesMethod", 'i', "pt", conv_stdcall, false), nullptr);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Unsupported argument types <pt> of lib function <TakesMethod> in <asm>"), std::string::npos)
        << err;
    // A refused binding must leave no record behind, or a later lookup by name would find a
    // procedure that cannot be called.
    EXPECT_EQ(rt.natives.find_proc(name_hash("TakesMethod")), nullptr);
    // The counterpart with the same library name, return letter and convention: every letter in
    // this list is accepted, so the refusal above is down to the t.
    EXPECT_NE(rt.natives.bind("asm", "AllLetters", 'i', "bcdefilmnpsv", conv_stdcall, false), nullptr);
}

}  // namespace
}  // namespace qob
