// Std functions of the markup reader (markup_parse) and the object
// serializer (class_serialize). See "Markup reader and serializer" in
// docs/architecture.md.
#include <charconv>
#include <cstring>
#include <string>
#include <vector>

#include "core/name_hash.h"
#include "core/number_text.h"
#include "host/runtime.h"
#include "interp/combined_ops.h"
#include "interp/execute.h"
#include "interp/member_access.h"
#include "lib/colour.h"
#include "lib/lists/string_list.h"
#include "lib/std_group.h"
#include "loader/linker.h"
#include "loader/opcodes.h"

namespace qob {

namespace {

// The parser record a script fills (CMarkupParser); a method value is two
// words and aligned to 8 in the script's layout.
struct MarkupParser {
    RtString** source;
    // Source takes bytes 0 to 3 with 4-byte pointers, so this word moves the first method value to
    // offset 8.
    uint32_t pad0;
    PMethod character_handler;
    PMethod start_element_handler;
    PMethod end_element_handler;
    PMethod attribute_handler;
    PMethod resource_handler;
    uint8_t rtti;
    uint8_t collection;
    uint8_t collection_notify;
    uint8_t xml_rules;
    // The reader tests this for zero and nothing more: a non-zero value makes assign split a text
    // in braces into resource and key, and the cut is made at a space.
    char16_t resource_split_char;
    uint16_t pad1;
    CPointerList* classes;
    ClassDef* class_info;
    // Both input and output. In tree mode an element without a parent takes its object from here;
    // after that enter stores each object it makes or finds here, with its class in class_info, so
    // that handlers can see the current one.
    void* obj;
    void* container;
};
// These offsets are shared with scripts, so a moved field would be read wrongly on the other side.
// Five method values of 8 bytes fill 8 to 47, which puts rtti at 48; the four flags end at 51, the
// split character and pad1 end at 55, and the four pointers follow from 56 to 71.
static_assert(offsetof(MarkupParser, character_handler) == 8 && offsetof(MarkupParser, resource_handler) == 40 &&
              offsetof(MarkupParser, rtti) == 48 && offsetof(MarkupParser, xml_rules) == 51 &&
              offsetof(MarkupParser, resource_split_char) == 52 && offsetof(MarkupParser, classes) == 56 &&
              offsetof(MarkupParser, class_info) == 60 && offsetof(MarkupParser, obj) == 64 &&
              offsetof(MarkupParser, container) == 68);

// CMarkupParserResourceHandlerArgs: what the resource handler receives.
struct ResourceArgs {
    // The strings behind these references are local variables of assign and are destroyed when it
    // is done with the value, so they hold good for the length of the handler's call.
    RtString** Attribute;
    RtString** Resource;
    // Null unless splitting is on; with splitting on it refers to a string that is empty when the
    // text has no space.
    RtString** Key;
    void* Obj;
    MemberDef* Member;
    RtString** Result;
    // Starts as 0. Non-zero after the call means the handler has dealt with the member itself, so
    // assign leaves both the member and the value alone, whatever Result holds.
    int32_t Handled;
};
static_assert(sizeof(ResourceArgs) == 28);

// Names of script methods and of the collection base class, hashed at compile time. From gives a
// finished child to its parent, FromString gives attribute text to an object a member holds, and
// ItemAdded tells a collection of a new item.
constexpr uint32_t kFromHash = name_hash("From");
constexpr uint32_t kFromStringHash = name_hash("FromString");
constexpr uint32_t kItemAddedHash = name_hash("ItemAdded");
constexpr uint32_t kCollectionHash = name_hash("CCollection");

// A script exception is pending in the calling frame: the parse stops and
// the interpreter delivers it after the call.
struct Stopped {};

// A string variable owned by the reader, handed to handlers by reference.
struct OwnedVar {
    RtString* s = RtString::create();
    OwnedVar() = default;
    // A copy would hold the same string pointer, and both destructors would destroy it.
    OwnedVar(const OwnedVar&) = delete;
    OwnedVar& operator=(const OwnedVar&) = delete;
    ~OwnedVar() { RtString::destroy(s); }
    RtString** ref() { return &s; }
    void set(const char16_t* p, size_t n) { s->assign(p, n); }
};

// A view of text that it does not own. It points into text_, which stays unchanged during the
// parse, or into value_ or replaced_, which a later attribute overwrites; element names kept in
// stack_ must therefore point into text_.
struct Span {
    const char16_t* p = nullptr;
    size_t n = 0;
    std::u16string text() const { return std::u16string(p, n); }
    bool is(const char* lit) const {
        size_t k = 0;
        for (; k < n && lit[k]; ++k)
            if (p[k] != static_cast<unsigned char>(lit[k])) return false;
        // Both must end together: "tru" stops with the literal at 'e' and "truer" stops with k at
        // 4 of 5, and neither equals "true".
        return k == n && lit[k] == 0;
    }
};

// A declared (8-bit) name compared with UTF-16 units: each byte is the unit
// of the same value.
bool declared_is(const char* declared, Span name) {
    if (!declared) return false;
    for (size_t i = 0; i < name.n; ++i) {
        auto b = static_cast<unsigned char>(declared[i]);
        // The test for 0 keeps the loop from running past the end of a shorter declared name: "ab"
        // against the text "abc" fails at i = 2. Units above 255 match no byte.
        if (b == 0 || b != name.p[i]) return false;
    }
    // The declared name must end here too, or "abcd" would match the text "abc".
    return declared[name.n] == 0;
}

// Searches the class and then its bases, so a member of the derived class hides one of the same
// name further up. A struct is searched alone. Fields with a negative address are passed over,
// because held_object adds the address to the object's pointer.
MemberDef* field_named(const ClassDef* cls, Span name) {
    for (const ClassDef* c = cls; c; c = c->is_struct ? nullptr : c->base_class) {
        const CPointerList* l = c->fields;
        for (int32_t i = 0, n = l ? l->Count : 0; i < n; ++i) {
            auto* m = static_cast<MemberDef*>(l->Data[i]);
            if (m && m->address >= 0 && declared_is(m->name, name)) return m;
        }
    }
    return nullptr;
}

// The same walk as field_named over the properties. Callers try field_named first over the whole
// chain, so even an inherited field wins over a property of the derived class.
MemberDef* property_named(const ClassDef* cls, Span name) {
    for (const ClassDef* c = cls; c; c = c->is_struct ? nullptr : c->base_class) {
        const CPointerList* l = c->properties;
        for (int32_t i = 0, n = l ? l->Count : 0; i < n; ++i) {
            auto* m = static_cast<MemberDef*>(l->Data[i]);
            if (m && declared_is(m->name, name)) return m;
        }
    }
    return nullptr;
}

std::u16string class_name(const ClassDef* c) { return widen_narrow(c && c->name ? c->name : ""); }

bool is_collection(const ClassDef* c) { return !c->is_struct && inherits(c, kCollectionHash); }

// The item list of a collection: the first field after its class pointer.
CPointerList* collection_items(void* obj) {
    CPointerList* l;
    // The pointer is copied out as bytes, since obj is untyped; callers test the result with
    // in_null_page before they use it.
    std::memcpy(&l, static_cast<char*>(obj) + sizeof(void*), sizeof l);
    return l;
}

inline bool is_blank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }
// An equals sign does not end a tag name; the attribute loop in run tests for it separately.
inline bool ends_name(char16_t c) { return is_blank(c) || c == u'/' || c == u'>'; }

// The header a method value names, checked; null for an empty value.
Instruction* handler_method(const PMethod& m, int params, const char16_t* what) {
    Instruction* h = m.Method;
    if (!h) return nullptr;
    // The null page is tested first, as reading the opcode needs a real address, and the opcode
    // before param_count, which is meaningful for a method header.
    if (in_null_page(h) || (h->opcode != op_prepared_method && h->opcode != op_method)) {
        std::u16string t = u"markup_parse: the ";
        t += what;
        t += u" is no method.";
        raise_script_error(t);
    }
    if (param_count(h) != params) {
        std::u16string t = u"markup_parse: the ";
        t += what;
        t += u" takes ";
        t += widen_narrow(std::to_string(param_count(h)).c_str());
        t += u" arguments, not ";
        // Writes one digit, so params must lie between 0 and 9; the constructor passes 1 or 2.
        t += static_cast<char16_t>(u'0' + params);
        t += u'.';
        raise_script_error(t);
    }
    return h;
}

// Reads the markup in one pass from left to right. run finds the tags and calls start_element,
// attribute and end_element in text order; with rtti_ on, these also make or find objects and fill
// their members, and in either case they call the script's handlers. One Reader serves one parse.
class Reader {
  public:
    Reader(CallFrame* f, MarkupParser* p) : f_(f), s_(f->stack), p_(p) {
        RtString** src = checked_pointer(p->source);
        if (*src) text_.assign((*src)->chars(), static_cast<size_t>((*src)->len));
        // Taken after the copy is complete, because the assignment can move the buffer. Spans and
        // tag_ point into it, so text_ must not change from here on.
        t_ = text_.data();
        n_ = text_.size();
        // Flags, lists and handlers are read once here, so a handler that changes them in the
        // record does not affect the running parse. The fields obj and class_info are different:
        // enter goes on using them through p_.
        rtti_ = p->rtti != 0;
        tree_ = p->collection != 0;
        notify_ = p->collection_notify != 0;
        xml_ = p->xml_rules != 0;
        split_ = p->resource_split_char != 0;
        classes_ = p->classes;
        if (classes_) checked_pointer(classes_);
        container_ = p->container;
        // Handlers are checked before any text is read, so a wrong one raises its error before the
        // first event. An empty one leaves Method null, and each use tests for that.
        chars_ = {handler_method(p->character_handler, 1, u"character handler"), p->character_handler.Target};
        start_ = {handler_method(p->start_element_handler, 1, u"start element handler"),
                  p->start_element_handler.Target};
        end_ = {handler_method(p->end_element_handler, 1, u"end element handler"), p->end_element_handler.Target};
        attr_ = {handler_method(p->attribute_handler, 2, u"attribute handler"), p->attribute_handler.Target};
        res_ = {handler_method(p->resource_handler, 1, u"resource handler"), p->resource_handler.Target};
    }

