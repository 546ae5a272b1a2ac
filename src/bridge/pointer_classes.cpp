#include "bridge/pointer_classes.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include "bridge/com.h"
#include "core/name_hash.h"
#include "interp/exceptions.h"
#include "interp/objects.h"
#include "interp/stack_ops.h"
#include "loader/opcodes.h"
#include "platform/platform.h"

namespace qob {

// Uses the same heap as the factories below, but the block is not zeroed as theirs are when sized
// by a count.
extern "C" void* qob_heap_alloc(size_t size) { return std::malloc(size); }
extern "C" void qob_heap_free(void* block) { std::free(block); }

namespace {

// The order matters: is_array_class tests the range pc_int to pc_ansichar, so the fixed-width
// element classes must stay together and nothing else may be placed among them.
enum PClass {
    pc_none,
    pc_int,
    pc_pointer,
    pc_double,
    pc_float,
    pc_bool,
    pc_short,
    pc_long,
    pc_byte,
    pc_char,
    pc_ansichar,
    pc_chararray,
    pc_ansichararray,
    pc_ansichararray_utf8,
    pc_string,
    pc_ansistring,
    pc_comobject,
};

struct ClassName {
    const char* name;
    PClass cls;
    int width;   // element width of the array classes
};

// A width of 0 belongs to classes made from a string argument. The factory's default case, which
// multiplies by the width, is not reached by them.
constexpr ClassName kClasses[] = {
    {"PInt", pc_int, 4},          {"PPointer", pc_pointer, 4},
    {"PDouble", pc_double, 8},    {"PFloat", pc_float, 4},
    {"PBool", pc_bool, 1},        {"PShort", pc_short, 2},
    {"PLong", pc_long, 8},        {"PByte", pc_byte, 1},
    {"PChar", pc_char, 2},        {"PAnsiChar", pc_ansichar, 1},
    {"PCharArray", pc_chararray, 0}, {"PAnsiCharArray", pc_ansichararray, 0},
    {"PAnsiCharArrayUTF8", pc_ansichararray_utf8, 0}, {"PString", pc_string, 12},
    {"PAnsiString", pc_ansistring, 8}, {"comobject", pc_comobject, 0},
};

const ClassName* class_named(const char* name) {
    if (!name) return nullptr;
    for (const ClassName& c : kClasses)
        if (std::strcmp(c.name, name) == 0) return &c;
    return nullptr;
}

// The 8-bit string records of PAnsiString.
struct AnsiRecord {
    // Owned by the record: a malloc block with a closing zero byte, or null until the first Write.
    char* data;
    int32_t len;
};
// The factory allocates 8 bytes per record with a literal, so a changed layout has to stop the
// build.
static_assert(sizeof(AnsiRecord) == 8);

// The string arrays made by newobj PString / PAnsiString and their counts.
// Script threads may make and free them at the same time.
struct ArrayRegistry {
    std::mutex lock;
    std::unordered_map<void*, int32_t> arrays;

