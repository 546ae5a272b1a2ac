// The declarations of a package's [METADATA] section, read line by line the
// way the loader reads them, with the class and struct layout the loader
// computes at "[/METADATA]".
//
// Layout: the fields of the base come first; each field is aligned to its own
// width (b e 1, c m 2, f i n p s v 4, d l t 8); an inline struct ("new") takes
// the struct's size at the alignment of its TypeCode; the size is rounded up
// to the largest alignment among the class's own fields. Internal classes
// (native pointer classes, comobject) are not laid out.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics.h"

namespace qob::tools {

struct FieldDecl {
    std::string name;
    char type = 'v';
    std::string type_name;
    int array_length = 0;  // 0 one value, N an inline array, -1 an inline struct ("new")
    int inline_class = -1;  // the struct of a "new" field
    int address = -1;
    int size = 0;
    size_t line = 0;
};

struct PropDecl {
    std::string name;
    char type = 'v';
    std::string type_name;
    std::string getter;  // "0": none
    std::string setter;
    size_t line = 0;
};

struct ClassDecl {
    std::string name;
    std::string unit;
    bool is_struct = false;
    bool internal = false;
    int base = -1;
    uint32_t hash = 0;
    std::vector<FieldDecl> fields;
    std::vector<PropDecl> props;
    int size = 0;
    bool laid_out = false;
    size_t line = 0;
};

struct EnumDecl {
    std::string name;
    char type = 'i';
    std::string unit;
    std::vector<std::pair<std::string, long long>> values;
    size_t line = 0;
};

struct TypeDecl {
    char code = 'v';
    std::string name;
    std::string base;
    std::string unit;
    size_t line = 0;
};

struct ProcDecl {
    std::string name;
    char result = 'v';
    std::string args;
    bool late = false;
    std::string library;
    std::string convention;
    size_t line = 0;
};

class Declarations {
public:
    // One line of [METADATA] (without its CR LF); `index` is its line index.
    void read_line(std::string_view line, size_t index, Diagnostics& diag);
    // Lays out every class and struct, as the loader does at "[/METADATA]".
    void lay_out(Diagnostics& diag);

    // Lookups as the loader does them: classes by NameHash, types and
    // enumerations by exact name; first match. -1 or nullptr when absent.
    int find_class(std::string_view name) const;
    const TypeDecl* find_type(std::string_view name) const;
    const EnumDecl* find_enum(std::string_view name) const;
    // A field among the class's own fields (not its bases'), as kind-9
    // operands find it.
    const FieldDecl* find_own_field(int cls, std::string_view name) const;
    const ProcDecl* find_proc(std::string_view name) const;

    std::vector<std::string> units;  // in order of first mention
    std::vector<TypeDecl> types;
    std::vector<ClassDecl> classes;
    std::vector<EnumDecl> enums;
    std::vector<ProcDecl> procs;

private:
    void mention_unit(std::string_view name);
    enum class Open { none, cls, enumeration } open_ = Open::none;
    int open_index_ = -1;
};

// Reads a whole decimal token: optional sign, then digits, nothing else.
bool parse_decimal(std::string_view token, long long& value);

}  // namespace qob::tools