    void run();

  private:
    // One open element. Elements of unknown classes get an entry as well, with null obj and cls,
    // so that end tags still match up.
    struct Entry {
        Span name;
        void* obj;            // the element's object (object mode), or null
        ClassDef* cls;        // its class, or null
        // Set for a child that was made from a class under a parent that is no collection; null
        // for the root, for member objects and for collection items.
        void* link_parent;    // a parent whose From takes obj at the end tag
        ClassDef* link_class;
    };

    // --- calls of script code ---
    void call(const PMethod& m, void* arg1, void* arg2 = nullptr, bool two = false) {
        // Taken before the arguments are pushed, so that after_call can cut the stack back to this
        // height and drop whatever the method left there.
        int32_t before = s_->count;
        push_pointer(s_, arg1);
        if (two) push_pointer(s_, arg2);
        run_method(m.Method, m.Target, f_);
        after_call(before);
    }
    void after_call(int32_t before) {
        if (s_->count > before) s_->count = before;
        // The stack is put right first, then the exception unwinds through run to
        // std_markup_parse. Without this test the parse would go on calling script code with an
        // exception pending.
        if (f_->pending_exception) throw Stopped{};
    }
    Instruction* virtual_of(ClassDef* cls, uint32_t hash, const char16_t* name) {
        Instruction* m = cls ? find_method(cls, hash) : nullptr;
        if (!m) raise_script_error(u"Virtual method " + std::u16string(name) + u" not found in class " + class_name(cls) + u".");
        return m;
    }
    void call_object_method(void* target, ClassDef* cls, uint32_t hash, const char16_t* name, void* arg) {
        Instruction* m = virtual_of(cls, hash, name);
        int32_t before = s_->count;
        push_pointer(s_, arg);
        run_method(m, target, f_);
        after_call(before);
    }
    void text_call(const PMethod& m, OwnedVar& v, Span text) {
        v.set(text.p, text.n);
        call(m, v.ref());
    }

