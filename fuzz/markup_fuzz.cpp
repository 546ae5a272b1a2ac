// The markup reader on arbitrary text, under the sanitizers. Handler mode
// with script handlers (start, end, attribute and text; the start handler
// raises at an element named "boom", which the calling script method
// catches): the scanner, the handler calls and the exception path. With
// QOB_MARKUP_FUZZ_OBJECTS=1 in the environment and bit 4 of the first byte,
// object mode instead: a tree under a collection, with
// elements Item (every type letter, an object field `child`, a method
// field), Bag (a collection) and member elements; the objects are released
// after each parse (children left pending by unclosed elements or an error
// are dropped, as the reader drops them, and not counted as leaks: run with
// detect_leaks=0 for this mode). The first byte also chooses the xml rules
// and how the rest is read: one UTF-16 unit per byte, or pairs of bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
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
    "struct CPointerList [none] System",
    "0 1 p pointer Data 0", "0 1 i int Count 0", "0 1 i int Capacity 0",
    "class CCollection object 0 System",
    "0 2 p pointer FList 0",
    "class Bag CCollection 0 System",
    "enum Kind i System", "Red 1", "Green 2",
    "class Item object 0 System",
    "0 0 i int i 0", "0 0 s string s 0", "0 0 d double d 0", "0 0 b bool b 0", "0 0 l long l 0",
    "0 0 f float f 0", "0 0 c char c 0", "0 0 e byte e 0", "0 0 m short m 0", "0 0 n native n 0",
    "0 0 t method t 0", "0 0 p Item child 0", "0 0 i Kind k 0", "0 0 p pointer raw 0",
    "1 0 i int pi i i n", "1 0 s string ps s 0 n",
    "struct Parser [none] System",
    "0 1 p pointer source 0", "0 1 t method ch 0", "0 1 t method st 0", "0 1 t method en 0", "0 1 t method at 0",
    "0 1 t method rs 0", "0 1 b bool rtti 0", "0 1 b bool collection 0", "0 1 b bool collection_notify 0",
    "0 1 b bool xml_rules 0", "0 1 c char split 0", "0 1 p pointer classes 0", "0 1 p pointer class_info 0",
    "0 1 p pointer obj 0", "0 1 p pointer container 0",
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
    // The same in object mode: a new Bag as root and container, freed after.
    "method ParseObjects.[a:0][m:0][p:01][r:v][v:ppp]",
    "newobj Bag", "stvptr 2", "ldvptr 2", "ldvptr 0", "stpptr Parser.obj", "ldvptr 2", "ldvptr 0",
    "stpptr Parser.container",
    "try 14", "ldvptr 0", "callstd markup_parse", "empty", "catch 16", "exc 1", "delexc",
    "ldvptr 2", "callstd object_free", "ret",
    "method CCollection::CCollection.[a:1][m:0][p:00][r:v][v:]",
    "callstd list_create", "ldthis", "stpptr CCollection.FList", "ret",
    // Frees the items (1-6 the count test, 7-11 one item, 12-13 the next), then the list.
    "method CCollection::~CCollection.[a:1][m:0][p:00][r:v][v:i]",
    "ldvint 0", "ldthis", "ldpptr CCollection.FList", "ldpint CPointerList.Count", "blt", "cmp 14",
    "ldthis", "ldpptr CCollection.FList", "ldvint 0", "callstd list_get", "callstd object_free",
    "inc 0", "jmp 1",
    "ldthis", "ldpptr CCollection.FList", "callstd list_free", "ret",
    "method CCollection::ItemAdded.[a:1][m:1][p:01][r:v][v:p]", "ret",
    "method Bag::Bag.[a:1][m:0][p:00][r:v][v:]", "create CCollection", "ret",
    "method Item::Item.[a:1][m:0][p:00][r:v][v:]", "ret",
    "method Item::~Item.[a:1][m:0][p:00][r:v][v:]", "ldthis", "ldpptr Item.child", "callstd object_free", "ret",
    // The first child linked is kept in `child`, later ones are freed.
    "method Item::From.[a:1][m:1][p:01][r:v][v:p]",
    "ldthis", "ldpptr Item.child", "ldint 0", "beq", "cmp 10", "ldvptr 0", "ldthis", "stpptr Item.child", "ret",
    "ldvptr 0", "callstd object_free", "ret",
    "method Item::FromString.[a:1][m:1][p:01][r:v][v:s]", "ldvstr 0", "ldthis", "stpstr Item.s", "ret",
    "method Item::Click.[a:1][m:0][p:00][r:v][v:]", "ret",
};

struct World {
    qob::Runtime rt;
    Instruction* parse = nullptr;
    Instruction* parse_objects = nullptr;
    qob::PMethod on[4]{};
    bool ok = false;
    World() {
        rt.system.ErrorReporting = 0;
        if (!rt.load_text(qob::test::package_text(qob::test::with_object(kMetadata, kCode)))) return;
        parse = rt.find_method_by_name("Parse");
        parse_objects = rt.find_method_by_name("ParseObjects");
        const char* names[4] = {"OnText", "OnStart", "OnEnd", "OnAttr"};
        for (int i = 0; i < 4; ++i) on[i] = {rt.find_method_by_name(names[i]), rt.global};
        ok = parse && parse_objects && on[0].Method && on[1].Method && on[2].Method && on[3].Method;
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
    static const bool objects_allowed = [] {
        const char* e = std::getenv("QOB_MARKUP_FUZZ_OBJECTS");
        return e && e[0] == '1';
    }();
    bool objects = objects_allowed && (flags & 4);
    if (objects) {
        p.rtti = 1;
        p.collection = 1;
        p.collection_notify = (flags & 8) != 0;
        p.split = (flags & 16) ? u' ' : 0;
        if (!(flags & 32)) p.handlers[0] = p.handlers[1] = p.handlers[2] = p.handlers[3] = {};
    }
    qob::EvalStack* s = w->rt.main_stack;
    int32_t before = s->count;
    qob::push_pointer(s, &p);
    qob::guarded_run_root(objects ? w->parse_objects : w->parse, nullptr, s);
    s->count = before;
    qob::RtString::destroy(source);
    return 0;
}
