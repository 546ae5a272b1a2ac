// Builds small programs from the input and runs them: a few methods of random
// instruction sequences with valid operands (slots of the frame, fields of
// the one object class, forward jump targets, try blocks with and without
// exc and delexc, a few calls of earlier methods, throws, a safe set of std
// functions), loaded as package text and run from Main as the host runs
// WinMain. Jumps go forward only and a method calls only methods before it,
// so every program ends; what it does wrong must end in a script error, never
// in a fault, a sanitizer report or a leak. Raw memory access through
// arbitrary addresses is the script's own business and is not generated:
// field instructions meet only the object the program made, which it
// releases at the end, and no std function that takes a reference (an
// address to write through: InsertStr, DeleteStr) or raw memory is called.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/runtime.h"
#include "interp/execute.h"
#include "platform/error_report.h"

namespace {

// Slots of every generated method: 0 int, 1 string, 2 double, 3 pointer,
// 4 long, 5 bool, 6 short.
const char kSlotTypes[] = "isdplbm";
constexpr int kSlots = 7;

const char* const kBinary[] = {"add", "mul", "sub", "div", "rem", "or", "and", "shl", "shr", "bor", "bxor", "band",
                               "beq", "bne", "bgt", "blt", "bge", "ble"};
const char* const kLoads[] = {"ldvint", "ldvlng", "ldvntv", "ldvptr", "ldvchr", "ldvbyt",
                              "ldvshrt", "ldvdbl", "ldvflt", "ldvbln"};
const char* const kStores[] = {"stvint", "stvlng", "stvntv", "stvptr", "stvchr", "stvbyt",
                               "stvshrt", "stvdbl", "stvflt", "stvbln"};
const char* const kFieldReads[] = {"ldpint K.ki", "ldpstr K.ks", "ldpdbl K.kd", "ldplng K.kl", "ldpbln K.kb",
                                   "ldpshrt K.ki", "ldpbyt K.ki", "ldpchr K.ki", "ldpflt K.kf", "ldpntv K.ki"};
const char* const kFieldWrites[] = {"stpint K.ki", "stpstr K.ks", "stpdbl K.kd", "stplng K.kl", "stpbln K.kb",
                                    "stpshrt K.ki", "stpbyt K.ki", "stpchr K.ki", "stpflt K.kf", "stpntv K.ki"};
const char* const kStd[] = {"Length", "MidStr", "LeftStr", "RightStr", "PosStr", "Trim",
                            "Chr", "Asc", "LowerCase", "UpperCase", "ReplaceStr", "QuotedStr", "String",
                            "StrToBool", "BoolToStr", "StrToInt", "IntToHex", "UrlEncode", "Not", "BNot",
                            "Floor", "Ceil", "Abs", "fAbs", "Cos", "Pow", "Sqrt", "Max", "Min", "Int", "Long"};
const char* const kInts[] = {"0", "1", "-1", "2", "7", "31", "32", "65536", "2147483647", "-2147483648"};
const char* const kDoubles[] = {"0", "0.5", "-2.25", "1e308", "-1e-310", "3"};
const char* const kLongs[] = {"0", "-9000000000", "9223372036854775807", "-9223372036854775808", "5"};
const char* const kStrings[] = {"\"\"", "\"ab\"", "\"12\"", "\"-3.5\"", "\"true\"", "\"x y\""};

template <size_t N>
const char* pick(FuzzedDataProvider& in, const char* const (&a)[N]) {
    return a[in.ConsumeIntegralInRange<size_t>(0, N - 1)];
}

struct Generator {
    FuzzedDataProvider& in;
    std::vector<std::string> code;
    int labels = 0;
    // Call sites in the whole program: few enough that no method runs more
    // than a handful of times (a string a method doubles would otherwise
    // grow exponentially with the fan-out and the run would only time out).
    int calls_left = 4;

    void line(const std::string& l) { code.push_back(l); }
    std::string label() { return "@L" + std::to_string(labels++); }

    int value_slot() {
        // any slot but the string one
        static const int slots[] = {0, 2, 3, 4, 5, 6};
        return slots[in.ConsumeIntegralInRange<int>(0, 5)];
    }