    [[noreturn]] void markup_error(const char16_t* at, const std::u16string& what) {
        size_t line = 1;
        for (const char16_t* c = t_; c < at; ++c) line += *c == u'\n';
        raise_script_error(u"Markup error at line " + widen_narrow(std::to_string(line).c_str()) + u": " + what);
    }

    // --- elements ---
    void start_element(Span name);
    void end_element(Span name, bool end_tag);
    void enter(Span name, Entry& e);
    void attribute(Span name, Span value);
    // Assigns the member; `value` becomes the value the resource handler gave.
    void assign(Entry& e, Span name, MemberDef* m, bool is_field, Span& value);

    ClassDef* class_in_list(Span name) {
        // Null both for a name that is not in the list and for an item without an object; callers
        // treat the two alike.
        int32_t i = string_list_index_of(classes_, name.p, name.n);
        if (i < 0) return nullptr;
        auto* c = static_cast<ClassDef*>(string_item(classes_, i)->object);
        return c ? checked_pointer(c) : nullptr;
    }
    void* new_instance(ClassDef* cls) {
        make_object(cls, f_);
        return pop_pointer(s_);
    }
    // The class of an object a member holds: a struct member's declared
    // struct (a struct has no class pointer), else the object's own class.
    static ClassDef* held_class(const MemberDef* m, void* obj) {
        auto* declared = static_cast<ClassDef*>(m->info);
        if (m->kind == member_object && declared && declared->is_struct) return declared;
        return class_of(obj);
    }
    // Gives the pointer a member holds: read straight from the object's memory for a field, or
    // through the getter for a property, which runs script code. A property without a getter gives
    // null, which callers report as a missing object.
    void* held_object(void* obj, const MemberDef* m, bool is_field) {
        if (is_field) {
            void* v;
            std::memcpy(&v, static_cast<char*>(obj) + m->address, sizeof v);
            return v;
        }
        if (!m->read) return nullptr;
        int32_t before = s_->count;
        get_property(f_, obj, m);
        if (f_->pending_exception) {
            s_->count = before;
            throw Stopped{};
        }
        void* v = pop_pointer(s_);
        s_->count = before;
        return v;
    }

