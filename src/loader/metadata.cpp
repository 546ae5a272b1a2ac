/*
 * Turns the text of a declarations section into type, enumeration, unit, class and member records
 * of the Package. The run loop splits each line into tokens and picks a handler by the first one;
 * lines without a keyword belong to the class or enumeration opened last, which state_ remembers.
 * Names are resolved as each line is read, so a type, base or struct must be declared before its
 * use. New types, enumerations and units go into both the Package and the reader's own index,
 * which must stay in step. A malformed line is reported and skipped, so reading continues to the
 * end of the section.
 */
#include "loader/metadata.h"

#include <cstdlib>
#include <cstring>

#include "core/name_hash.h"
#include "loader/name_index.h"
#include "loader/package.h"
#include "loader/package_reader.h"

namespace qob {

// Reads an optional sign and then digits up to the first other character: "12x" gives 12, while
// null or a text without digits gives 0. Unsigned values keep their 32 bits, so "4294967295" comes
// back as -1, and anything larger is held at that same pattern.
int parse_decimal(const char* t) {
    if (!t) return 0;
    bool neg = false;
    if (*t == '-' || *t == '+') neg = *t++ == '-';
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    // Nine digits cannot pass 0xFFFFFFFF: 32-bit arithmetic for them, and
    // above that 64-bit arithmetic held at 0xFFFFFFFF.
    uint32_t v = 0;
    int n = 0;
    for (; n < 9 && digit(*t); ++n) v = v * 10 + static_cast<uint32_t>(*t++ - '0');
    if (digit(*t)) {
        uint64_t w = v;
        while (digit(*t)) {
            w = w * 10 + static_cast<uint64_t>(*t++ - '0');
            // Holding w after every digit means that w * 10 + 9 cannot overflow 64 bits, however
            // many digits follow.
            if (w > 0xFFFFFFFFull) w = 0xFFFFFFFFull;
        }
        v = static_cast<uint32_t>(w);
    }
    // Negation is done unsigned, where wrapping is defined: "-2147483648" gives 0x80000000, the
    // smallest int.
    return static_cast<int>(neg ? 0u - v : v);
}

namespace {

// The longest declaration, a property, uses 8 tokens. Tokens past the limit are still read, so
// that the reader arrives at the end of the line, but they are not stored.
constexpr int kMaxTokens = 12;

// The tokens are the reader's own pointers, not copies; a name that goes into a record is first
// copied with dup.
struct Line {
    char* tok[kMaxTokens];
    int n = 0;
    bool too_long = false;
};

// Reads the tokens of one line; a short line never borrows from the next.
void read_line(PackageReader& r, Line& line) {
    line.n = 0;
    line.too_long = false;
    // Reading before testing guarantees at least one token, which is why run can look at tok[0]
    // without checking n.
    do {
        r.read();
        if (line.n < kMaxTokens)
            line.tok[line.n++] = r.token;
        else
            line.too_long = true;
    } while (!r.line_ended && !r.text_ended);
}

// Lives for one section. cls_ is valid while state_ is in_class and enum_ while it is in_enum; the
// member handlers use them without a null test.
class MetadataReader {
  public:
    // The indexes start from what earlier sections declared.
    explicit MetadataReader(Package& rt) : rt_(rt) {
        for (TypeDef* t : rt.types) types_.add(t);
        for (EnumDef* e : rt.enums) enums_.add(e);
        for (UnitDef* u : rt.units) units_.add(u);
    }
    bool run(PackageReader& r);

  private:
    void bad_line(const Line& l, const char* why, int line_no);
    void add_type(const Line& l);
    void add_class(const Line& l, bool is_struct, int line_no);
    void add_enum(const Line& l);
    void add_proc(const Line& l);
    void add_member(const Line& l, int line_no);
    char* dup(const char* s) { return copy_name(rt_.arena, s, name_length(s)); }
    // The same answers as the Package's lookups by name (first declaration
    // of an exact name), without comparing against every declaration.
    TypeDef* find_type(const char* name) const { return types_.find(name); }
    EnumDef* find_enum(const char* name) const { return enums_.find(name); }
    int unit_id(const char* name);