    void add(void* a, int32_t n) {
        std::lock_guard<std::mutex> g(lock);
        arrays[a] = n;
    }
    // The count of a recorded array, which is then forgotten; -1 when the
    // address is not one.
    int32_t take(void* a) {
        // Finding and erasing happen under one lock, so when two threads free the same array only
        // one of them gets the count. The -1 is unambiguous because zeroed refuses negative counts
        // and they are never recorded.
        std::lock_guard<std::mutex> g(lock);
        auto it = arrays.find(a);
        if (it == arrays.end()) return -1;
        int32_t n = it->second;
        arrays.erase(it);
        return n;
    }
};
// Each record class has its own registry, so PAnsiString.Free refuses a PString array and the
// reverse.
ArrayRegistry& string_arrays() {
    static ArrayRegistry r;
    return r;
}
ArrayRegistry& ansi_arrays() {
    static ArrayRegistry r;
    return r;
}

[[noreturn]] __attribute__((noinline)) void null_address() { raise_script_error(u"Null pointer access."); }
// Widens the class name char by char, which suits ASCII names only.
[[noreturn]] __attribute__((noinline)) void not_an_array(const char* cls) {
    std::u16string text;
    for (const char* p = cls; *p; ++p) text += static_cast<char16_t>(*p);
    text += u".Free: the location holds no array made by newobj ";
    for (const char* p = cls; *p; ++p) text += static_cast<char16_t>(*p);
    text += u'.';
    raise_script_error(text);
}

// Rejects null and also small addresses below kNullPageLimit. Callers pass the base address before
// adding an index, so the test covers the base, not the element finally reached.
inline unsigned char* checked(void* p) {
    if (reinterpret_cast<uintptr_t>(p) < kNullPageLimit) null_address();
    return static_cast<unsigned char*>(p);
}

// Goes through memcpy because a script address may have any alignment and the memory may have been
// written as another type.
template <class T>
T load(const unsigned char* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class T>
void store(unsigned char* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

// Gives null for a negative count, an overflowing size or a failed allocation, and callers hand
// that null on as the new object.
void* zeroed(int32_t count, int width) {
    if (count < 0) return nullptr;
    size_t n = static_cast<size_t>(count) * static_cast<size_t>(width);
    // Dividing back detects a wrapped product. With a 32-bit size_t, 400000000 records of 12 bytes
    // wrap to 505032704, which divided by 12 gives 42086058 instead of the count.
    if (width && n / static_cast<size_t>(width) != static_cast<size_t>(count)) return nullptr;
    // An empty array still gets one element's room, so reading its first
    // element (PString.c_str, Length) stays inside the block.
    return std::calloc(n ? n : static_cast<size_t>(width > 0 ? width : 1), 1);
}

// The terminator is a byte count: 2 for UTF-16 text, 1 for 8-bit text. "ab" as UTF-16 takes n = 4
// and a block of 6 bytes.
void* copy_bytes(const void* bytes, size_t n, size_t terminator) {
    auto* p = static_cast<char*>(std::malloc(n + terminator));
    if (!p) return nullptr;
    if (n) std::memcpy(p, bytes, n);
    std::memset(p + n, 0, terminator);
    return p;
}

void push_utf16(EvalStack* s, const char16_t* p) { push_string(s, p, u16len(p)); }

void push_narrow(EvalStack* s, const char* p, size_t n) {
    // Each byte becomes the code unit of the same value, written straight
    // into the cell.
    int32_t c = s->count;
    if (c >= kStackCells) stack_overflow();
    StackValue& v = s->cells[c];
    if (n == 0) {
        v.str.len = 0;
        if (v.str.data) v.str.data[0] = 0;
    } else {
        v.str.assign_narrow(p, n);
    }
    v.tag = vt_string;
    s->count = c + 1;
}

// Widens each element to a stack kind: float becomes double and the small integers become int. The
// byte 0xFF is pushed as -1, or as 255 when unsigned_byte is set.
void push_element(EvalStack* s, PClass c, const unsigned char* p, bool unsigned_byte) {
    switch (c) {
        case pc_int: push_int(s, load<int32_t>(p)); break;
        case pc_pointer: push_pointer(s, load<void*>(p)); break;
        case pc_double: push_double(s, load<double>(p)); break;
        case pc_float: push_double(s, static_cast<double>(load<float>(p))); break;
        case pc_bool: push_bool(s, p[0] != 0); break;
        case pc_short:
        case pc_char: push_int(s, load<int16_t>(p)); break;
        case pc_long: push_long(s, load<int64_t>(p)); break;
        case pc_byte:
        case pc_ansichar:
            push_int(s, unsigned_byte ? static_cast<int32_t>(p[0]) : static_cast<int32_t>(static_cast<int8_t>(p[0])));
            break;
        default: break;
    }
}

// Pops the value of an element (the first pop of Write).
struct Element {
    // Holds no tag. pop_element and store_element must be given the same class, since that alone
    // decides which member is valid.
    union {
        int32_t i;
        int64_t l;
        double d;
        float f;
        void* p;
    };
};

// Splitting Write into this pop and store_element is needed because the value lies above the index
// on the stack, so it must come off before the target address can be computed.
Element pop_element(EvalStack* s, PClass c) {
    Element e{};
    switch (c) {
        case pc_pointer: e.p = pop_pointer(s); break;
        case pc_double: e.d = pop_double(s); break;
        case pc_float: e.f = static_cast<float>(pop_double(s)); break;
        case pc_bool: e.i = pop_bool(s) ? 1 : 0; break;
        case pc_long: e.l = pop_long(s); break;
        default: e.i = pop_int(s); break;
    }
    return e;
}

// Integers are cut to the element's width here, not when popped: 300 written to a PByte stores 44,
// and 70000 written to a PShort stores 4464.
void store_element(unsigned char* p, PClass c, const Element& e) {
    switch (c) {
        case pc_int: store<int32_t>(p, e.i); break;
        case pc_pointer: store<void*>(p, e.p); break;
        case pc_double: store<double>(p, e.d); break;
        case pc_float: store<float>(p, e.f); break;
        case pc_bool: p[0] = static_cast<unsigned char>(e.i); break;
        case pc_short:
        case pc_char: store<int16_t>(p, static_cast<int16_t>(e.i)); break;
        case pc_long: store<int64_t>(p, e.l); break;
        case pc_byte:
        case pc_ansichar: p[0] = static_cast<unsigned char>(e.i); break;
        default: break;
    }
}

bool is_array_class(PClass c) { return c >= pc_int && c <= pc_ansichar; }

// --- PString and PAnsiString ---------------------------------------------------

RtString* string_array_at(void* location) { return load<RtString*>(checked(location)); }

// The members callreal, ldnpp and stnpp name, told apart once per
// instruction (native_member keeps the result in the instruction).
enum Member : uint8_t { m_none, m_free, m_write, m_read, m_uread, m_decode, m_c_str, m_uvalue, m_str, m_length };

Member member_named(const char* name) {
    static const struct {
        const char* name;
        Member m;
    } kMembers[] = {{"Free", m_free},   {"Write", m_write},   {"Read", m_read}, {"URead", m_uread}, {"Decode", m_decode},
                    {"c_str", m_c_str}, {"uvalue", m_uvalue}, {"str", m_str},   {"Length", m_length}};
    if (!name) return m_none;
    for (const auto& k : kMembers)
        if (std::strcmp(k.name, name) == 0) return k.m;
    return m_none;
}

void string_member(CallFrame* f, int opcode, Member member, void* location) {
    EvalStack* s = f->stack;
    if (opcode == op_ldnpp) {
        if (member == m_length) {
            RtString* a = string_array_at(location);
            push_int(s, a ? a->len : 0);
        }
        return;
    }
    if (opcode != op_callreal) return;
    if (member == m_c_str) {
        RtString* a = string_array_at(location);
        push_pointer(s, a ? a->chars() : RtString::empty_text());
    } else if (member == m_write) {
        RtString& value = pop_string(s);
        int32_t i = pop_int(s);
        RtString* a = string_array_at(location);
        if (!a) null_address();
        a[i].assign(value);
    } else if (member == m_read) {
        int32_t i = pop_int(s);
        RtString* a = string_array_at(location);
        if (!a) null_address();
        push_string(s, a[i]);
    } else if (member == m_free) {
        RtString* a = string_array_at(location);
        if (!a) return;
        int32_t n = string_arrays().take(a);
        if (n < 0) not_an_array("PString");
        for (int32_t i = 0; i < n; ++i) a[i].clear();
        std::free(a);
    }
}

void ansi_member(CallFrame* f, int opcode, Member member, void* location) {
    if (opcode != op_callreal) return;
    EvalStack* s = f->stack;
    if (member == m_c_str) {
        auto* a = load<AnsiRecord*>(checked(location));
        static const char empty[1] = {0};
        push_pointer(s, a && a->data ? a->data : empty);
    } else if (member == m_write) {
        RtString& value = pop_string(s);
        std::string bytes = platform::utf16_to_acp(value.chars(), static_cast<size_t>(value.len));
        int32_t i = pop_int(s);
        auto* a = load<AnsiRecord*>(checked(location));
        if (!a) null_address();
        auto* text = static_cast<char*>(copy_bytes(bytes.data(), bytes.size(), 1));
        if (!text) throw std::bad_alloc();
        std::free(a[i].data);
        a[i].data = text;
        // Sized and counted by the converted bytes (a multi-byte code page
        // makes more bytes than there are UTF-16 units).
        a[i].len = static_cast<int32_t>(bytes.size());
    } else if (member == m_read) {
        int32_t i = pop_int(s);
        auto* a = load<AnsiRecord*>(checked(location));
        if (!a) null_address();
        const char* p = a[i].data ? a[i].data : "";
        push_narrow(s, p, std::strlen(p));
    } else if (member == m_free) {
        auto* a = load<AnsiRecord*>(checked(location));
        if (!a) return;
        int32_t n = ansi_arrays().take(a);
        if (n < 0) not_an_array("PAnsiString");
        for (int32_t i = 0; i < n; ++i) std::free(a[i].data);
        std::free(a);
    }
}

uint32_t bound_check(const Instruction* ins) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(ins->name2)) ^ 0x9E3779B9u;
}

// Finds the class and member of a native member instruction: the word is the
// class's place in kClasses plus one (0: no such class), the member code
// above it.
__attribute__((noinline)) uint32_t bind_member(Instruction* ins, uint32_t check) {
    const ClassName* c = class_named(ins->name);
    uint32_t word = 0;
    if (c && ins->name2) word = static_cast<uint32_t>(c - kClasses + 1) | static_cast<uint32_t>(member_named(ins->name2)) << 8;
    __atomic_store_n(&ins->op.w.lo, word, __ATOMIC_RELEASE);
    __atomic_store_n(&ins->op.w.hi, check, __ATOMIC_RELEASE);
    return word;
}

}  // namespace

// The factory's class: found by the name hash the loader keeps in the class
// record (the table's hashes are computed at compile time), the name then
// compared once; a record whose hash matches none is looked up by name.
const ClassName* factory_class(const ClassDef* cls) {
    if (!cls || !cls->name) return nullptr;
    static constexpr uint32_t kHashes[] = {
#define QOB_H(i) name_hash(kClasses[i].name)
        QOB_H(0), QOB_H(1), QOB_H(2),  QOB_H(3),  QOB_H(4),  QOB_H(5),  QOB_H(6),  QOB_H(7),
        QOB_H(8), QOB_H(9), QOB_H(10), QOB_H(11), QOB_H(12), QOB_H(13), QOB_H(14), QOB_H(15),
#undef QOB_H
    };
    static_assert(sizeof kHashes / sizeof kHashes[0] == sizeof kClasses / sizeof kClasses[0], "a hash per class");
    for (size_t i = 0; i < sizeof kHashes / sizeof kHashes[0]; ++i)
        if (kHashes[i] == cls->hash && std::strcmp(kClasses[i].name, cls->name) == 0) return &kClasses[i];
    return class_named(cls->name);
}

void* make_native_object(ClassDef* cls, CallFrame* f) {
    const ClassName* c = factory_class(cls);
    if (!c) return nullptr;
    EvalStack* s = f->stack;
    switch (c->cls) {
        case pc_chararray: {
            RtString& str = pop_string(s);
            return copy_bytes(str.chars(), static_cast<size_t>(str.len) * 2, 2);
        }
        case pc_ansichararray: {
            RtString& str = pop_string(s);
            std::string bytes = platform::utf16_to_acp(str.chars(), static_cast<size_t>(str.len));
            return copy_bytes(bytes.data(), bytes.size(), 1);
        }
        case pc_ansichararray_utf8: {
            RtString& str = pop_string(s);
            size_t n = utf16_to_utf8(str.chars(), static_cast<size_t>(str.len), nullptr);
            auto* p = static_cast<char*>(std::malloc(n + 1));
            if (!p) return nullptr;
            utf16_to_utf8(str.chars(), static_cast<size_t>(str.len), p);
            p[n] = 0;
            return p;
        }
        case pc_string: {
            int32_t n = pop_int(s);
            void* a = zeroed(n, 12);   // zero bytes are empty RtStrings
            if (a) {
                try {
                    string_arrays().add(a, n);
                } catch (...) {
                    std::free(a);
                    throw;
                }
            }
            return a;
        }
        case pc_ansistring: {
            int32_t n = pop_int(s);
            void* a = zeroed(n, 8);
            if (a) {
                try {
                    ansi_arrays().add(a, n);
                } catch (...) {
                    std::free(a);
                    throw;
                }
            }
            return a;
        }
        case pc_comobject: return com_create(pop_string(s));
        default: return zeroed(pop_int(s), c->width);
    }
}

void native_member(CallFrame* f, Instruction* ins, void* address) {
    int opcode = ins->opcode;
    if (opcode != op_callreal && opcode != op_ldnpp && opcode != op_stnpp) return;   // ldfld, stfld
    // The class and the member, found by name when the instruction first runs
    // and kept in its operand word (which these opcodes do not use) beside a
    // check word, so that a word the operand held before is not taken for it.
    uint32_t check = bound_check(ins);
    // (The check is stored last and read first.)
    bool bound = __atomic_load_n(&ins->op.w.hi, __ATOMIC_ACQUIRE) == check;
    uint32_t word = bound ? __atomic_load_n(&ins->op.w.lo, __ATOMIC_RELAXED) : bind_member(ins, check);
    if (!(word & 0xFF)) return;
    const ClassName* c = &kClasses[(word & 0xFF) - 1];
    Member member = static_cast<Member>((word >> 8) & 0xFF);
    EvalStack* s = f->stack;
    if (c->cls == pc_string) return string_member(f, opcode, member, address);
    if (c->cls == pc_ansistring) return ansi_member(f, opcode, member, address);
    if (!is_array_class(c->cls)) return;

    if (opcode == op_callreal) {
        if (member == m_free) {
            std::free(address);
        } else if (member == m_write) {
            Element e = pop_element(s, c->cls);
            int32_t i = pop_int(s);
            store_element(checked(address) + static_cast<ptrdiff_t>(i) * c->width, c->cls, e);
        } else if (member == m_read) {
            int32_t i = pop_int(s);
            push_element(s, c->cls, checked(address) + static_cast<ptrdiff_t>(i) * c->width, false);
        } else if (c->cls == pc_byte && member == m_uread) {
            int32_t i = pop_int(s);
            push_element(s, c->cls, checked(address) + i, true);
        } else if (c->cls == pc_ansichar && member == m_decode) {
            int32_t encoding = pop_int(s);
            if (encoding == 2) {
                const char* p = reinterpret_cast<const char*>(checked(address));
                size_t n = std::strlen(p);
                std::u16string text(utf8_to_utf16(p, n, nullptr), u'\0');
                utf8_to_utf16(p, n, text.data());
                push_string(s, text.data(), text.size());
            }
        }
        return;
    }

    if (c->cls == pc_byte && member == m_uvalue) {
        if (opcode == op_ldnpp) {
            push_element(s, pc_byte, checked(address), true);
        } else {
            int32_t v = pop_int(s);
            checked(address)[0] = static_cast<unsigned char>(v);
        }
        return;
    }
    if (opcode != op_ldnpp) return;
    if (c->cls == pc_char) {
        const auto* p = reinterpret_cast<const char16_t*>(checked(address));
        if (member == m_str)
            push_utf16(s, p);
        else if (member == m_length)
            push_int(s, static_cast<int32_t>(u16len(p)));
    } else if (c->cls == pc_ansichar) {
        const char* p = reinterpret_cast<const char*>(checked(address));
        if (member == m_str)
            push_narrow(s, p, std::strlen(p));
        else if (member == m_length)
            push_int(s, static_cast<int32_t>(std::strlen(p)));
    }
}

}  // namespace qob