    CallFrame* f_;
    EvalStack* s_;
    MarkupParser* p_;
    std::u16string text_;   // a copy: handlers may assign the source variable
    const char16_t* t_ = nullptr;
    size_t n_ = 0;
    bool rtti_, tree_, notify_, xml_, split_;
    CPointerList* classes_;
    void* container_;
    PMethod chars_, start_, end_, attr_, res_;
    // Open elements, innermost last. start_element pushes before any handler runs and end_element
    // pops after the last one, so both kinds of handler run while their element is still on the
    // stack.
    std::vector<Entry> stack_;
    std::u16string pending_;   // xml rules: the text before the next end tag
    std::u16string value_;     // a quoted value with its entities replaced
    std::u16string replaced_;  // a value the resource handler gave
    OwnedVar v_name_, v_value_, v_text_;
    const char16_t* tag_ = nullptr;   // where the current tag begins (for messages)
};

// Each turn of the outer loop takes the text up to the next '<' and then one comment, end tag or
// start tag with its attributes. Input that stops inside a tag or comment ends the parse without
// an error: events already sent stand, and open elements get no end event.
void Reader::run() {
    const char16_t* t = t_;
    const size_t n = n_;
    size_t i = 0;
    bool text_mode = false;
    for (;;) {
        size_t lt = i;
        while (lt < n && t[lt] != u'<') ++lt;
        // Text after the last tag reaches no handler. Text before the first one is skipped too,
        // since text_mode starts as false.
        if (lt >= n) return;
        if (text_mode) {
            Span run{t + i, lt - i};
            if (xml_)
                pending_.append(run.p, run.n);
            else if (chars_.Method && run.n)
                text_call(chars_, v_text_, run);
        }
        i = lt;
        tag_ = t + lt;
        if (n - i >= 4 && t[i + 1] == u'!' && t[i + 2] == u'-' && t[i + 3] == u'-') {
            // A comment; the text around it goes on in the mode before it.
            size_t e = i + 4;
            while (e + 2 < n && !(t[e] == u'-' && t[e + 1] == u'-' && t[e + 2] == u'>')) ++e;
            if (e + 2 >= n) return;
            i = e + 3;
            continue;
        }
        size_t ns = i + 1;
        // After '<' one '!' and one '-' are passed over and the rest is read as an ordinary tag:
        // "<!DOCTYPE html>" opens an element DOCTYPE with an empty attribute html.
        if (ns < n && t[ns] == u'!') {
            ++ns;
            if (ns < n && t[ns] == u'-') ++ns;
        }
        bool end_tag = ns < n && t[ns] == u'/';
        if (end_tag) ++ns;
        size_t ne = ns;
        while (ne < n && !ends_name(t[ne])) ++ne;
        if (ne >= n) return;
        Span name{t + ns, ne - ns};
        if (end_tag) {
            // Whatever stands between the name and '>' is ignored, so "</a b>" closes a.
            size_t gt = ne;
            while (gt < n && t[gt] != u'>') ++gt;
            if (gt >= n) return;
            end_element(name, true);
            i = gt + 1;
            // With xml rules the text after an end tag is dropped. For
            // "<a>one<b>two</b>three</a>", "one" is cleared at <b>, "two" is delivered at </b>,
            // "three" is skipped, and at </a> the handler gets an empty text.
            text_mode = !xml_;
            continue;
        }
        // Text gathered before a start tag belongs to no end tag; left here, it would run into the
        // text of the new element.
        pending_.clear();
        start_element(name);
        size_t j = ne;
        // The attribute list: blanks (space, TAB, CR, LF) separate; a name
        // without "=" is an attribute with an empty value.
        for (;;) {
            while (j < n && is_blank(t[j])) ++j;
            if (j >= n) return;
            if (t[j] == u'>') {
                ++j;
                break;
            }
            // A slash closes the element at once, and the rest up to '>' is skipped: in "<a /
            // b=1>" the attribute b is not read.
            if (t[j] == u'/') {
                end_element(name, false);
                while (j < n && t[j] != u'>') ++j;
                if (j >= n) return;
                ++j;
                break;
            }
            size_t a = j;
            while (j < n && !ends_name(t[j]) && t[j] != u'=') ++j;
            if (j >= n) return;
            Span aname{t + a, j - a};
            // Looks past blanks for the equals sign without moving j, so that "a = 1" is one
            // attribute. If no sign follows, a is complete with an empty value and the scan goes
            // on at k.
            size_t k = j;
            while (k < n && is_blank(t[k])) ++k;
            if (k < n && t[k] == u'=') {
                ++k;
                while (k < n && is_blank(t[k])) ++k;
                if (k >= n) return;
                Span value;
                char16_t q = t[k];
                if (q == u'"' || q == u'\'') {
                    size_t v = ++k;
                    bool plain = true;
                    while (k < n && t[k] != q) {
                        // Values without '&' can be used in place as a view of text_; the others
                        // have to be rebuilt in value_.
                        plain &= t[k] != u'&';
                        ++k;
                    }
                    if (k >= n) return;
                    if (plain) {
                        value = {t + v, k - v};
                    } else {
                        // &quot; &amp; &lt; &gt; become their characters; any
                        // other "&" stays as it is.
                        value_.clear();
                        for (size_t x = v; x < k; ++x) {
                            char16_t c = t[x];
                            if (c == u'&') {
                                // The rest ends at the closing quote, so an entity cut off by it
                                // stays as plain text.
                                Span rest{t + x, k - x};
                                auto starts = [&](const char* lit, size_t len) {
                                    return rest.n >= len && Span{rest.p, len}.is(lit);
                                };
                                // x moves on by one less than the entity's length, because the
                                // loop adds the last step: in "a&amp;b" x goes from 1 to 5, then
                                // to 6, which is 'b'.
                                if (starts("&quot;", 6)) { value_ += u'"'; x += 5; continue; }
                                if (starts("&amp;", 5)) { value_ += u'&'; x += 4; continue; }
                                if (starts("&lt;", 4)) { value_ += u'<'; x += 3; continue; }
                                if (starts("&gt;", 4)) { value_ += u'>'; x += 3; continue; }
                            }
                            value_ += c;
                        }
                        value = {value_.data(), value_.size()};
                    }
                    j = k + 1;
                } else {
                    size_t v = k;
                    // An unquoted value ends at a blank, at '>' or at a slash directly before '>',
                    // so "<a src=x/y/>" gives "x/y". Entities are not replaced here.
                    while (k < n && !is_blank(t[k]) && t[k] != u'>' && !(t[k] == u'/' && k + 1 < n && t[k + 1] == u'>'))
                        ++k;
                    if (k >= n) return;
                    value = {t + v, k - v};
                    j = k;
                }
                attribute(aname, value);
            } else {
                attribute(aname, Span{t + j, 0});
                j = k;
            }
        }
        i = j;
        text_mode = true;
    }
}

void Reader::start_element(Span name) {
    // Pushed before enter, which expects the new element last and its parent just below. The start
    // handler comes after enter and so finds obj and class_info already set.
    stack_.push_back(Entry{name, nullptr, nullptr, nullptr, nullptr});
    if (rtti_) enter(name, stack_.back());
    if (start_.Method) text_call(start_, v_name_, name);
}

// Finds the element's object. Without tree_ it is a new instance of the listed class. In tree mode
// the first element is the caller's root, and each one below is either a new object of the class
// with that name or, failing that, the object held by the parent's member of that name.
void Reader::enter(Span name, Entry& e) {
    // e is the last entry; the one below it is the parent.
    Entry* parent = stack_.size() >= 2 ? &stack_[stack_.size() - 2] : nullptr;
    if (!tree_) {
        if (!classes_) raise_script_error(u"markup_parse: object mode without collection needs the classes list.");
        ClassDef* cls = class_in_list(name);
        if (!cls) return;   // unknown: nothing is made, the nesting is kept
        void* obj = new_instance(cls);
        stack_.back().obj = obj;
        stack_.back().cls = cls;
        p_->obj = obj;
        p_->class_info = cls;
        return;
    }
    if (!parent) {
        void* root = p_->obj;
        if (in_null_page(root)) raise_script_error(u"markup_parse: tree mode needs the root object in obj.");
        e.obj = root;
        e.cls = class_of(root);
        p_->class_info = e.cls;
        return;
    }
    void* pobj = parent->obj;
    ClassDef* pcls = parent->cls;
    // The parent has no object to attach this element to, so neither the class nor the member
    // search is tried.
    if (!pobj) raise_script_error(u"The type '" + name.text() + u"' was not found!");
    // A given classes list is the sole source of classes: a name missing from it is not looked up
    // in the runtime but tried as a member of the parent.
    ClassDef* cls = classes_ ? class_in_list(name) : nullptr;
    if (!classes_) {
        Runtime* rt = Runtime::current;
        cls = rt ? rt->find_class(name_hash(name.p, name.n)) : nullptr;
    }
    if (cls) {
        void* child = new_instance(cls);
        Entry& top = stack_.back();
        top.obj = child;
        // A struct instance has no class pointer to read, so the class it was made from is kept.
        top.cls = cls->is_struct ? cls : class_of(child);
        p_->obj = child;
        p_->class_info = top.cls;
        if (is_collection(pcls)) {
            CPointerList* items = collection_items(pobj);
            if (in_null_page(items)) null_pointer_access();
            // A collection gets the child here, before its attributes and children are read, and
            // ItemAdded sees it in that state. Other parents get it through From at the end of the
            // element, when it is filled.
            items->add(child);
            if (notify_) call_object_method(pobj, pcls, kItemAddedHash, u"ItemAdded", child);
        } else {
            top.link_parent = pobj;
            top.link_class = pcls;
        }
        return;
    }
    MemberDef* m = field_named(pcls, name);
    bool is_field = m != nullptr;
    if (!m) {
        m = property_named(pcls, name);
        // The object has to be fetched through the getter, so a property without one counts as not
        // found.
        if (m && !m->read) m = nullptr;
    }
    if (!m) raise_script_error(u"The type '" + name.text() + u"' was not found!");
    if (m->type != tc_pointer)
        raise_script_error(u"markup_parse: the member '" + name.text() + u"' of " + class_name(pcls) +
                           u" holds no object.");
    void* obj = held_object(pobj, m, is_field);
    if (in_null_page(obj))
        raise_script_error(u"markup_parse: the member '" + name.text() + u"' of " + class_name(pcls) + u" is null.");
    Entry& top = stack_.back();
    top.obj = obj;
    top.cls = held_class(m, obj);
    p_->obj = obj;
    p_->class_info = top.cls;
}

void Reader::end_element(Span name, bool end_tag) {
    if (end_tag) {
        if (stack_.empty()) {
            if (rtti_) raise_script_error(u"List index out of bounds");
            markup_error(tag_, u"the end tag </" + name.text() + u"> has no open element.");
        }
        Span open = stack_.back().name;
        // The lengths are compared first, which keeps memcmp inside both names. The match is
        // exact, letter case included.
        if (open.n != name.n || std::memcmp(open.p, name.p, name.n * sizeof(char16_t)) != 0)
            markup_error(tag_, u"the end tag </" + name.text() + u"> does not close the open element <" +
                                   open.text() + u">.");
    }
    // The order below matters: the finished object goes to its parent, then the gathered text is
    // delivered, then the end handler runs, and the entry is popped last. For "<a/>" the name
    // check is skipped, as start_element has just pushed that element.
    Entry e = stack_.back();
    if (rtti_ && e.link_parent) {
        stack_.back().link_parent = nullptr;
        call_object_method(e.link_parent, e.link_class, kFromHash, u"From", e.obj);
    }
    if (end_tag && xml_ && chars_.Method) {
        v_text_.set(pending_.data(), pending_.size());
        call(chars_, v_text_.ref());
    }
    pending_.clear();
    if (end_.Method) text_call(end_, v_name_, name);
    stack_.pop_back();
}

// The member is set before the attribute handler is called, so the handler finds the object up to
// date. Elements without a class skip the assignment and reach the handler alone.
void Reader::attribute(Span name, Span value) {
    if (rtti_ && !stack_.empty() && stack_.back().cls) {
        Entry& e = stack_.back();
        MemberDef* m = field_named(e.cls, name);
        bool is_field = m != nullptr;
        if (!m) m = property_named(e.cls, name);
        if (!m)
            raise_script_error(u"attribute '" + name.text() + u"' not found in element '" + e.name.text() + u"'");
        // Value is passed by reference: if the resource handler gives a replacement, the attribute
        // handler below receives that instead of the text in braces.
        assign(e, name, m, is_field, value);
    }
    if (attr_.Method) {
        v_name_.set(name.p, name.n);
        v_value_.set(value.p, value.n);
        call(attr_, v_name_.ref(), v_value_.ref(), true);
    }
}

// Resolves a text in braces through the resource handler, then converts the text by the member's
// kind and type, pushes the result and lets set_field or set_property store it. A member that is
// itself an object is not replaced; its FromString gets the text.
void Reader::assign(Entry& e, Span name, MemberDef* m, bool is_field, Span& value) {
    void* obj = e.obj;
    std::u16string& replaced = replaced_;
    if (value.n >= 2 && value.p[0] == u'{' && value.p[value.n - 1] == u'}') {
        // With no resource handler the member stays as it is, and the attribute handler still gets
        // the text with its braces.
        if (!res_.Method) return;
        OwnedVar attribute, resource, key, result;
        attribute.set(name.p, name.n);
        ResourceArgs args{attribute.ref(), resource.ref(), nullptr, obj, m, result.ref(), 0};
        // With splitting, "{res key1}" has n = 10 and its space at sp = 4: the resource is the 3
        // units from 1, "res", and the key the 4 units from 5, "key1". "{res}" gives an empty key.
        // Without splitting the resource keeps its braces.
        if (split_) {
            size_t sp = 1;
            while (sp < value.n - 1 && value.p[sp] != u' ') ++sp;
            resource.set(value.p + 1, sp - 1);
            if (sp < value.n - 1) {
                size_t k = sp + 1, ke = k;
                while (ke < value.n - 1 && value.p[ke] != u'}') ++ke;
                key.set(value.p + k, ke - k);
            }
            args.Key = key.ref();
        } else {
            resource.set(value.p, value.n);
        }
        call(res_, &args);
        if (args.Handled) return;
        if (result.s->len > 0) {
            // Copied into a member of the reader because result is destroyed at the end of this
            // block, while value is used further on and by the attribute handler.
            replaced.assign(result.s->chars(), static_cast<size_t>(result.s->len));
            value = {replaced.data(), replaced.size()};
        }
    }
    if (m->kind == member_object) {
        void* held = held_object(obj, m, is_field);
        if (in_null_page(held))
            raise_script_error(u"markup_parse: attribute '" + name.text() + u"' of element '" + e.name.text() +
                               u"' names an object member that is null.");
        Instruction* from = virtual_of(held_class(m, held), kFromStringHash, u"FromString");
        int32_t before = s_->count;
        push_string(s_, value.p, value.n);
        run_method(from, held, f_);
        after_call(before);
        return;
    }
    int32_t before = s_->count;
    auto number = [&] { return text_to_int32(value.p, value.n); };
    int letter = m->type;
    if (m->kind == member_enum) {
        int32_t v;
        bool found = false;
        // Tried in this order: a colour text, the exact name of an enum member, then a number.
        if (value.n && value.p[0] == u'#') {
            v = colour_text_value(value.p, value.n);
            found = true;
        } else if (auto* en = static_cast<EnumDef*>(m->info); en && !in_null_page(en) && en->members) {
            for (int32_t i = 0; i < en->members->Count && !found; ++i) {
                auto* em = static_cast<EnumMember*>(en->members->Data[i]);
                if (em && declared_is(em->name, value)) {
                    v = em->value;
                    found = true;
                }
            }
        }
        if (!found) v = number();
        push_int(s_, v);
    } else {
        switch (letter) {
            case tc_bool:
                // The two words must match exactly in lower case; other texts go through the
                // number conversion, so "1" is true and "0" is false.
                push_bool(s_, value.is("true") ? true : value.is("false") ? false : number() != 0);
                break;
            // A char is given as the number of its unit, which is also how the serializer writes
            // it.
            case tc_char:
            case tc_byte:
            case tc_short:
            case tc_native: push_int(s_, number()); break;
            case tc_int: {
                int32_t v;
                // An int has three text forms, told apart by the first unit: '#' for a colour, a
                // letter A to Z or a to z for the name hash of the whole text, and the rest as a
                // number. An empty text takes the number path.
                char16_t c = value.n ? value.p[0] : 0;
                if (c == u'#')
                    v = colour_text_value(value.p, value.n);
                else if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'))
                    v = static_cast<int32_t>(name_hash(value.p, value.n));
                else
                    v = number();
                push_int(s_, v);
                break;
            }
            case tc_long: push_long(s_, text_to_int64(value.p, value.n)); break;
            case tc_double: push_double(s_, text_to_double(value.p, value.n)); break;
            // The value travels on the stack as a double; "auto" stands for -1.
            case tc_float: push_double(s_, value.is("auto") ? -1.0 : text_to_double(value.p, value.n)); break;
            case tc_string: push_string(s_, value.p, value.n); break;
            case tc_method: {
                if (in_null_page(container_))
                    raise_script_error(u"markup_parse: the method '" + value.text() + u"' for '" + e.name.text() +
                                       u"' needs a container.");
                // The text names a method of the container, and the pushed value pairs that method
                // with the container as its target.
                Instruction* h = find_method(class_of(container_), name_hash(value.p, value.n));
                if (!h)
                    raise_script_error(u"method '" + value.text() + u"' not found in container for '" +
                                       e.name.text() + u"'");
                push_method(s_, h, container_);
                break;
            }
            default:
                raise_script_error(u"markup_parse: attribute '" + name.text() + u"' of element '" + e.name.text() +
                                   u"' has a type that no text converts to.");
        }
    }
    if (is_field) {
        set_field(s_, obj, m);
    } else {
        if (!m->write) {
            // The converted value is already on the stack and has to come off before the error is
            // raised.
            s_->count = before;
            raise_script_error(u"No writable property " + name.text() + u" in class " + class_name(e.cls) + u".");
        }
        set_property(f_, obj, m);
    }
    after_call(before);
}

// --- the serializer ---------------------------------------------------------------

constexpr int kMaxSerializeDepth = 200;

// Turns an object into markup lines. write calls itself for objects held by members and for the
// items of collections, passing the element name and the lines to append to; classes_ serves to
// name the elements and may be null.
class Serializer {
  public:
    Serializer(CallFrame* f, CPointerList* classes) : f_(f), s_(f->stack), classes_(classes) {}

