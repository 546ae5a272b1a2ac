// Running small packages in interpreter tests.
//
// Script loads a package from lines of text (declarations and code, with the
// root class `object`, an `Exception` class and `Global` added) and runs its
// methods on the main stack. Code lines may use labels: a line "@name:" marks
// the next instruction, and "@name" as an operand becomes its number counted
// from the method header, as the package format wants.
//
// Two std functions exist only here: `callstd probe` pops one value and
// records its description ("(int) 5", "(string) \"ab\"", ...) in `out`;
// `callstd probe_exc` pops an exception pointer and records
// "exc <message>|<method>/<opcode>" (from its stack trace, empty when it has
// none), `callstd probe_trace` records the whole stack trace; `callstd free_object` releases the object
// it pops (destructors, strings, memory), `callstd free_block` frees a plain
// block (a struct).
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/rt_string.h"
#include "host/runtime.h"
#include "interp/diagnostics.h"
#include "interp/exceptions.h"
#include "interp/execute.h"
#include "interp/objects.h"
#include "interp/stack_ops.h"
#include "loader/opcodes.h"
#include "package_text.h"

namespace qob::test {

// The host build shows message boxes on standard error, where these tests
// read them; the Windows build shows real ones (the package tests read those),
// so tests that need a box's text run only on the host.
#ifdef _WIN32
constexpr bool kBoxesOnStderr = false;
#else
constexpr bool kBoxesOnStderr = true;
#endif

inline std::string utf8(const std::u16string& s) {
    std::string out(s.size() * 3, '\0');
    out.resize(utf16_to_utf8(s.data(), s.size(), out.data()));
    return out;
}

inline std::string utf8(const RtString* s) {
    return s ? utf8(std::u16string(s->chars(), static_cast<size_t>(s->len))) : std::string("<null>");
}

// The description the diagnostic dump gives a stack cell, without "\r\n".
inline std::string describe(const StackValue& c) {
    std::u16string d = u"(";
    d += type_name(c.tag);
    d += u") ";
    switch (c.tag) {
        case vt_bool: d += c.lo ? u"true" : u"false"; break;
        case vt_pointer:
        case vt_int: d += format_int(c.as_int()); break;
        case vt_double: d += format_double(c.as_double(), 15); break;
        case vt_long: d += format_int(c.as_long()); break;
        case vt_string:
            d += u'"';
            d.append(c.str.chars(), static_cast<size_t>(c.str.len));
            d += u'"';
            break;
        case vt_method:
            d += format_int(static_cast<int32_t>(c.lo)) + u"," + format_int(static_cast<int32_t>(c.hi));
            break;
        default: break;
    }
    return utf8(d);
}

// Replaces label lines and label operands by instruction numbers.
inline std::vector<std::string> resolve_labels(const std::vector<std::string>& code) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < code.size()) {
        size_t end = start + 1;
        while (end < code.size() && code[end].rfind("method ", 0) != 0) ++end;
        std::map<std::string, int> labels;
        int n = 0;
        for (size_t i = start; i < end; ++i) {
            const std::string& l = code[i];
            if (l.rfind("method ", 0) == 0) {
                n = 0;
            } else if (!l.empty() && l[0] == '@' && l.back() == ':') {
                labels[l.substr(0, l.size() - 1)] = n + 1;
            } else {
                ++n;
            }
        }
        for (size_t i = start; i < end; ++i) {
            std::string l = code[i];
            if (!l.empty() && l[0] == '@' && l.back() == ':') continue;
            size_t at = l.find(" @");
            if (at != std::string::npos) {
                std::string name = l.substr(at + 1);
                auto it = labels.find(name);
                EXPECT_NE(it, labels.end()) << "unknown label " << name;
                if (it != labels.end()) l = l.substr(0, at + 1) + std::to_string(it->second);
            }
            out.push_back(l);
        }
        start = end;
    }
    return out;
}

class Script {
  public:
    std::vector<std::string> out;

    Script() { current_ = this; }
    ~Script() { current_ = nullptr; }

    // Declarations go into the System unit after object and Exception; the
    // code follows their constructors.
    bool load(std::vector<std::string> metadata, std::vector<std::string> code, bool reporting = false) {
        std::vector<std::string> md = {
            "class Exception object 0 System",
            "0 2 s string FMessage 0",
            "0 2 s string FStackTrace 0",
            "0 2 s string FExceptionClass 0",
            "struct Global [none] System",
            "0 1 p pointer System 0",
            "0 1 i int g1 0",
            "0 1 s string gs 0",
        };
        md.insert(md.end(), metadata.begin(), metadata.end());
        std::vector<std::string> c = {
            "method Exception::Exception.[a:1][m:0][p:01][r:v][v:s]",
            "ldvstr 0",
            "ldthis",
            "stpstr Exception.FMessage",
            "ret",
        };
        std::vector<std::string> body = resolve_labels(code);
        c.insert(c.end(), body.begin(), body.end());
        rt.system.ErrorReporting = reporting ? 1 : 0;
        if (!rt.load_text(package_text(with_object(md, c)))) return false;
        patch_probes();
        return true;
    }

    Instruction* method(const char* name) {
        Instruction* m = rt.find_method_by_name(name);
        EXPECT_NE(m, nullptr) << name;
        return m;
    }

    EvalStack* stack() { return rt.main_stack; }

    // Runs a method as the host runs WinMain; returns what stderr received
    // (the message boxes of the host build).
    std::string run(const char* name) {
        Instruction* m = method(name);
        if (!m) return "<no method>";
        testing::internal::CaptureStderr();
        guarded_run_root(m, nullptr, rt.main_stack);
        return testing::internal::GetCapturedStderr();
    }