    void push() {
        switch (in.ConsumeIntegralInRange<int>(0, 8)) {
            case 0: case 1: line(std::string("ldint ") + pick(in, kInts)); break;
            case 2: line(std::string("lddbl ") + pick(in, kDoubles)); break;
            case 3: line(std::string("ldlong ") + pick(in, kLongs)); break;
            case 4: line(std::string("ldstr ") + pick(in, kStrings)); break;
            case 5: line(std::string(pick(in, kLoads)) + " " + std::to_string(in.ConsumeIntegralInRange<int>(0, kSlots - 1))); break;
            case 6: line("ldvstr 1"); break;
            case 7: line("ldglb"); line("ldpptr Global.k"); line(pick(in, kFieldReads)); break;
            default: line("ldglb"); line(in.ConsumeBool() ? "ldpint Global.g1" : "ldpstr Global.gs"); break;
        }
    }

    // One instruction or a short fragment; `depth` bounds nested blocks, `calls`
    // the methods this one may call (those before it).
    void statement(int depth, int calls) {
        switch (in.ConsumeIntegralInRange<int>(0, 17)) {
            case 0: case 1: case 2: push(); break;
            case 3: line(pick(in, kBinary)); break;
            case 4: line("empty"); break;
            case 5: line(std::string(pick(in, kStores)) + " " + std::to_string(value_slot())); break;
            case 6: line("stvstr 1"); break;
            case 7: {
                int s = value_slot();
                line((in.ConsumeBool() ? "inc " : "dec ") + std::to_string(s));
                break;
            }
            case 8: line("ldglb"); line("ldpptr Global.k"); line(pick(in, kFieldWrites)); break;
            case 9: line("ldglb"); line(in.ConsumeBool() ? "stpint Global.g1" : "stpstr Global.gs"); break;
            case 10: line(std::string("callstd ") + pick(in, kStd)); break;
            case 11:
                if (calls > 0 && calls_left > 0) {
                    --calls_left;
                    line("callmtd M" + std::to_string(in.ConsumeIntegralInRange<int>(0, calls - 1)));
                }
                break;
            case 12: {   // a forward jump, conditional or not
                std::string l = label();
                bool cond = in.ConsumeBool();
                if (cond) push();
                line((cond ? "cmp " : "jmp ") + l);
                int n = in.ConsumeIntegralInRange<int>(0, 3);
                for (int i = 0; i < n; ++i) statement(depth + 1, calls);
                line(l + ":");
                break;
            }
            case 13: {   // try ... catch, the handler with or without exc / delexc
                if (depth > 2) break;
                std::string h = label(), e = label();
                line("try " + h);
                int n = in.ConsumeIntegralInRange<int>(0, 4);
                for (int i = 0; i < n; ++i) statement(depth + 1, calls);
                line("catch " + e);
                line(h + ":");
                bool take = in.ConsumeBool();
                if (take) line("exc 3");
                int m = in.ConsumeIntegralInRange<int>(0, 2);
                for (int i = 0; i < m; ++i) statement(depth + 1, calls);
                if (take && in.ConsumeBool()) line("delexc");
                line(e + ":");
                break;
            }
            case 14:
                line(std::string("ldstr ") + pick(in, kStrings));
                line(in.ConsumeBool() ? "throw Exception" : "throw MyErr");
                break;
            case 15: line("delexc"); break;
            case 16: line(in.ConsumeBool() ? "newobj K" : "ldthis"); break;
            default: line(in.ConsumeBool() ? "ldtype" : "ldref " + std::to_string(value_slot())); break;
        }
    }