    std::u16string element_name(const ClassDef* cls) const {
        for (int32_t i = 0, n = classes_ ? classes_->Count : 0; i < n; ++i) {
            StringItem* it = string_item(classes_, i);
            if (it && it->object == cls) {
                // The element name is the part of the item's text before its equals sign, or all
                // of it without one: "btn=x" and "btn" both give "btn". The first item holding the
                // class decides.
                int32_t eq = string_item_equals_sign(it);
                const char16_t* p = it->text.chars();
                return std::u16string(p, eq < 0 ? static_cast<size_t>(it->text.len) : static_cast<size_t>(eq));
            }
        }
        return class_name(cls);
    }

    void write(void* obj, ClassDef* cls, const std::u16string& E, std::vector<std::u16string>& L, int depth);

  private:
    // Pushes the member's value; false when it has none to give.
    bool read(void* obj, const MemberDef* m, bool is_field) {
        if (is_field) {
            get_field(s_, obj, m);
            return true;
        }
        // The one case that pushes nothing; the caller then moves on to the next member.
        if (!m->read) return false;
        get_property(f_, obj, m);
        if (f_->pending_exception) throw Stopped{};
        return true;
    }

    CallFrame* f_;
    EvalStack* s_;
    CPointerList* classes_;
};

void append_int(std::u16string& out, int64_t v) {
    // The longest value, -9223372036854775808, takes 20 characters.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    for (char* c = buf; c != r.ptr; ++c) out += static_cast<char16_t>(*c);
}

void append_float(std::u16string& out, float v) {
    if (v != v || v - v != 0) return append_shortest_double(out, v);   // inf, nan as the double reader reads them
    char buf[48];
    // Formatting as a float gives the shortest text that reads back as the same float: 0.1f
    // becomes 0.1, while as a double it would be 0.10000000149011612.
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    for (char* c = buf; c != r.ptr; ++c) out += static_cast<char16_t>(*c);
}

void append_escaped(std::u16string& out, const char16_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        // The reader turns these three back within quotes. '&' has to be among them: the text
        // "&lt;" is written as "&amp;lt;" and reads back as it was, not as '<'. Values stand in
        // double quotes, so an apostrophe can stay.
        switch (p[i]) {
            case u'"': out += u"&quot;"; break;
            case u'&': out += u"&amp;"; break;
            case u'<': out += u"&lt;"; break;
            default: out += p[i];
        }
    }
}