    Package& rt_;
    NameIndex<TypeDef> types_;
    NameIndex<EnumDef> enums_;
    NameIndex<UnitDef> units_;
    enum { none, in_class, in_enum } state_ = none;
    ClassDef* cls_ = nullptr;
    EnumDef* enum_ = nullptr;
};

// line_no counts from 0, as report takes it; the message text shows it from 1.
void MetadataReader::bad_line(const Line& l, const char* why, int line_no) {
    rt_.report(kLoadingError, ReportLevel::ends_load, line_no, "Malformed declaration at line %d: %s <%s>", line_no + 1,
               why, l.n ? l.tok[0] : "");
}

// The Package hands out the id, which is also the position in rt_.units. The index is asked first
// and filled on a miss, so a unit repeated on many lines is looked up in the Package only once.
int MetadataReader::unit_id(const char* name) {
    if (UnitDef* u = units_.find(name)) return u->id;
    int id = rt_.unit_id(name);
    UnitDef* u = rt_.units[static_cast<size_t>(id)];
    units_.add(u);
    return id;
}

// The declaration keywords, told apart by their first character before the
// whole word is compared.
enum Keyword { kw_none, kw_end, kw_unit, kw_class, kw_struct, kw_enum, kw_type, kw_proc };
// At most one full comparison is made per line, which matters because member lines, most of them
// no keyword, pass through here too.
Keyword keyword(const char* t) {
    switch (t[0]) {
        case '[': return same_name(t, "[/METADATA]") ? kw_end : kw_none;
        case 'u': return same_name(t, "unit") ? kw_unit : kw_none;
        case 'c': return same_name(t, "class") ? kw_class : kw_none;
        case 's': return same_name(t, "struct") ? kw_struct : kw_none;
        case 'e': return same_name(t, "enum") ? kw_enum : kw_none;
        case 't': return same_name(t, "type") ? kw_type : kw_none;
        case 'p': return same_name(t, "proc") ? kw_proc : kw_none;
        default: return kw_none;
    }
}

// True only when the closing line is met; false when the text runs out first, which parse_package
// reports as a section left open.
bool MetadataReader::run(PackageReader& r) {
    Line l;
    while (true) {
        // Taken before the read, so it is the line's number counted from 0.
        int line_no = r.line_count;
        read_line(r, l);
        if (r.overrun) return false;
        Keyword kw = keyword(l.tok[0]);
        if (kw == kw_end) return true;
        // A unit line leaves state_ alone: members after it still go to the open class or
        // enumeration.
        if (kw == kw_unit) {
            if (l.n < 2) bad_line(l, "unit without a name", line_no);
            else unit_id(l.tok[1]);
        } else if (kw == kw_class) {
            // With state_ cleared, the members below a malformed class line are passed over
            // silently instead of being added to the class before it.
            if (l.n < 5) bad_line(l, "class needs Name Base Internal Unit", line_no), state_ = none;
            else add_class(l, false, line_no);
        } else if (kw == kw_struct) {
            if (l.n < 4) bad_line(l, "struct needs Name Base Unit", line_no), state_ = none;
            else add_class(l, true, line_no);
        } else if (kw == kw_enum) {
            if (l.n < 4) bad_line(l, "enum needs Name TypeCode Unit", line_no), state_ = none;
            else add_enum(l);
        } else if (kw == kw_type) {
            state_ = none;
            if (l.n < 5) bad_line(l, "type needs TypeCode Name BaseName Unit", line_no);
            else add_type(l);
        } else if (kw == kw_proc) {
            state_ = none;
            if (l.n < 6) bad_line(l, "proc needs Name Return Arguments [late] Library Convention", line_no);
            else add_proc(l);
        } else if (state_ == in_class) {
            add_member(l, line_no);
        } else if (state_ == in_enum) {
            if (l.n < 2) {
                bad_line(l, "enumeration value needs Name Value", line_no);
            } else {
                auto* m = rt_.arena.make<EnumMember>();
                m->name = dup(l.tok[0]);
                m->value = parse_decimal(l.tok[1]);
                enum_->members->add(m);
            }
        }
        if (r.text_ended) return false;   // the section never closed
    }
}

void MetadataReader::add_type(const Line& l) {
    auto* t = rt_.arena.make<TypeDef>();
    t->short_name = static_cast<uint8_t>(l.tok[1][0]);
    t->size = static_cast<uint8_t>(type_width(t->short_name));
    t->name = dup(l.tok[2]);
    t->unit_id = static_cast<int16_t>(unit_id(l.tok[4]));
    // A type that names itself as its base is a root and points to itself. This needs its own test
    // because the type enters the index only below; a base not declared yet gives null.
    t->base_type = same_name(l.tok[2], l.tok[3]) ? t : find_type(l.tok[3]);
    rt_.types.push_back(t);
    types_.add(t);
}

void MetadataReader::add_class(const Line& l, bool is_struct, int line_no) {
    auto* c = rt_.arena.make<ClassDef>();
    c->name = dup(l.tok[1]);
    c->hash = name_hash(c->name);
    c->is_struct = is_struct;
    c->internal_class = !is_struct && parse_decimal(l.tok[3]) != 0;
    // A struct line has no Internal token, so its unit stands one place earlier than a class's.
    c->unit_id = static_cast<int16_t>(unit_id(l.tok[is_struct ? 3 : 4]));
    c->class_type = 1;
    c->fields = CPointerList::create();
    if (!is_struct) c->methods = CPointerList::create();
    const char* base = l.tok[2];
    // A base token beginning with '[' means no base, and "object" never gets one. Any other base
    // is searched before this class is registered, so a class cannot become its own base. An
    // unknown base is reported, but the class is kept without one.
    if (base[0] != '[' && !same_name(c->name, "object")) {
        c->base_class = rt_.find_class(name_hash(base));
        if (!c->base_class)
            rt_.report(kFatalError, ReportLevel::goes_on, line_no, "Undefined base class <%s> for <%s>", base, c->name);
    }
    rt_.add_class(c);
    // Lets layout and linking, which run after the text has moved on, name the line in their
    // reports.
    rt_.note_line(c, line_no);
    cls_ = c;
    state_ = in_class;
}

void MetadataReader::add_enum(const Line& l) {
    auto* e = rt_.arena.make<EnumDef>();
    e->name = dup(l.tok[1]);
    e->type = static_cast<uint8_t>(l.tok[2][0]);
    e->unit_id = static_cast<int16_t>(unit_id(l.tok[3]));
    e->members = CPointerList::create();
    rt_.enums.push_back(e);
    enums_.add(e);
    enum_ = e;
    state_ = in_enum;
}

void MetadataReader::add_proc(const Line& l) {
    // proc Name Ret Args [late] Library Convention
    bool late = l.n >= 7 && same_name(l.tok[4], "late");
    // "late" pushes the library and convention one place on: in "proc F i n late L cdecl" the
    // library is token 5, without "late" it is token 4. Requiring 7 tokens first ensures that
    // token 6 was read.
    const char* library = l.tok[late ? 5 : 4];
    const char* conv = l.tok[late ? 6 : 5];
    int convention;
    if (same_name(conv, "stdcall")) convention = conv_stdcall;
    else if (same_name(conv, "cdecl")) convention = conv_cdecl;
    else return;   // any other convention drops the line
    const char* args = same_name(l.tok[3], "n") ? "" : l.tok[3];
    // Bound once the whole text has been read and found sound (no library
    // named by a damaged package is ever loaded), in declaration order.
    rt_.pending_procs.push_back({dup(library), dup(l.tok[1]), static_cast<unsigned char>(l.tok[2][0]), dup(args),
                                 convention, late});
}

// Tokens 0 to 4 mean the same for both forms. A first token of 1 marks a property, followed by
// read, write and default; any other value marks a field, followed by its array length.
void MetadataReader::add_member(const Line& l, int line_no) {
    bool property = parse_decimal(l.tok[0]) == 1;
    if (l.n < (property ? 8 : 6)) {
        bad_line(l, property ? "property needs 8 tokens" : "field needs 6 tokens", line_no);
        return;
    }
    auto* m = rt_.arena.make<MemberDef>();
    m->access = static_cast<uint8_t>(parse_decimal(l.tok[1]));
    m->type = static_cast<uint8_t>(l.tok[2][0]);
    m->name = dup(l.tok[4]);
    // No address yet; layout_classes replaces it for fields of classes that are not internal.
    // Properties take no storage and keep -1.
    m->address = -1;
    rt_.note_line(m, line_no);
    const char* type_name = l.tok[3];
    uint32_t type_hash = name_hash(type_name);
    // Types are tried before enumerations, and classes last, all with one hash. The open class is
    // already registered, so a member can have its own class as type. A name found nowhere becomes
    // member_object with a null info, which layout_classes reports if the field embeds a struct.
    if (TypeDef* t = types_.find(type_name, type_hash)) {
        m->kind = member_var;
        m->info = t;
    } else if (EnumDef* e = enums_.find(type_name, type_hash)) {
        m->kind = member_enum;
        m->info = e;
    } else {
        m->kind = member_object;
        m->info = rt_.find_class(type_hash);
    }
    if (!property) {
        // 0 is a single value, a positive number an array, and -1 an embedded struct;
        // layout_classes chooses the size by this.
        m->array_length = same_name(l.tok[5], "new") ? -1 : parse_decimal(l.tok[5]);
        cls_->fields->add(m);
        // String fields are in both lists, sharing one record. ofields stays null for a class that
        // declares none itself.
        if (m->type == tc_string) {
            if (!cls_->ofields) cls_->ofields = CPointerList::create();
            cls_->ofields->add(m);
        }
        return;
    }
    // Token 5 is the read accessor and token 6 the write accessor; "0" means there is none. Only
    // the name is stored here, since link_accessors later decides between field and method.
    for (int k = 0; k < 2; ++k) {
        const char* acc = l.tok[5 + k];
        if (same_name(acc, "0")) continue;
        auto* a = rt_.arena.make<PropAttrib>();
        a->name = dup(acc);
        (k == 0 ? m->read : m->write) = a;
    }
    // "n" means no default, kept apart from a default of 0 by allocating the value only when one
    // is given.
    if (!same_name(l.tok[7], "n")) {
        m->default_value = rt_.arena.make<int32_t>();
        *m->default_value = parse_decimal(l.tok[7]);
    }
    if (!cls_->properties) cls_->properties = CPointerList::create();
    cls_->properties->add(m);
}

}  // namespace

bool read_metadata(Package& rt, PackageReader& reader) {
    reader.set_metadata_mode();
    // A fresh reader for each section: members at its start cannot attach to a class from an
    // earlier section, yet the names declared there are still found.
    MetadataReader m(rt);
    return m.run(reader);
}

}  // namespace qob
