// genpkg: writes a large synthetic package with the proportions of a big
// desktop application (a class library, Windows declarations, an application
// on top), for the loader benchmark. Everything is derived from one seed
// through the generator below, so the same seed always gives the same bytes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace genpkg {

// ---- The shape -------------------------------------------------------------
// Declarations. The unit count is fixed by the unit table in declarations.cpp.
constexpr int kUnits = 80;
constexpr int kUnitsWithCode = 68;
constexpr int kTypeLines = 141;        // 13 base types, then aliases
constexpr int kClassLines = 281;       // including object, CClass, Exception and the internal classes
constexpr int kStructLines = 370;
constexpr int kEnumLines = 194;
constexpr int kProcLines = 458;        // the table in native_procs.inc
constexpr int kResources = 34;
// Code.
constexpr int kMethods = 3038;
constexpr int kInstructions = 113500;  // lines in [SOURCE] that are neither headers nor markers
constexpr int kMaxSlots = 32;
constexpr int kMaxTryDepth = 4;
// The whole text: lines (CR LF) and bytes (including the closing NUL). The
// enumeration values absorb the line difference, the two fonts the byte one.
constexpr int kTargetLines = 124313;
constexpr int kTargetBytes = 2634463;
constexpr int kMinFontBytes = 100 * 1024;  // both fonts together
constexpr int kMaxFontBytes = 400 * 1024;

constexpr const char* kProjectDate = "2024-07-07T19:04:44.940+03:00";

// ---- Deterministic random numbers -------------------------------------------
// splitmix64: tiny, and its output does not depend on the C++ library.
class Rng {
public:
    explicit Rng(uint64_t seed) : s_(seed) {}
    uint64_t next() {
        uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, n); n > 0.
    uint32_t below(uint32_t n) { return static_cast<uint32_t>(((next() >> 32) * n) >> 32); }
    // Uniform in [lo, hi].
    int range(int lo, int hi) { return lo + static_cast<int>(below(static_cast<uint32_t>(hi - lo + 1))); }
    bool chance(int percent) { return below(100) < static_cast<uint32_t>(percent); }
    template <class T>
    const T& pick(const std::vector<T>& v) { return v[below(static_cast<uint32_t>(v.size()))]; }
    // Index by weight; weights are non-negative and not all zero.
    int weighted(const std::vector<int>& weights);

private:
    uint64_t s_;
};

// ---- The model -------------------------------------------------------------
struct Field {
    char type;          // TypeCode letter
    std::string tname;  // type, enumeration, class or struct name
    std::string name;
    int array = 0;      // 0 single value, N inline array, -1 inline struct ("new")
    int access = 1;
};

struct Property {
    char type;
    std::string tname;
    std::string name;
    std::string getter;  // field or method short name, "0" for none
    std::string setter;
    std::string def = "n";
    int access = 0;
};

struct ClassDecl {
    std::string name;
    int base = -1;  // index into Model::classes, -1 for none
    int unit = 0;
    bool is_struct = false;
    bool internal = false;
    bool exception = false;  // derives from Exception
    std::vector<Field> fields;
    std::vector<Property> props;
    std::vector<int> methods;  // indexes into Model::methods, in section order
    bool has_destructor = false;
    int size_hint = 1;  // how much code the class gets, relative to others
};

struct EnumDecl {
    std::string name;
    char type = 'i';
    int unit = 0;
    std::vector<std::pair<std::string, int>> values;
};

struct TypeDecl {
    char code;
    std::string name, base;
    int unit = 0;
};

struct ProcDecl {
    std::string name;
    char ret;
    std::string args;  // "n" for none
    std::string library;
    bool late;
    std::string convention;
};

enum class MethodKind { Constructor, Destructor, Getter, Setter, Initialize, Finalize, WinMain, Member, Function };

struct MethodDecl {
    std::string qname;  // "Class::Name" or a plain name
    std::string short_name;
    int cls = -1;  // owning class, -1 for a unit-level method
    int unit = 0;
    MethodKind kind = MethodKind::Member;
    int access = 0, modifier = 0;
    int params = 0;
    char ret = 'v';
    std::string slots;  // parameters first, then locals
    int size = 0;       // number of instructions, the final ret included
    const Property* prop = nullptr;  // the property of an accessor
};

struct Unit {
    std::string name;
    bool has_code = false;
    std::vector<int> methods;  // in section order
};

struct Resource {
    std::string name;
    std::vector<uint8_t> bytes;
};

struct Model {
    std::string project = "notes";
    std::vector<Unit> units;
    std::vector<TypeDecl> types;
    std::vector<EnumDecl> enums;
    std::vector<ClassDecl> classes;  // classes and structs, in declaration order
    std::vector<ProcDecl> procs;
    std::vector<MethodDecl> methods;
    std::vector<Resource> resources;
    int global = -1;     // the struct Global
    int exception = -1;  // the class Exception
    std::vector<std::string> std_names;

    int find_class(const std::string& name) const;
    int find_unit(const std::string& name) const;
    // The class chain from `cls` up to the root, `cls` first.
    std::vector<int> chain(int cls) const;
};

// Declarations: units, types, enums, structs, classes, procs. The
// enumeration values are as many as make the [METADATA] section
// `metadata_lines` long.
void build_declarations(Model& m, Rng& rng, int metadata_lines);
void write_metadata(const Model& m, std::string& out);

// Methods: which ones exist (names, signatures, sizes), then their text.
void plan_methods(Model& m, Rng& rng);
struct CodeStats {
    long instructions = 0;
    long callstd = 0;
    int std_distinct = 0;
};
CodeStats write_sources(const Model& m, Rng& rng, std::string& out);

// Resources: everything but the two fonts has a size of its own; `font_bytes`
// is split between the two fonts.
void build_resources(Model& m, Rng& rng, int font_bytes);
void write_resources(const Model& m, std::string& out);

}  // namespace genpkg