// Collects attributes in line and the markup of member objects in children, and decides on the
// form of the element at the end. An object with no attributes, children or items adds nothing to
// L.
void Serializer::write(void* obj, ClassDef* cls, const std::u16string& E, std::vector<std::u16string>& L, int depth) {
    // The root has depth 0, so depth 200 still passes and 201 raises the error. Objects that refer
    // to each other in a ring would otherwise recurse without end.
    if (depth > kMaxSerializeDepth)
        raise_script_error(u"class_serialize: objects nested deeper than 200 levels (a cycle?) at " + E + u".");
    std::vector<ClassDef*> chain;
    for (ClassDef* c = cls; c; c = c->base_class) {
        // Collected from the class up to its base and walked in reverse below, so inherited
        // members come first; within each class, fields come before properties.
        chain.push_back(c);
        if (c->is_struct) break;
    }
    std::u16string line = u"<" + E;
    bool attributes = false;
    std::vector<std::u16string> children;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        for (int pass = 0; pass < 2; ++pass) {
            const CPointerList* l = pass == 0 ? (*it)->fields : (*it)->properties;
            for (int32_t i = 0, n = l ? l->Count : 0; i < n; ++i) {
                auto* m = static_cast<MemberDef*>(l->Data[i]);
                if (!m || m->access != 0) continue;
                bool is_field = pass == 0;
                if (is_field && m->address < 0) continue;
                int letter = m->type;
                switch (letter) {
                    case tc_bool: case tc_char: case tc_short: case tc_byte: case tc_int: case tc_native:
                    // Types without a text form are sorted out before read, so their getters do
                    // not run.
                    case tc_double: case tc_float: case tc_long: case tc_string: case tc_pointer: break;
                    default: continue;
                }
                int32_t before = s_->count;
                if (!read(obj, m, is_field)) continue;
                std::u16string name = widen_narrow(m->name);
                // A default suppresses the attribute when the value equals it: a bool that is true
                // with default 1 writes nothing. It is consulted for bools and the int types;
                // doubles, floats and longs are written whatever their value, and strings are left
                // out when empty.
                const int32_t* def = in_null_page(m->default_value) ? nullptr : m->default_value;
                auto put = [&](const std::u16string& v) {
                    line += u' ';
                    line += name;
                    line += u'=';
                    line += v;
                    attributes = true;
                };
                switch (letter) {
                    case tc_bool: {
                        bool b = pop_bool(s_);
                        if (!def || *def != static_cast<int32_t>(b)) put(b ? u"\"true\"" : u"\"false\"");
                        break;
                    }
                    case tc_char: case tc_short: case tc_byte: case tc_int: case tc_native: {
                        int32_t v = pop_int(s_);
                        // Taken as a signed 16-bit number before the comparison with the default,
                        // so the unit 65535 is written as -1.
                        if (letter == tc_char) v = static_cast<int16_t>(v);
                        if (def && *def == v) break;
                        std::u16string t = u"\"";
                        append_int(t, v);
                        put(t + u"\"");
                        break;
                    }
                    case tc_double: {
                        std::u16string t = u"\"";
                        append_shortest_double(t, pop_double(s_));
                        put(t + u"\"");
                        break;
                    }
                    case tc_float: {
                        std::u16string t = u"\"";
                        append_float(t, static_cast<float>(pop_double(s_)));
                        put(t + u"\"");
                        break;
                    }
                    case tc_long: {
                        std::u16string t;
                        append_int(t, pop_long(s_));
                        // Written without quotes; the reader's unquoted form takes it, since
                        // digits and a sign contain nothing that ends such a value.
                        put(t);
                        break;
                    }
                    case tc_string: {
                        RtString& str = pop_string(s_);
                        if (str.len == 0) break;
                        std::u16string t = u"\"";
                        append_escaped(t, str.chars(), static_cast<size_t>(str.len));
                        put(t + u"\"");
                        break;
                    }
                    case tc_pointer: {
                        void* child = pop_pointer(s_);
                        // The pointer has been popped, and the stack is put back to its height
                        // before the recursion uses it.
                        s_->count = before;
                        if (in_null_page(child)) break;
                        auto* declared = static_cast<ClassDef*>(m->info);
                        ClassDef* ccls = m->kind == member_object && declared && declared->is_struct
                                             ? declared
                                             : class_of(child);
                        if (in_null_page(ccls)) break;
                        std::vector<std::u16string> sub;
                        // The child's element is named after the member, not after its class, so
                        // that enter can find it again as a member of the parent.
                        write(child, ccls, name, sub, depth + 1);
                        if (sub.empty()) break;
                        // All lines of one child become a single string with CR LF between them,
                        // so one entry of the final list can hold several lines of text.
                        std::u16string joined;
                        for (size_t k = 0; k < sub.size(); ++k) {
                            if (k) joined += u"\r\n";
                            joined += sub[k];
                        }
                        children.push_back(std::move(joined));
                        break;
                    }
                }
                s_->count = before;
            }
        }
    }
    bool items = false;
    CPointerList* list = nullptr;
    if (!cls->is_struct && is_collection(cls)) {
        list = collection_items(obj);
        items = !in_null_page(list) && list->Count > 0;
    }
    if (!children.empty()) {
        L.push_back(line + u">");
        for (auto& c : children) L.push_back(std::move(c));
        // With items to follow, the element stays open and the block for items writes the end tag.
        if (!items) L.push_back(u"</" + E + u">");
    }
    if (items) {
        // The start tag is already out if there were children; writing it again would open the
        // element twice.
        if (children.empty()) L.push_back(line + u">");
        for (int32_t i = 0; i < list->Count; ++i) {
            void* item = list->Data[i];
            if (in_null_page(item)) continue;
            ClassDef* icls = class_of(item);
            write(item, icls, element_name(icls), L, depth + 1);
        }
        L.push_back(u"</" + E + u">");
    }
    // Attributes alone give the short form, such as <a x="1" />.
    if (children.empty() && !items && attributes) L.push_back(line + u" />");
}

}  // namespace

