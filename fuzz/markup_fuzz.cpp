// The markup reader in handler mode on arbitrary text, with script handlers
// (start, end, attribute and text; the start handler raises at an element
// named "boom", which the calling script method catches), so that the
// scanner, the handler calls and the exception path run under the
// sanitizers. The first byte chooses the xml rules and how the rest is read:
// one UTF-16 unit per byte, or pairs of bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "../tests/unit/package_text.h"
#include "core/rt_string.h"
#include "host/runtime.h"
#include "interp/execute.h"
#include "interp/stack_ops.h"

namespace {

using qob::Instruction;

// The parser record as scripts declare it.
struct Parser {
    qob::RtString** source;
    uint32_t pad0;
    qob::PMethod handlers[5];   // character, start, end, attribute, resource
    uint8_t rtti, collection, collection_notify, xml_rules;
    char16_t split;
    uint16_t pad1;
    void* classes;
    void* class_info;
    void* obj;
    void* container;
};
static_assert(sizeof(Parser) == 72);

const std::vector<std::string> kMetadata = {
    "class Exception object 0 System",
    "0 2 s string FMessage 0",
    "0 2 s string FStackTrace 0",
    "0 2 s string FExceptionClass 0",
    "class PString object 1 System",
    "struct Global [none] System",
    "0 1 p pointer System 0",
    "0 1 i int n 0",
};
const std::vector<std::string> kCode = {
    "method Exception::Exception.[a:1][m:0][p:01][r:v][v:s]",
    "ldvstr 0", "ldthis", "stpstr Exception.FMessage", "ret",
    // Adds the length of the text it is given to Global.n.
    "method Count.[a:0][m:0][p:01][r:v][v:p]",
    "ldint 0", "ldvptr 0", "callreal PString.Read", "callstd Length",
    "ldglb", "ldpint Global.n", "add", "ldglb", "stpint Global.n", "ret",
    "method OnText.[a:0][m:0][p:01][r:v][v:p]", "ldvptr 0", "callmtd Count", "ret",
    "method OnEnd.[a:0][m:0][p:01][r:v][v:p]", "ldvptr 0", "callmtd Count", "ret",
    "method OnAttr.[a:0][m:0][p:02][r:v][v:pp]", "ldvptr 0", "callmtd Count", "ldvptr 1", "callmtd Count", "ret",
    // 1-3 read the name, 4-6 compare (to 9 when it differs), 7-8 throw.
    "method OnStart.[a:0][m:0][p:01][r:v][v:p]",
    "ldint 0", "ldvptr 0", "callreal PString.Read", "ldstr \"boom\"", "beq", "cmp 9",
    "ldstr \"boom\"", "throw Exception", "ret",
    // markup_parse inside a try: 1 try, 2-4 the call, 5 catch, 6-7 the handler.
    "method Parse.[a:0][m:0][p:01][r:v][v:pp]",
    "try 6", "ldvptr 0", "callstd markup_parse", "empty", "catch 8", "exc 1", "delexc", "ret",
};

struct World {
    qob::Runtime rt;
    Instruction* parse = nullptr;
    qob::PMethod on[4]{};
    bool ok = false;
    World() {
        rt.system.ErrorReporting = 0;
        if (!rt.load_text(qob::test::package_text(qob::test::with_object(kMetadata, kCode)))) return;
        parse = rt.find_method_by_name("Parse");
        const char* names[4] = {"OnText", "OnStart", "OnEnd", "OnAttr"};
        for (int i = 0; i < 4; ++i) on[i] = {rt.find_method_by_name(names[i]), rt.global};
        ok = parse && on[0].Method && on[1].Method && on[2].Method && on[3].Method;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World* w = new World();
    if (!w->ok) __builtin_trap();
    if (size == 0) return 0;
    uint8_t flags = data[0];
    std::u16string text;
    if (flags & 2) {
        for (size_t i = 1; i + 1 < size; i += 2) text += static_cast<char16_t>(data[i] | data[i + 1] << 8);
    } else {
        for (size_t i = 1; i < size; ++i) text += static_cast<char16_t>(data[i]);
    }
    qob::RtString* source = qob::RtString::create();
    source->assign(text.data(), text.size());
    Parser p{};
    p.source = &source;
    for (int i = 0; i < 4; ++i) p.handlers[i] = w->on[i];
    p.xml_rules = flags & 1;
    qob::EvalStack* s = w->rt.main_stack;
    int32_t before = s->count;
    qob::push_pointer(s, &p);
    qob::guarded_run_root(w->parse, nullptr, s);
    s->count = before;
    qob::RtString::destroy(source);
    return 0;
}