    // The value the method left on top of the main stack (popped), or "".
    std::string result() {
        EvalStack* s = rt.main_stack;
        if (s->count <= 0) return "";
        s->count -= 1;
        return describe(s->cells[s->count]);
    }

    std::string joined() const {
        std::string j;
        for (const std::string& s : out) j += (j.empty() ? "" : "; ") + s;
        return j;
    }

    Runtime rt;

  private:
    static inline Script* current_ = nullptr;

    // "Method/opcode" of a stack trace's report, "" for an empty trace.
    static std::string trace_summary(const std::string& t) {
        if (t.empty()) return "";
        auto field = [&](const char* head) {
            size_t a = t.find(head);
            if (a == std::string::npos) return std::string("?");
            a += std::strlen(head);
            return t.substr(a, t.find(')', a) - a);
        };
        return field("Method Name       (") + "/" + field("Op Codes          (");
    }

    // describe(), with the Global instance shown as GLOBAL and a method
    // value as the method's name and its target.
    static std::string named(const StackValue& c) {
        void* global = Runtime::current ? Runtime::current->global : nullptr;
        auto target = [&](uint32_t p) {
            if (global && p == reinterpret_cast<uintptr_t>(global)) return std::string("GLOBAL");
            return std::to_string(static_cast<int32_t>(p));
        };
        if (c.tag == vt_pointer) return "(pointer) " + target(c.lo);
        if (c.tag == vt_method) {
            auto* m = reinterpret_cast<Instruction*>(static_cast<uintptr_t>(c.lo));
            std::string name = m && method_of(m) ? method_of(m)->name : "0";
            return "(method) " + name + "," + target(c.hi);
        }
        return describe(c);
    }

    static void probe(CallFrame* f) {
        EvalStack* s = f->stack;
        if (s->count <= 0) stack_underflow();
        s->count -= 1;
        current_->out.push_back(named(s->cells[s->count]));
    }

    static void probe_exc(CallFrame* f) {
        auto* e = static_cast<qob_exception*>(pop_pointer(f->stack));
        if (!e) {
            current_->out.push_back("exc null");
            return;
        }
        current_->out.push_back("exc " + utf8(e->FMessage) + "|" + trace_summary(utf8(e->FStackTrace)));
    }

    static void probe_trace(CallFrame* f) {
        auto* e = static_cast<qob_exception*>(pop_pointer(f->stack));
        current_->out.push_back(utf8(e->FStackTrace));
    }

    // A std function with variable arguments: records how many the calling
    // frame announced and the top one, pops them and resets the count.
    static void probe_varargs(CallFrame* f) {
        int n = f->var_arg_count;
        std::string rec = "varargs " + std::to_string(n);
        if (n > 0) rec += " top " + named(f->stack->cells[f->stack->count - 1]);
        f->stack->count -= n;
        f->var_arg_count = 0;
        current_->out.push_back(rec);
    }

    static void free_object(CallFrame* f) { release_object(pop_pointer(f->stack), f); }
    static void free_block(CallFrame* f) { std::free(pop_pointer(f->stack)); }

    void patch_probes() {
        for (Instruction* i = rt.assembly.first; i; i = i->next) {
            if (i->opcode != op_callstd || !i->name) continue;
            if (std::strcmp(i->name, "probe") == 0) i->ptr = reinterpret_cast<void*>(&probe);
            if (std::strcmp(i->name, "probe_exc") == 0) i->ptr = reinterpret_cast<void*>(&probe_exc);
            if (std::strcmp(i->name, "probe_varargs") == 0) i->ptr = reinterpret_cast<void*>(&probe_varargs);
            if (std::strcmp(i->name, "probe_trace") == 0) i->ptr = reinterpret_cast<void*>(&probe_trace);
            if (std::strcmp(i->name, "free_object") == 0) i->ptr = reinterpret_cast<void*>(&free_object);
            if (std::strcmp(i->name, "free_block") == 0) i->ptr = reinterpret_cast<void*>(&free_block);
        }
    }
};


struct Program {
    const char* name;
    std::vector<std::string> metadata;
    std::vector<std::string> code;   // Main is run
    std::string want;                // the probe records, joined with "; "
};

// Runs each program twice, with and without the interpreter's combined
// instructions: both must print the same.
inline void run_programs(const std::vector<Program>& programs) {
    for (bool combined : {true, false}) {
        set_combined_instructions(combined);
        for (const Program& p : programs) {
            Script s;
            ASSERT_TRUE(s.load(p.metadata, p.code)) << p.name;
            std::string boxes = s.run("Main");
            EXPECT_EQ(s.joined(), p.want) << p.name << (combined ? "" : " (plain instructions)");
            EXPECT_EQ(boxes, "") << p.name;
        }
    }
    set_combined_instructions(true);
}

// A `try` around `body` whose handler probes the caught exception's message
// and trace, then releases it. Uses slot `slot` (a pointer slot).
inline std::vector<std::string> guarded(std::vector<std::string> body, int slot = 0, const char* tag = "g") {
    std::string h = std::string("@h_") + tag, e = std::string("@e_") + tag;
    std::vector<std::string> out = {"try " + h};
    out.insert(out.end(), body.begin(), body.end());
    out.push_back("catch " + e);
    out.push_back(h + ":");
    out.push_back("exc " + std::to_string(slot));
    out.push_back("ldvptr " + std::to_string(slot));
    out.push_back("callstd probe_exc");
    out.push_back("delexc");
    out.push_back(e + ":");
    return out;
}

inline std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}


}  // namespace qob::test