// markup_parse(parser) -> 1. Errors are script errors; a script exception
// raised by a handler, constructor or accessor ends the parse and goes on to
// the caller.
void std_markup_parse(CallFrame* f) {
    auto [p] = pop_args<NotNull<MarkupParser>>(f);
    // Height after the argument is popped. On Stopped the stack returns to it and no result is
    // pushed; the pending exception stays in the frame.
    int32_t base = f->stack->count;
    try {
        Reader r(f, p);
        r.run();
    } catch (const Stopped&) {
        if (f->stack->count > base) f->stack->count = base;
        return;
    }
    push_int(f->stack, 1);
}

// class_serialize(object, classes, lines) -> true: the object's published
// members as markup lines appended to `lines`.
void std_class_serialize(CallFrame* f) {
    auto [obj, classes, out] = pop_args<NotNull<void>, CPointerList*, NotNull<CPointerList>>(f);
    if (classes) checked_pointer(classes);
    int32_t base = f->stack->count;
    // Gathered here first, so an exception or error on the way leaves the caller's list without
    // partial output.
    std::vector<std::u16string> lines;
    try {
        Serializer sz(f, classes);
        ClassDef* cls = checked_pointer(class_of(obj));
        sz.write(obj, cls, sz.element_name(cls), lines, 0);
    } catch (const Stopped&) {
        if (f->stack->count > base) f->stack->count = base;
        return;
    }
    for (auto& l : lines) string_list_add(out, l.data(), l.size());
    push_bool(f->stack, true);
}

const StdBinding kMarkupFunctions[] = {
    {"markup_parse", std_markup_parse},
    {"class_serialize", std_class_serialize},
};
QOB_STD_GROUP(markup, kMarkupFunctions);

}  // namespace qob