    void method(const std::string& name, int calls, bool main) {
        line("method " + name + ".[a:0][m:0][p:00][r:v][v:" + kSlotTypes + "]");
        if (main) {
            line("newobj K");
            line("ldglb");
            line("stpptr Global.k");
        }
        int n = in.ConsumeIntegralInRange<int>(1, 24);
        for (int i = 0; i < n && in.remaining_bytes() > 0; ++i) statement(0, calls);
        line(in.ConsumeBool() ? "ret" : "return");
        line("ret");
    }
};

std::vector<std::string> resolve_labels(const std::vector<std::string>& code) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < code.size()) {
        size_t end = start + 1;
        while (end < code.size() && code[end].rfind("method ", 0) != 0) ++end;
        std::vector<std::pair<std::string, int>> labels;
        int n = 0;
        for (size_t i = start + 1; i < end; ++i) {
            const std::string& l = code[i];
            if (!l.empty() && l[0] == '@' && l.back() == ':') labels.emplace_back(l.substr(0, l.size() - 1), n + 1);
            else ++n;
        }
        for (size_t i = start; i < end; ++i) {
            std::string l = code[i];
            if (!l.empty() && l[0] == '@' && l.back() == ':') continue;
            size_t at = l.find(" @");
            if (at != std::string::npos) {
                std::string name = l.substr(at + 1);
                for (auto& [k, v] : labels)
                    if (k == name) l = l.substr(0, at + 1) + std::to_string(v);
            }
            out.push_back(l);
        }
        start = end;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qob::set_quiet_reports(true);
    FuzzedDataProvider in(data, size);
    bool combined = in.ConsumeBool();
    Generator g{in, {}, 0, 4};
    int methods = in.ConsumeIntegralInRange<int>(0, 3);
    for (int i = 0; i < methods; ++i) g.method("M" + std::to_string(i), i, false);
    g.method("Main", methods, true);

    std::vector<std::string> lines = {
        "[METADATA]", "unit System", "class object [none] 0 System", "0 2 p CClass FClassInfo 0",
        "class Exception object 0 System", "0 2 s string FMessage 0", "0 2 s string FStackTrace 0",
        "0 2 s string FExceptionClass 0", "class MyErr Exception 0 System", "0 1 i int code 0",
        "class K object 0 System", "0 1 i int ki 0", "0 1 s string ks 0", "0 1 d double kd 0", "0 1 l long kl 0",
        "0 1 b bool kb 0", "0 1 f float kf 0",
        "struct Global [none] System", "0 1 p pointer System 0", "0 1 i int g1 0", "0 1 s string gs 0",
        "0 1 p K k 0", "[/METADATA]", "[SOURCE]",
        "method object::object.[a:1][m:0][p:00][r:v][v:]", "ret",
        "method Exception::Exception.[a:1][m:0][p:01][r:v][v:s]", "ldvstr 0", "ldthis", "stpstr Exception.FMessage",
        "ret",
        "method MyErr::MyErr.[a:1][m:0][p:01][r:v][v:s]", "ldvstr 0", "create Exception", "ret",
        "method MyErr::~MyErr.[a:1][m:0][p:00][r:v][v:]", "ret",
        "method K::K.[a:1][m:0][p:00][r:v][v:]", "ret",
        "method Cleanup.[a:0][m:0][p:00][r:v][v:]", "ldglb", "ldpptr Global.k", "callstd object_free", "ret",
    };
    for (std::string& l : resolve_labels(g.code)) lines.push_back(std::move(l));
    lines.push_back("[/SOURCE]");
    std::string t;
    for (const std::string& l : lines) t += l + "\r\n";
    // QOB_FUZZ_SHOW=1: print each program (to see what a crashing input built).
    static const bool show = std::getenv("QOB_FUZZ_SHOW") != nullptr;
    if (show) std::fprintf(stderr, "%s----\n", t.c_str());
    std::vector<char> text(t.begin(), t.end());
    text.push_back('\0');

    qob::set_combined_instructions(combined);
    {
        qob::Runtime rt;
        rt.load_natives = false;
        rt.run_initializers = false;
        rt.system.ErrorReporting = 0;
        bool loaded = rt.load_text(std::move(text));
        if (show) std::fprintf(stderr, "loaded: %d\n", loaded ? 1 : 0);
        if (loaded) {
            if (qob::Instruction* m = rt.find_method_by_name("Main")) qob::guarded_run_root(m, nullptr, rt.main_stack);
            rt.main_stack->count = 0;
            if (qob::Instruction* c = rt.find_method_by_name("Cleanup")) qob::guarded_run_root(c, nullptr, rt.main_stack);
            rt.main_stack->count = 0;
        }
    }
    qob::set_combined_instructions(true);
    return 0;
}
