// The [SOURCE] part of the generated package: which methods exist, their
// signatures and sizes, and their instruction text.
//
// Bodies are built from statement templates of the kind a compiler for a
// class library emits (load a field into a local, store a value into a field,
// call a method on this, if/else, loops, try/catch, std and native calls, ...),
// each with operands that name declared things: fields are written as their
// declaring class and the field, slots exist in the method's [v:] list and
// have the suffix's letter, jump targets lie inside the method. A body is
// filled to an exact instruction count so that the whole package lands on
// kInstructions.
//
// Every random choice is its own statement or a separate element of a braced
// list (which C++ evaluates in order): two draws inside one expression would
// be taken in an order that differs between compilers, and so would the
// package.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "core/name_hash.h"
#include "genpkg.h"

namespace genpkg {
namespace {

// Upper limit on destructors. run() flags this many classes from the top of its sorted list, or
// the whole list when it is shorter.
constexpr int kDestructors = 64;
// Each name here has to be a unit of the model, because run() uses the result of find_unit
// directly as an index into tail. Each entry adds one method named after the unit, such as
// System_Initialize.
const char* kInitUnits[] = {"System",  "Rtti",       "Kernel32", "User32",   "Gdi32",    "DWrite",     "Direct2D", "Classes",
                            "Graphics", "Controls",  "Forms",    "Menus",    "UI",       "UIControls", "UIThemes", "SQLite",
                            "Notes",   "Styles",     "AppTheme", "Translate", "Settings", "NoteManager", "AppManager", "UINoteExplorer"};
// The same rule as for kInitUnits: each name must be found by find_unit. An entry adds a method
// such as Forms_Finalize, which comes after the unit's functions and its initialiser in the
// section.
const char* kFinalUnits[] = {"Graphics", "Controls", "Forms", "UI", "AppTheme", "SQLite"};
// Share of the freely sized methods that are unit-level functions.
constexpr int kFunctionPercent = 17;

// A generated name is one verb plus one noun. Repeating an entry would only raise its chance of
// being drawn; clashes are settled later against the set of used names.
const char* kMethodVerbs[] = {"Update",  "Create",  "Load",     "Save",    "Paint",  "Draw",      "Measure", "Arrange",
                              "Resize",  "Move",    "Show",     "Hide",    "Toggle", "Open",      "Close",   "Read",
                              "Write",   "Add",     "Remove",   "Insert",  "Delete", "Clear",     "Find",    "Select",
                              "Apply",   "Reset",   "Refresh",  "Invalidate", "Handle", "Notify", "Begin",   "End",
                              "Start",   "Stop",    "Parse",    "Format",  "Convert", "Assign",   "Copy",    "Compare",
                              "Sort",    "Scroll",  "Focus",    "Translate", "Register", "Attach", "Detach", "Build",
                              "Render",  "Animate", "Flush",    "Sync",    "Check",  "Do",        "On",      "Calc"};
// The empty first entry has to stay first. add_member draws from the whole table, so a method may
// be a bare verb such as Paint, while add_function starts drawing at index 1 so that a function
// name has a noun.
const char* kMethodNouns[] = {"", "Bounds", "Items", "Text", "Caption", "Layout", "Style", "Theme", "Colors", "Font",
                              "Note", "Notes", "Selection", "State", "Children", "Parent", "Window", "Menu", "Popup",
                              "Data", "Stream", "File", "Settings", "Values", "Keys", "Index", "Count", "Size", "Position",
                              "Scroll", "Click", "MouseDown", "MouseUp", "MouseMove", "KeyDown", "KeyUp", "Timer",
                              "Message", "Changed", "Loaded", "Buffer", "Cache", "Brush", "Image", "Icon", "Link",
                              "Alarm", "HotKey", "Sound", "Page", "Header", "Footer", "Row", "Column", "Range"};

// Strings that show up as ldstr literals: texts, keys, file names, formats,
// a few non-ASCII ones and a backslash or two (no escapes in this format).
const char* kTexts[] = {
    "",          "Notes",       "settings.ini", "extension.ini", "General",  "Title",     "New note",     "Delete note?",
    "Cancel",    "OK",          "Close",        "Untitled",      "%s (%d)",  "%d",        "%s",           "0x%.8X",
    "Segoe UI",  "Consolas",    "SegoeIcons.ttf", "fluent.ttf",  "en.json",  "colors.json", "Styles.xml", "program.png",
    "Software\\Notes\\Settings", "C:\\Windows\\Fonts", "\\",      "/",       ".",         ", ",           ": ",
    "true",      "false",       "null",         "id",            "text",     "color",     "created",      "modified",
    "pinned",    "alarm",       "Found %d matches", "Replace all", "Find next", "Match case", "Whole word", "Always on top",
    "Start with Windows",       "Dark theme",   "Light theme",   "System default", "Language", "Font size", "Hot key",
    "Über",      "Notizen",     "Заметки",      "café",          "→",        "✓",         "日本語",       "Ελληνικά",
    "The operation could not be completed.",    "Index out of bounds",      "List index (%d) out of bounds",
    "Stream read error",        "Invalid JSON at position %d", "Unexpected end of markup", "Class info not found!",
    "ADODB.Recordset",          "SELECT * FROM notes ORDER BY modified DESC", "wininet.dll", "winmm.dll", "uxtheme.dll",
    "shcore.dll", "InitWndProc", "StdWndProc",  "ExtWndProc",    "Main",     "Terminate", "WndProc",      "Paint",
    "yyyy-mm-dd hh:nn",         "dddd, mmmm d", "#FFB900",       "#2D2D30",  "rgba(0,0,0,0.4)", "  ", "\t",
};
// Kept as text rather than as numbers, so that the operand of lddbl is written exactly as it
// stands here and does not depend on how a library formats floating point values.
const char* kDoubles[] = {"0.5", "1.5", "0.25", "2.0", "100.0", "-1.0", "0.75", "1.25", "3.14159", "96.0", "0.1", "12.5"};
// Text as well, because the prefix and the leading zeros would be lost if these passed through
// std::to_string like the decimal literals.
const char* kHexInts[] = {"0xCC0020", "0x0400", "0xFF", "0xFFFF", "0x80000000", "0x00F0F0F0", "0xFF000000", "0x10", "0x8000"};

// Std functions: how many arguments they take (default 1) and what they give
// back (default an int; 'v' for nothing).
struct StdShape {
    // Key for shapes_, compared exactly and with case, so free and Free are two separate entries.
    const char* name;
    // Number of arguments that std_args pushes before the callstd. Format may bypass it with a
    // variable list in st_callstd.
    int args;
    // A type letter as understood by suffix(), or 'v'. It decides whether the call is followed by
    // an instruction that stores or drops the result; a wrong letter here would leave the value
    // stack of a generated body unbalanced.
    char result;
};
// A name missing from this table still works: shape() then assumes one argument and an int result.
// A new library function with another signature therefore needs an entry here.
const StdShape kStdShapes[] = {
    {"system_initialize", 0, 'v'}, {"LoadRes", 1, 'p'}, {"CreateRes", 2, 'p'}, {"Proc", 4, 'p'}, {"GetProc", 2, 'p'},
    {"CallProc", 2, 'i'}, {"EntryPoint", 1, 'p'}, {"hash_list_add", 3, 'i'}, {"hash_list_indexof", 2, 'i'},
    {"hash_list_remove", 2, 'v'}, {"list_add", 2, 'i'}, {"list_clear", 1, 'v'}, {"list_clear_items", 1, 'v'},
    {"list_clear_objects", 1, 'v'}, {"list_clone", 1, 'p'}, {"list_create", 0, 'p'}, {"list_delete", 2, 'v'},
    {"list_exchange", 3, 'v'}, {"list_free", 1, 'v'}, {"list_get", 2, 'p'}, {"list_indexof", 2, 'i'},
    {"list_insert", 3, 'v'}, {"list_remove", 2, 'i'}, {"list_set", 3, 'v'}, {"list_sort", 2, 'v'},
    {"strings_add", 2, 'i'}, {"strings_add_object", 3, 'i'}, {"strings_clear", 1, 'v'}, {"strings_delete", 2, 'v'},
    {"strings_free", 1, 'v'}, {"strings_get", 2, 's'}, {"strings_get_object", 2, 'p'}, {"strings_get_text", 1, 's'},
    {"strings_indexof", 2, 'i'}, {"strings_insert", 3, 'v'}, {"strings_load_from_file", 2, 'b'},
    {"strings_save_to_file", 2, 'b'}, {"strings_set", 3, 'v'}, {"strings_set_text", 2, 'v'}, {"strings_sort", 1, 'v'},
    {"strings_values_get", 2, 's'}, {"strings_values_set", 3, 'v'}, {"map_create", 0, 'p'}, {"map_free", 1, 'v'},
    {"map_clear", 1, 'v'}, {"map_add_coord", 3, 'v'}, {"map_get_coord", 3, 'p'}, {"stream_clear", 1, 'v'},
    {"stream_load_from_file", 2, 'b'}, {"stream_save_to_file", 2, 'b'}, {"stream_read", 3, 'i'}, {"stream_write", 3, 'i'},
    {"markup_parse", 2, 'p'}, {"json_parse", 1, 'p'}, {"json_serialize", 2, 's'}, {"json_value_free", 1, 'v'},
    {"json_value_select", 2, 'p'}, {"json_new", 1, 'p'}, {"Length", 1, 'i'}, {"MidStr", 3, 's'}, {"LeftStr", 2, 's'},
    {"RightStr", 2, 's'}, {"PosStr", 2, 'i'}, {"DeleteStr", 3, 's'}, {"Trim", 1, 's'}, {"InsertStr", 3, 's'},
    {"Chr", 1, 's'}, {"Asc", 1, 'i'}, {"LowerCase", 1, 's'}, {"UpperCase", 1, 's'}, {"ReplaceStr", 3, 's'},
    {"ReplaceText", 3, 's'}, {"QuotedStr", 1, 's'}, {"Format", 2, 's'}, {"FormatFloat", 2, 's'}, {"String", 1, 's'},
    {"StrToBool", 1, 'b'}, {"BoolToStr", 1, 's'}, {"StrToInt", 1, 'i'}, {"IntToHex", 2, 's'}, {"UrlEncode", 1, 's'},
    {"Hash", 1, 'i'}, {"Randomize", 0, 'v'}, {"Random", 1, 'i'}, {"Floor", 1, 'i'}, {"Ceil", 1, 'i'}, {"Abs", 1, 'i'},
    {"fAbs", 1, 'd'}, {"Cos", 1, 'd'}, {"Pow", 2, 'd'}, {"Sin", 1, 'd'}, {"Sqrt", 1, 'd'}, {"Max", 2, 'i'},
    {"Min", 2, 'i'}, {"SetAdd", 2, 'i'}, {"SetRemove", 2, 'i'}, {"SetContains", 2, 'b'}, {"ExtractFileExt", 1, 's'},
    {"ExtractFileName", 1, 's'}, {"ExtractFileDir", 1, 's'}, {"DirectoryExists", 1, 'b'}, {"FileExists", 1, 'b'},
    {"Date", 0, 'd'}, {"Now", 0, 'd'}, {"Time", 0, 'd'}, {"DateTimeToStr", 1, 's'}, {"FormatDateTime", 2, 's'},
    {"IncDay", 2, 'd'}, {"DaysBetween", 2, 'i'}, {"RGB", 3, 'i'}, {"MakeARGB", 4, 'i'}, {"HexColor", 1, 'i'},
    {"D2DPoint2F", 2, 'p'}, {"New", 1, 'p'}, {"Free", 1, 'v'}, {"object_class_name", 1, 's'}, {"object_free", 1, 'v'},
    {"object_inherited_class", 2, 'b'}, {"ClassInfo", 1, 'p'}, {"GetObjProp", 2, 'i'}, {"SetObjProp", 3, 'v'},
    {"Call", 1, 'v'}, {"CallVirt", 2, 'v'}, {"Method", 2, 't'}, {"malloc", 1, 'p'}, {"calloc", 2, 'p'},
    {"free", 1, 'v'}, {"memmove", 3, 'v'}, {"memcpy", 3, 'v'}, {"memcmp", 3, 'i'}, {"memset", 3, 'v'},
    {"Ptr", 1, 'p'}, {"trace", 1, 'v'}, {"ShowMessage", 1, 'v'}, {"MessageLoop", 0, 'i'}, {"StartTimer", 0, 'i'},
};

// Std functions that code calls far more often than the rest.
const char* kCommonStd[] = {"Length", "Format", "String", "list_get", "list_add", "strings_add", "strings_get",
                            "PosStr", "MidStr", "object_free", "list_create", "list_free", "Max", "Min", "Trim",
                            "StrToInt", "ReplaceStr", "RGB", "free", "malloc", "trace", "ShowMessage", "FileExists",
                            "json_value_select", "list_indexof", "LowerCase", "Now", "FormatDateTime", "IntToHex"};

// Turns a type letter into the ending of a mnemonic. The callers put the operation in front, so
// "ldv" with 's' becomes ldvstr and "stp" with 'i' becomes stpint.
const char* suffix(char t) {
    switch (t) {
        case 'i': return "int";
        case 'l': return "lng";
        case 'n': return "ntv";
        case 'p': return "ptr";
        case 'c': return "chr";
        case 'e': return "byt";
        case 'm': return "shrt";
        case 'd': return "dbl";
        case 'f': return "flt";
        case 'b': return "bln";
        case 's': return "str";
        case 't': return "mtd";
    }
    // A letter outside the table is treated as an int instead of giving a null pointer, which the
    // string concatenations in the callers could not take.
    return "int";
}

// Classes that pass this test get a constructor from the planner as the first entry of their
// method list. Code that reads methods.front() as the constructor depends on that.
bool is_script_class(const ClassDecl& c) { return !c.is_struct && !c.internal; }

// ---- Planning ----------------------------------------------------------------

class Planner {
public:
    // Keeps references to both arguments, so they must outlive the planner. The state of the
    // generator carries on into whatever draws from it next.
    Planner(Model& m, Rng& r) : m_(m), r_(r) {}

    // Adds the methods with fixed names first, fills up to kMethods with functions and members,
    // writes the ids into classes and units, and then assigns sizes and locals. The order matters:
    // each stage reads what the earlier ones produced, and moving a random draw changes the
    // package.
    void run() {
        // Method ids per class, gathered here and copied to the classes near the end, since
        // members are added long after the constructors and accessors.
        std::vector<std::vector<int>> per_class(m_.classes.size());
        // Destructors: classes with the most fields, plus chance.
        std::vector<int> script;
        // Holds class indexes. Later draws over this list give a position in it, which must be
        // translated back through script[].
        for (size_t i = 0; i < m_.classes.size(); ++i)
            if (is_script_class(m_.classes[i])) script.push_back(static_cast<int>(i));
        std::vector<std::pair<int, int>> keyed;
        // The key is negative so that an ascending sort puts the largest first. Ten fields and a
        // draw of 5 give -45, which sorts before three fields and a draw of 20 with -32. The draw
        // can outweigh a lead of up to five fields, and equal keys fall back to the lower class
        // index.
        for (int c : script) keyed.push_back({-(static_cast<int>(m_.classes[c].fields.size()) * 4 + static_cast<int>(r_.below(24))), c});
        std::sort(keyed.begin(), keyed.end());
        // The flags are set for the whole list before the first destructor is added, because
        // add_method looks at the flags of the ancestors to choose between virtual and override.
        for (int k = 0; k < kDestructors && k < static_cast<int>(keyed.size()); ++k) m_.classes[keyed[k].second].has_destructor = true;

        for (int c : script) {
            ClassDecl& cd = m_.classes[c];
            // The constructor must be pushed first. The body writer takes methods.front() as the
            // constructor for new objects, for base calls and for field defaults.
            per_class[c].push_back(add_ctor(c));
            if (cd.has_destructor) per_class[c].push_back(add_method(c, cd.unit, MethodKind::Destructor, "~" + cd.name));
            for (const Property& p : cd.props) {
                // Only a getter whose name starts with get_ becomes a method of its own; a
                // property with another name or an empty one adds nothing here. The setter follows
                // the same rule with set_.
                if (p.getter.rfind("get_", 0) == 0) per_class[c].push_back(add_accessor(c, p, true));
                if (p.setter.rfind("set_", 0) == 0) per_class[c].push_back(add_accessor(c, p, false));
            }
        }
        // Initialisers, finalisers and WinMain wait here per unit, so that they can be appended
        // behind the functions, which do not exist yet.
        std::vector<std::vector<int>> tail(m_.units.size());
        for (const char* u : kInitUnits) tail[m_.find_unit(u)].push_back(add_unit_method(m_.find_unit(u), MethodKind::Initialize, std::string(u) + "_Initialize"));
        for (const char* u : kFinalUnits) tail[m_.find_unit(u)].push_back(add_unit_method(m_.find_unit(u), MethodKind::Finalize, std::string(u) + "_Finalize"));
        int forms = m_.find_unit("Forms");
        tail[forms].push_back(add_unit_method(forms, MethodKind::WinMain, "WinMain"));

        // What is left after the fixed methods. This count has to be taken when they have all been
        // added, otherwise the total would miss kMethods.
        int free_methods = kMethods - static_cast<int>(m_.methods.size());
        // Integer division rounds down and the members take the remainder, so no method is lost.
        // With 1010 free methods this gives 171 functions and 839 members.
        int functions = free_methods * kFunctionPercent / 100;
        int members = free_methods - functions;

        // Unit-level functions: every unit with code gets one at least when it
        // would otherwise have no methods; helper-heavy units get more.
        std::vector<std::vector<int>> funcs(m_.units.size());
        // Weight per unit for the draw of functions. A unit without code keeps 0.
        std::vector<int> fw(m_.units.size(), 0);
        std::vector<bool> has_methods(m_.units.size(), false);
        // Looks at the methods added so far: constructors, destructors, accessors and the
        // unit-level ones. Members are still to come, but they only go to classes that already
        // have a constructor here.
        for (const MethodDecl& md : m_.methods) has_methods[md.unit] = true;
        for (size_t u = 0; u < m_.units.size(); ++u) {
            if (!m_.units[u].has_code) continue;
            const std::string& n = m_.units[u].name;
            // The base weight, replaced by the tests below. A unit with weight 30 receives about
            // fifteen times as many functions as one that stays at 2.
            fw[u] = 2;
            if (n == "Utilities" || n == "Translate" || n == "System" || n == "Rtti") fw[u] = 30;
            if (n == "Kernel32" || n == "User32" || n == "Gdi32" || n == "Direct2D" || n == "DWrite") fw[u] = 14;
            if (n == "Classes" || n == "Graphics" || n == "Json" || n == "XML" || n == "ZLib" || n == "Forms") fw[u] = 6;
            // The guaranteed function is paid for out of the same budget, so it shifts a function
            // from the weighted draw to this unit and does not add one to the total.
            if (!has_methods[u]) {
                funcs[u].push_back(add_function(static_cast<int>(u)));
                --functions;
            }
        }
        for (int k = 0; k < functions; ++k) {
            int u = r_.weighted(fw);
            funcs[u].push_back(add_function(u));
        }
        // Member methods spread by each class's size hint.
        std::vector<int> cw;
        // Parallel to script, not to m_.classes: entry k is the size hint of class script[k].
        for (int c : script) cw.push_back(m_.classes[c].size_hint);
        for (int k = 0; k < members; ++k) {
            // The weighted draw gives a position in script, hence the second lookup to get the
            // class index.
            int c = script[r_.weighted(cw)];
            // Members are created in the order of the draws, so a class can only override virtual
            // methods that an ancestor has received by this moment.
            per_class[c].push_back(add_member(c));
        }
        // Section order: per class its constructor, destructor, accessors and
        // members; then the unit's functions; initialisers and WinMain last.
        for (size_t c = 0; c < m_.classes.size(); ++c) {
            // Replaces the list of the class with the planned one. Classes that are not script
            // classes end up with an empty list.
            m_.classes[c].methods = per_class[c];
            // The unit lists the same ids. They stay valid because m_.methods is only appended to
            // and never reordered.
            for (int mi : per_class[c]) m_.units[m_.classes[c].unit].methods.push_back(mi);
        }
        for (size_t u = 0; u < m_.units.size(); ++u) {
            for (int mi : funcs[u]) m_.units[u].methods.push_back(mi);
            for (int mi : tail[u]) m_.units[u].methods.push_back(mi);
        }
        // Needs the complete method list, since the scaling works on the sum of all sizes.
        size_methods();
        // Has to follow the sizing, because the number of locals is derived from the final
        // instruction count.
        for (MethodDecl& md : m_.methods) choose_locals(md);
    }

private:
    Model& m_;
    Rng& r_;
    std::set<uint32_t> hashes_;  // qualified names; the method table is looked up by hash

    // Registers the name and returns the index of the new method. The index remains valid, but a
    // reference into m_.methods may dangle after the next push, as the vector can reallocate.
    int push(MethodDecl md) {
        hashes_.insert(qob::name_hash(md.qname.c_str()));
        m_.methods.push_back(md);
        return static_cast<int>(m_.methods.size()) - 1;
    }

    // Compares hashes and not the names themselves. Two different names with the same hash count
    // as a clash too, which keeps a lookup by hash unambiguous for the names tested here.
    bool free_name(const std::string& q) { return !hashes_.count(qob::name_hash(q.c_str())); }

    // The repeats in the string are the weights: of 20 letters six are p, six are i, four are s,
    // two are b, and d and n occur once, so p and i come up 30 percent of the time each.
    char param_letter() {
        static const char letters[] = "ppppppiiiiiissssbbdn";
        // The 1 subtracted leaves out the terminating zero of the array, which would otherwise be
        // drawn as a type letter.
        return letters[r_.below(sizeof(letters) - 1)];
    }

    // The weights add up to 100 and belong to the letters at the same position, so 55 percent
    // return nothing, 12 percent an int and 10 percent a bool. Both lists must be changed
    // together.
    char result_letter() {
        int k = r_.weighted({55, 12, 10, 10, 8, 2, 1, 1, 1});
        return "vibpsdenf"[k];
    }

    // The drawn position is the count itself, from 0 to 8. The weights add up to 100: 34 percent
    // take no parameter and 30 percent take one.
    int param_count() {
        int k = r_.weighted({34, 30, 18, 9, 4, 2, 1, 1, 1});
        return k;
    }

    // Shared by constructors, destructors and accessors. It registers the method at once and
    // returns its id; the callers fill in parameters and result afterwards through that id.
    int add_method(int cls, int unit, MethodKind kind, const std::string& short_name) {
        MethodDecl md;
        md.cls = cls;
        md.unit = unit;
        md.kind = kind;
        md.short_name = short_name;
        md.qname = m_.classes[cls].name + "::" + short_name;
        md.access = 1;
        if (kind == MethodKind::Destructor) {
            // Searches the ancestors for a destructor. Without a base the search starts at the
            // class itself, and the test a != cls then discards it. Only whether one was found
            // matters here, not which.
            int base_dtor = -1;
            for (int a : m_.chain(m_.classes[cls].base >= 0 ? m_.classes[cls].base : cls))
                if (a != cls && m_.classes[a].has_destructor) base_dtor = a;
            // Modifier 1 introduces a virtual method and 2 overrides one. A destructor is an
            // override as soon as any ancestor has one.
            md.modifier = base_dtor >= 0 ? 2 : 1;
        }
        return push(md);
    }

    // Adds the method first and then completes its signature in place. The reference md is taken
    // after the push, so it points to the stored entry.
    int add_ctor(int c) {
        const ClassDecl& cd = m_.classes[c];
        int id = add_method(c, cd.unit, MethodKind::Constructor, cd.name);
        MethodDecl& md = m_.methods[id];
        // One string parameter, the message. st_throw depends on this shape: it pushes a single
        // text before the throw.
        if (cd.exception) {
            md.params = 1;
            md.slots = "s";
        } else if (cd.name != "object" && cd.name != "CClass") {
            // The position drawn is the parameter count, 0 to 3, with 60 percent taking none. The
            // first parameter is fixed to a pointer and uses no draw; the later ones are random.
            int k = r_.weighted({60, 25, 10, 5});
            md.params = k;
            for (int i = 0; i < k; ++i) md.slots += i == 0 ? 'p' : param_letter();
        }
        return id;
    }

    int add_accessor(int c, const Property& p, bool getter) {
        const ClassDecl& cd = m_.classes[c];
        int id = add_method(c, cd.unit, getter ? MethodKind::Getter : MethodKind::Setter, getter ? p.getter : p.setter);
        MethodDecl& md = m_.methods[id];
        // Stores the address of the property inside the class. The property lists must therefore
        // not grow or move between planning and writing.
        md.prop = &p;
        md.access = r_.chance(70) ? 2 : 3;
        if (getter) {
            md.ret = p.type;
        } else {
            md.params = 1;
            // The new value is the only parameter and so lands in slot 0, where setter() loads it
            // from.
            md.slots = std::string(1, p.type);
        }
        return id;
    }

    // Creates a method that belongs to a unit and not to a class. Its qualified name has no class
    // part, so the short and the qualified name are equal.
    int add_unit_method(int unit, MethodKind kind, const std::string& name) {
        MethodDecl md;
        md.unit = unit;
        md.kind = kind;
        md.qname = md.short_name = name;
        if (kind == MethodKind::WinMain) {
            md.params = 4;
            md.ret = 'i';
            md.slots = "pppi";
        }
        return push(md);
    }

    // Fills slots with one letter per parameter. Locals are appended behind them later, so
    // throughout the program the first md.params letters of slots are the parameters.
    void signature(MethodDecl& md) {
        md.params = param_count();
        md.slots.clear();
        for (int i = 0; i < md.params; ++i) md.slots += param_letter();
        md.ret = result_letter();
    }

    int add_function(int unit) {
        MethodDecl md;
        md.unit = unit;
        md.kind = MethodKind::Function;
        // Repeats until a name is unused. After 20 failed tries the number of the try is appended,
        // for instance LoadFile21, so the search does not depend on free combinations being left
        // in the tables.
        for (int tries = 0;; ++tries) {
            std::string n = kMethodVerbs[r_.below(std::size(kMethodVerbs))];
            n += kMethodNouns[1 + r_.below(std::size(kMethodNouns) - 1)];
            if (tries > 20) n += std::to_string(tries);
            // A function must not share its name with a class either, in addition to the test
            // against the names of methods.
            if (free_name(n) && m_.find_class(n) < 0) {
                md.qname = md.short_name = n;
                break;
            }
        }
        md.access = r_.chance(80) ? 0 : 1;
        signature(md);
        return push(md);
    }

    // Makes either an override of a virtual method that an ancestor already has, or a method with
    // a new name. Both paths record the id in members_, where descendants find it.
    int add_member(int c) {
        const ClassDecl& cd = m_.classes[c];
        MethodDecl md;
        md.cls = c;
        md.unit = cd.unit;
        md.kind = MethodKind::Member;
        md.access = r_.weighted({30, 40, 15, 15});
        // Override a virtual method of an ancestor now and then.
        std::vector<int> virtuals;
        // Starts at the base. A class without one walks its own chain and skips itself, which
        // leaves the list of candidates empty.
        for (int a : m_.chain(cd.base >= 0 ? cd.base : c)) {
            if (a == c) continue;
            for (int mi : ancestors_members(a))
                if (m_.methods[mi].modifier == 1) virtuals.push_back(mi);
        }
        if (!virtuals.empty() && r_.chance(30)) {
            // This is a reference into m_.methods, which push() can invalidate. Everything needed
            // from it is copied into md before the push below.
            const MethodDecl& v = m_.methods[r_.pick(virtuals)];
            std::string q = cd.name + "::" + v.short_name;
            // Fails when this class has the name already, for instance from an earlier override of
            // the same method. The code then falls through and invents a new name.
            if (free_name(q)) {
                md.short_name = v.short_name;
                md.qname = q;
                md.modifier = 2;
                md.params = v.params;
                // An override repeats the parameters of the method it replaces but not its locals.
                // The cut at v.params guarantees that, whatever slots holds by then.
                md.slots = v.slots.substr(0, v.params);
                md.ret = v.ret;
                md.access = v.access;
                int id = push(md);
                members_[c].push_back(id);
                return id;
            }
        }
        for (int tries = 0;; ++tries) {
            std::string n = kMethodVerbs[r_.below(std::size(kMethodVerbs))];
            n += kMethodNouns[r_.below(std::size(kMethodNouns))];
            if (tries > 20) n += std::to_string(tries);
            std::string q = cd.name + "::" + n;
            // A new name must not equal a member of this class or an ancestor, since it would hide
            // that method or look like an override without the modifier. free_name also covers
            // accessors of this class, which are not in members_.
            bool clash = false;
            for (int a : m_.chain(c))
                for (int mi : ancestors_members(a))
                    if (m_.methods[mi].short_name == n) clash = true;
            if (!clash && free_name(q)) {
                md.short_name = n;
                md.qname = q;
                break;
            }
        }
        // About 22 percent of the new methods are virtual and become candidates for overriding in
        // descendants.
        md.modifier = r_.chance(22) ? 1 : 0;
        signature(md);
        int id = push(md);
        members_[c].push_back(id);
        return id;
    }

    // The lookup with [] creates an empty list for a class seen for the first time, so callers
    // need no test. References to map entries stay valid while others are inserted.
    const std::vector<int>& ancestors_members(int c) { return members_[c]; }
    // Ids from add_member only, keyed by class index. Constructors, destructors and accessors are
    // not in here and so are never picked for an override.
    std::map<int, std::vector<int>> members_;

    // Instruction counts: fixed-ish for the small kinds, a skewed spread for
    // members and functions, then scaled so that the total is exact.
    int desired_size(const MethodDecl& md) {
        const ClassDecl* cd = md.cls >= 0 ? &m_.classes[md.cls] : nullptr;
        switch (md.kind) {
            case MethodKind::Constructor:
                // A single ret: this class gets no field defaults and no filling.
                if (cd->name == "object") return 1;
                // Each default takes three instructions but only two per field are planned. With 5
                // fields the size is 13 to 21 while a full set of defaults needs 15, so some
                // constructors leave the last fields out.
                return 3 + static_cast<int>(cd->fields.size()) * 2 + r_.range(0, 8);
            case MethodKind::Destructor: return r_.range(4, 18);
            // Four is the bare getter: ldthis, the field load, return and ret. Larger ones get
            // statements in front of these.
            case MethodKind::Getter: return r_.chance(75) ? 4 : r_.range(5, 12);
            // Four is the bare setter: load slot 0, ldthis, the field store and ret. Anything
            // above that becomes statements after the store.
            case MethodKind::Setter: return r_.chance(60) ? 4 : r_.range(5, 14);
            case MethodKind::Initialize: return r_.range(8, 60);
            case MethodKind::Finalize: return r_.range(4, 20);
            case MethodKind::WinMain: return 3;
            default: break;
        }
        static const int bounds[][2] = {{3, 8}, {9, 20}, {21, 40}, {41, 80}, {81, 160}, {161, 400}, {401, 900}};
        // Picks a row of bounds, then a size inside it. The weights add up to 100, so a quarter of
        // the methods starts with 9 to 20 instructions and one percent with 401 to 900, before
        // scaling.
        int b = r_.weighted({15, 25, 25, 20, 10, 4, 1});
        return r_.range(bounds[b][0], bounds[b][1]);
    }

    // The smallest size the body writer can produce. A method without a result needs only ret; one
    // with a result needs a value, return and ret. Going lower would make the budget in write()
    // negative.
    static int min_size(const MethodDecl& md) {
        if (md.kind == MethodKind::WinMain) return 3;
        if (md.kind == MethodKind::Getter) return 4;
        if (md.kind == MethodKind::Setter) return 4;
        return md.ret == 'v' ? 1 : 3;
    }

    // Only these kinds are scaled to reach the total. The others keep their desired size, because
    // their bodies have a set form or narrow range.
    static bool adjustable(const MethodDecl& md) { return md.kind == MethodKind::Member || md.kind == MethodKind::Function; }

    // Adds up the sizes of both groups, scales the adjustable ones to the space left and then
    // corrects the rounding one instruction at a time.
    void size_methods() {
        long fixed = 0, adj = 0;
        for (MethodDecl& md : m_.methods) {
            md.size = std::max(desired_size(md), min_size(md));
            (adjustable(md) ? adj : fixed) += md.size;
        }
        // Instructions left for members and functions. This has to be larger than the sum of their
        // minimum sizes, or the loop below has no end it can reach.
        long target = kInstructions - fixed;
        long sum = 0;
        std::vector<int> adj_ids;
        for (size_t i = 0; i < m_.methods.size(); ++i) {
            MethodDecl& md = m_.methods[i];
            if (!adjustable(md)) continue;
            // With 40000 adjustable instructions and a target of 60000, a size of 50 becomes 75.
            // The product is formed in long long because long has 32 bits on Windows. Rounding
            // down leaves the sum a little short and the minimum can push it up, hence the loop
            // that follows.
            md.size = std::max<int>(min_size(md), static_cast<int>(static_cast<long long>(md.size) * target / adj));
            sum += md.size;
            adj_ids.push_back(static_cast<int>(i));
        }
        // Spreads the difference over randomly picked methods, one instruction per pass. A pass
        // that hits a method too small to shrink changes nothing and the next one picks again.
        while (sum != target) {
            MethodDecl& md = m_.methods[adj_ids[r_.below(static_cast<uint32_t>(adj_ids.size()))]];
            if (sum < target) {
                ++md.size;
                ++sum;
            } else if (md.size > min_size(md) + 1) {
                --md.size;
                --sum;
            }
        }
    }

    // Locals: more for longer methods; pointer and int locals first, since
    // nearly every template wants one.
    void choose_locals(MethodDecl& md) {
        // The fixed body of WinMain uses no locals.
        if (md.kind == MethodKind::WinMain) return;
        int want = 0;
        if (md.kind == MethodKind::Initialize || md.kind == MethodKind::Finalize) {
            // One or two int locals suffice, because safe_block uses no other letter for its local
            // variables.
            md.slots += r_.chance(50) ? "i" : "ii";
            return;
        }
        // A body below six instructions gets no local and a longer accessor gets one. For other
        // methods the number grows with the size: 45 instructions ask for 2 + 4 + 0 to 3, so 6 to
        // 9 locals, as far as kMaxSlots allows beside the parameters.
        if (md.kind == MethodKind::Getter || md.kind == MethodKind::Setter || md.size < 6) want = md.size >= 6 ? 1 : 0;
        else want = std::min(2 + md.size / 10 + r_.range(0, 3), kMaxSlots - md.params);
        // Applies the limit to the accessors as well and counts the parameters already in slots.
        want = std::min(want, kMaxSlots - static_cast<int>(md.slots.size()));
        std::string locals;
        if (want >= 1) locals += 'p';
        if (want >= 2) locals += 'i';
        if (want >= 3) locals += 's';
        static const char letters[] = "ppppiiiiiissbbbdcemfnlt";
        while (static_cast<int>(locals.size()) < want) locals += letters[r_.below(sizeof(letters) - 1)];
        // Shuffle so that the first locals are not always p, i, s.
        for (size_t i = locals.size(); i > 1; --i) std::swap(locals[i - 1], locals[r_.below(static_cast<uint32_t>(i))]);
        // Appending keeps the parameters in the lowest slot numbers. With slots "pi" and locals
        // "sp" the result is "pisp", and the first local is slot 2.
        md.slots += locals;
    }
};

// ---- Bodies ----------------------------------------------------------------

struct FieldRef {
    // Both pointers lead into the model, so its classes and their field lists must not change
    // while references like this are held.
    const ClassDecl* owner;
    const Field* field;
    // Names the declaring class, not the class of the object at hand. A field that Base declares
    // is written as Base.FWidth even in a method of a derived class.
    std::string operand() const { return owner->name + "." + field->name; }
};

class BodyWriter {
public:
    // Prepares the pools that the templates draw from, so the model must be fully planned before
    // this runs. It also uses the generator, for the shuffle at the end, which makes construction
    // part of the random sequence.
    BodyWriter(const Model& m, Rng& r, CodeStats& stats) : m_(m), r_(r), stats_(stats) {
        for (size_t i = 0; i < m_.classes.size(); ++i) {
            const ClassDecl& c = m_.classes[i];
            if (is_script_class(c) && !c.methods.empty()) classes_with_methods_.push_back(static_cast<int>(i));
            // Global is left out because its fields are reached through ldglb and not through a
            // pointer to a record.
            if (c.is_struct && c.name != "Global") {
                bool any = false;
                // A record is usable if it has at least one plain field, one with array equal to
                // 0, since the load and store templates move single values.
                for (const Field& f : c.fields) any |= f.array == 0;
                if (any) structs_.push_back(static_cast<int>(i));
                for (const Field& f : c.fields)
                    if (f.type == 's' && f.array == 0) string_struct_fields_.push_back({&c, &f});
            }
            if (c.exception) exceptions_.push_back(static_cast<int>(i));
            if (is_script_class(c)) script_classes_.push_back(static_cast<int>(i));
        }
        // Names of newly introduced virtual methods across the package, used when the current
        // class offers none. A name may occur several times and is then drawn more often.
        for (const MethodDecl& md : m_.methods)
            if (md.kind == MethodKind::Member && md.modifier == 1) virtual_names_.push_back(md.short_name);
        for (const Field& f : m_.classes[m_.global].fields) global_fields_.push_back({&m_.classes[m_.global], &f});
        // Indexes the table by name. If a name were listed twice, the later row would win.
        for (const StdShape& s : kStdShapes) shapes_[s.name] = s;
        // The first std calls walk the whole catalogue in a shuffled order, so
        // every name occurs; after that common names dominate.
        std_queue_ = m_.std_names;
        // Swaps each position with a random one at or below it, from the end down, which gives
        // every order the same chance.
        for (size_t i = std_queue_.size(); i > 1; --i) std::swap(std_queue_[i - 1], std_queue_[r_.below(static_cast<uint32_t>(i))]);
    }

    // Writes the header and the instruction lines of one method.
    void write(const MethodDecl& md, std::string& out) {
        // The state from here to the slot table belongs to one method and is rebuilt on each call.
        // The queue of std names and the set of names seen are not reset, as they span the
        // package.
        md_ = &md;
        // Instructions are collected here first and turned into text at the end, because a forward
        // jump does not know its target while it is emitted.
        out_.clear();
        labels_.clear();
        try_depth_ = 0;
        cls_ = md.cls >= 0 ? &m_.classes[md.cls] : nullptr;
        this_fields_.clear();
        this_methods_.clear();
        if (cls_) {
            // The chain starts with the class itself, so its own fields come first in
            // this_fields_. own_bias() relies on that order.
            for (int a : m_.chain(md.cls)) {
                const ClassDecl& c = m_.classes[a];
                // Array and embedded fields are left out, since the common templates load and
                // store one value. st_struct gets at embedded records through all_this_fields().
                for (const Field& f : c.fields)
                    if (f.array == 0) this_fields_.push_back({&c, &f});
                for (int mi : c.methods) {
                    const MethodDecl& t = m_.methods[mi];
                    // Constructors and destructors are not callable by the random templates; they
                    // are reached through newobj, create and the inherited calls.
                    if (t.kind == MethodKind::Member || t.kind == MethodKind::Getter || t.kind == MethodKind::Setter)
                        this_methods_.push_back(mi);
                }
            }
        }
        slots_.clear();
        // Maps each letter to the slot numbers that have it. For "pip" the entry of p is 0 and 2
        // and that of i is 1, so a template can pick a variable of the right type.
        for (size_t k = 0; k < md.slots.size(); ++k) slots_[md.slots[k]].push_back(static_cast<int>(k));

        // Instructions that follow the filled part: a value, return and ret for a method with a
        // result, or ret alone. A getter counts only the ret here because it writes its own
        // return.
        int epilogue = (md.ret != 'v' && md.kind != MethodKind::Getter) ? 3 : 1;
        switch (md.kind) {
            case MethodKind::WinMain:
                op("ldint 0");
                op("return");
                break;
            case MethodKind::Initialize:
            case MethodKind::Finalize: safe_block(md.size - 1); break;
            case MethodKind::Constructor: constructor(md.size - epilogue); break;
            case MethodKind::Destructor: destructor(md.size - epilogue); break;
            case MethodKind::Getter: getter(md.size - 1); break;
            case MethodKind::Setter: setter(md.size - 1); break;
            default: block(md.size - epilogue); break;
        }
        // Getters and WinMain have already emitted their return, so a second one here would break
        // the planned count.
        if (md.kind != MethodKind::WinMain && md.kind != MethodKind::Getter && md.ret != 'v') {
            op(push_value(md.ret));
            op("return");
        }
        // Every body ends with this instruction. It also gives a label bound at the very end of
        // the statements an instruction to point to.
        op("ret");

        char attr[80];
        // Parameters are counted in two hex digits, so four become p:04. The slot letters are
        // appended outside the buffer, since their number varies and the buffer has a fixed size.
        std::snprintf(attr, sizeof attr, "[a:%d][m:%d][p:%02X][r:%c][v:", md.access, md.modifier, md.params, md.ret);
        out += "method " + md.qname + "." + attr + md.slots + "]\r\n";
        for (const Ins& in : out_) {
            out += in.text;
            // All labels are bound by now, so the id is replaced by the number of the target
            // instruction.
            if (in.label >= 0) out += " " + std::to_string(labels_[in.label]);
            out += "\r\n";
            // Counts the calls in the finished text, so a call counts no matter which template
            // emitted it. The 8 is the length of the prefix with its blank.
            if (in.text.rfind("callstd ", 0) == 0) {
                stats_.callstd++;
                std_seen_.insert(in.text.substr(8));
            }
        }
        stats_.instructions += static_cast<long>(out_.size());
        stats_.std_distinct = static_cast<int>(std_seen_.size());
        // The check that holds the whole scheme together. A template that reports a count other
        // than what it emitted, or exceeds its space, ends here, because the package total would
        // no longer be kInstructions.
        if (static_cast<int>(out_.size()) != md.size) {
            std::fprintf(stderr, "genpkg: internal error: %s has %zu instructions, planned %d\n", md.qname.c_str(), out_.size(), md.size);
            std::abort();
        }
    }

private:
    struct Ins {
        std::string text;
        // Index into labels_ for a jump, or -1 for an instruction without a target.
        int label = -1;
    };
    using Seq = std::vector<std::string>;

    // The writer only reads the model. Addresses of its methods and fields are compared and kept,
    // so it must stay in place while the writer lives.
    const Model& m_;
    Rng& r_;
    CodeStats& stats_;
    std::set<std::string> std_seen_;
    const MethodDecl* md_ = nullptr;
    const ClassDecl* cls_ = nullptr;
    std::vector<Ins> out_;
    // Target per label: the instruction number counted from 1, or -1 until bind() is called.
    std::vector<int> labels_;
    // Number of try blocks open around the current position. st_try compares it with kMaxTryDepth.
    int try_depth_ = 0;
    std::vector<FieldRef> this_fields_;
    std::vector<int> this_methods_;
    std::map<char, std::vector<int>> slots_;
    std::vector<int> classes_with_methods_, structs_, exceptions_, script_classes_;
    std::vector<FieldRef> string_struct_fields_, global_fields_;
    std::vector<std::string> virtual_names_;
    std::map<std::string, StdShape> shapes_;
    std::vector<std::string> std_queue_;
    // Position of the next name in std_queue_ that has not been used yet. It moves back by one
    // when a call turns out too long.
    size_t std_next_ = 0;

    // -- emission --
    void op(const std::string& s) { out_.push_back({s}); }
    // Reserves a label without a position. Each one used in a jump has to be bound before the
    // method is finished.
    int label() {
        labels_.push_back(-1);
        return static_cast<int>(labels_.size()) - 1;
    }
    void jump(const char* mnem, int l) { out_.push_back({mnem, l}); }
    // Numbers count from 1, so after four instructions the label gets 5. Nothing is emitted by
    // this, and several labels may share a position.
    void bind(int l) { labels_[l] = static_cast<int>(out_.size()) + 1; }  // the next instruction
    // Emits without testing the space and returns the count, which the statement templates pass on
    // to block() as the amount used.
    int commit(const Seq& s) {
        for (const std::string& x : s) op(x);
        return static_cast<int>(s.size());
    }
    // Commits `s` only when it fits in `avail` instructions.
    int fit(int avail, const Seq& s) { return static_cast<int>(s.size()) <= avail ? commit(s) : 0; }

    // -- operands --
    bool has_slot(char t) const { return slots_.count(t) && !slots_.at(t).empty(); }
    // Needs a has_slot(t) test first; a letter without slots makes at() throw.
    int slot(char t) { return r_.pick(slots_.at(t)); }
    static std::string num(int v) { return std::to_string(v); }

    std::string text_literal() {
        // The text goes between the quotes unchanged, as the format has no escapes. An entry of
        // kTexts must therefore not contain a double quote.
        std::string t = kTexts[r_.below(std::size(kTexts))];
        if (r_.chance(15)) t += " " + std::string(kTexts[r_.below(std::size(kTexts))]);
        return "ldstr \"" + t + "\"";
    }
    std::string int_literal() {
        // Splits 100 draws into 55 for 0 to 10, 15 for 11 to 1000, 8 for -1 to -32, 14 for the hex
        // constants and 8 for large values. The upper bound of 2000000000 still fits a 32-bit int.
        int k = r_.below(100);
        if (k < 55) return "ldint " + num(r_.range(0, 10));
        if (k < 70) return "ldint " + num(r_.range(11, 1000));
        if (k < 78) return "ldint -" + num(r_.range(1, 32));
        if (k < 92) return std::string("ldint ") + kHexInts[r_.below(std::size(kHexInts))];
        return "ldint " + num(r_.range(1000, 2000000000));
    }

    // One instruction that pushes a value of the letter's type.
    std::string push_value(char t) {
        // Chance in percent of using a variable and not a constant: low for ints, where literals
        // are common, and higher for strings and the rest.
        int local = t == 'i' ? 15 : t == 's' ? 55 : 45;
        // The letter l is excluded here and handled in the switch, where an existing slot of that
        // type is used without a draw.
        if (t != 'l' && has_slot(t) && r_.chance(local)) return std::string("ldv") + suffix(t) + " " + num(slot(t));
        switch (t) {
            case 's': return text_literal();
            case 'd':
            case 'f': return std::string("lddbl ") + kDoubles[r_.below(std::size(kDoubles))];
            case 'p':
                // A second chance for pointers. With a slot at hand 45 percent load it above and
                // 60 percent of the rest do so here, about 78 percent together. After that come
                // this and finally 0 for a null pointer.
                if (has_slot('p') && r_.chance(60)) return "ldvptr " + num(slot('p'));
                if (cls_ && r_.chance(60)) return "ldthis";
                return "ldint 0";
            case 'b':
                if (has_slot('b') && r_.chance(50)) return "ldvbln " + num(slot('b'));
                return r_.chance(50) ? "ldint 1" : "ldint 0";
            case 't': return "ldint 0";
            case 'l':
                // A local of this type is loaded whenever there is one; without it the value falls
                // back to an int literal.
                if (has_slot('l')) return "ldvlng " + num(slot('l'));
                return int_literal();
            default: return int_literal();
        }
    }

    // One instruction that pushes a constant of the letter's type (field
    // defaults in constructors).
    std::string const_value(char t) {
        switch (t) {
            case 's': return r_.chance(60) ? "ldstr \"\"" : text_literal();
            case 'd':
            case 'f': return r_.chance(50) ? "ldint 0" : std::string("lddbl ") + kDoubles[r_.below(std::size(kDoubles))];
            case 'b': return r_.chance(70) ? "ldint 0" : "ldint 1";
            case 'p':
            case 't': return "ldint 0";
            default: return r_.chance(60) ? "ldint 0" : int_literal();
        }
    }

    // Pushes an argument: like push_value, but a pointer may also come from
    // an object field of this (two instructions).
    void push_arg(Seq& s, char t) {
        // May add one instruction or two, so a caller cannot work out its length beforehand. That
        // is why the call templates build the sequence first and compare its size with the space
        // afterwards.
        if (t == 'p' && cls_ && r_.chance(65)) {
            const FieldRef* f = this_field("p");
            if (f) {
                s.push_back("ldthis");
                s.push_back("ldpptr " + f->operand());
                return;
            }
        }
        s.push_back(push_value(t));
    }

    // Stores the value on top into a local of its type, or drops it.
    std::string store_or_drop(char t) {
        // Callers test for 'v' before they use the result, because an empty string that gets
        // committed would become a blank instruction line and count as one.
        if (t == 'v') return "";
        // A value of type l is never stored in a local and always dropped. An int is kept in 55
        // percent of the cases and other types in 85 percent, provided that a slot of the type
        // exists.
        if (t != 'l' && has_slot(t) && r_.chance(t == 'i' ? 55 : 85)) return std::string("stv") + suffix(t) + " " + num(slot(t));
        return "empty";
    }

    // Picks a random plain field of this object whose type is among letters; a null pointer there
    // accepts every type. With store set, fields of type l are refused. The result points into
    // this_fields_ and is valid until the next write().
    const FieldRef* this_field(const char* letters = nullptr, bool store = false) {
        if (this_fields_.empty()) return nullptr;
        // Gives up after 12 draws, so null can come back even though a matching field exists.
        // Callers treat null as a normal outcome.
        for (int tries = 0; tries < 12; ++tries) {
            // Own fields more often than inherited ones.
            const FieldRef& f = this_fields_[r_.chance(55) ? r_.below(static_cast<uint32_t>(this_fields_.size()))
                                                          : own_bias()];
            if (letters && !std::strchr(letters, f.field->type)) continue;
            if (store && f.field->type == 'l') continue;
            return &f;
        }
        return nullptr;
    }
    uint32_t own_bias() {
        // this_fields_ starts with the class's own fields.
        size_t own = 0;
        // Counts the leading fields that belong to the class itself. An index below that count is
        // an own field, and a class without any falls back to the full list.
        for (const FieldRef& f : this_fields_)
            if (f.owner == cls_) ++own;
        return own ? r_.below(static_cast<uint32_t>(own)) : r_.below(static_cast<uint32_t>(this_fields_.size()));
    }

    // A field of the object class `cls` itself (kind-9 operands name the
    // declaring class).
    const Field* own_field_of(const ClassDecl& c, char type) {
        // Collects the plain fields of the class, with type 0 accepting any letter, and returns
        // null when none is left.
        std::vector<const Field*> v;
        for (const Field& f : c.fields)
            if (f.array == 0 && (type == 0 || f.type == type)) v.push_back(&f);
        if (v.empty()) return nullptr;
        return r_.pick(v);
    }

    // Arguments for a call of `callee`, one push each.
    void push_args(Seq& s, const MethodDecl& callee) {
        // The first callee.params letters of slots are the parameter types; the letters behind
        // them are locals and must not be pushed.
        for (int i = 0; i < callee.params; ++i) push_arg(s, callee.slots[i]);
    }

    // An object reference: this, a pointer local, or an object field of this.
    std::string object_push() {
        if (cls_ && r_.chance(60)) return "ldthis";
        if (has_slot('p')) return "ldvptr " + num(slot('p'));
        return "ldint 0";
    }

    std::string std_name(char want_result = 0) {
        // Names from the queue are handed out only when any result will do. A caller that asks for
        // a type gets a random match, which leaves the queue for st_callstd.
        if (std_next_ < std_queue_.size() && !want_result) return std_queue_[std_next_++];
        for (int tries = 0; tries < 40; ++tries) {
            // In 55 percent of the draws a common name is taken, otherwise one from the complete
            // list, which contains the rare ones.
            std::string n = r_.chance(55) ? std::string(kCommonStd[r_.below(std::size(kCommonStd))]) : r_.pick(m_.std_names);
            if (!want_result) return n;
            auto it = shapes_.find(n);
            if (it != shapes_.end() && it->second.result == want_result) return n;
        }
        // Reached when 40 draws had no match. FileExists returns a bool, so a condition still gets
        // the type it asked for.
        return want_result == 'b' ? "FileExists" : "Length";
    }
    StdShape shape(const std::string& n) {
        auto it = shapes_.find(n);
        if (it != shapes_.end()) return it->second;
        // The name in this result borrows the characters of n and is valid only as long as n is.
        // The callers read args and result.
        return {n.c_str(), 1, 'i'};
    }

    // Arguments of a std call, by the look of its name.
    void std_args(Seq& s, const std::string& n, int count) {
        // These functions work on an object or a memory block, so their first argument should be a
        // pointer. The prefix mem covers memcpy, memset and the like.
        bool container = n.rfind("list_", 0) == 0 || n.rfind("strings_", 0) == 0 || n.rfind("hash_list", 0) == 0 ||
                         n.rfind("map_", 0) == 0 || n.rfind("stream_", 0) == 0 || n.rfind("json_", 0) == 0 ||
                         n.rfind("object_", 0) == 0 || n == "free" || n == "Free" || n.rfind("mem", 0) == 0;
        for (int i = 0; i < count; ++i) {
            if (i == 0 && container) {
                const FieldRef* f = cls_ ? this_field("p") : nullptr;
                // Prefers a pointer field of this object, which takes two instructions, over a
                // local or constant.
                if (f && r_.chance(60)) {
                    s.push_back("ldthis");
                    s.push_back("ldpptr " + f->operand());
                } else {
                    s.push_back(push_value('p'));
                }
            } else if (i == 0 && !container && r_.chance(60)) {
                s.push_back(push_value('s'));
            } else {
                // The remaining arguments are an int in five of ten cases, a string in three and a
                // pointer in two. For list_get this means a pointer first and most often an int
                // second.
                int k = r_.below(10);
                push_arg(s, k < 5 ? 'i' : k < 8 ? 's' : 'p');
            }
        }
    }

    // -- statements --
    // Each returns the number of instructions it emitted (0: not possible
    // here) and never more than `avail`.

    int st_field_to_local(int avail) {
        if (!cls_ || avail < 3) return 0;
        // Almost half of the draws insist on a pointer field, so that loads of objects dominate.
        // The other half takes any type.
        const FieldRef* f = r_.chance(45) ? this_field("p") : this_field();
        if (!f) return 0;
        char t = f->field->type;
        Seq s{"ldthis", std::string("ldp") + suffix(t) + " " + f->operand()};
        std::string st = store_or_drop(t);
        // A pointer that found no local is not dropped but used for a virtual call, and a quarter
        // of the others take that path as well. Either way the sequence has three instructions.
        if (t == 'p' && (st == "empty" || r_.chance(25))) {
            // Pass it on instead: a call on the loaded object.
            s.push_back("callvirt " + virtual_name());
        } else {
            s.push_back(st);
        }
        return fit(avail, s);
    }

    // A field of an object that a field of this points to:
    // this.FOwner.FHandle and the like.
    int st_field_chain(int avail) {
        if (!cls_ || avail < 4) return 0;
        for (int tries = 0; tries < 6; ++tries) {
            const FieldRef* f = this_field("p");
            if (!f) return 0;
            // The declared type of the field leads to its class. An unknown or internal one is
            // skipped and another field is tried, up to six times.
            int c = m_.find_class(f->field->tname);
            if (c < 0 || m_.classes[c].internal) continue;
            std::vector<FieldRef> inner;
            // Walks the whole chain of that class, so inherited fields can be used too, each with
            // the name of the class that declares it.
            for (int a : m_.chain(c))
                for (const Field& g : m_.classes[a].fields)
                    if (g.array == 0) inner.push_back({&m_.classes[a], &g});
            if (inner.empty()) continue;
            const FieldRef& g = inner[r_.below(static_cast<uint32_t>(inner.size()))];
            char t = g.field->type;
            Seq s{"ldthis", "ldpptr " + f->operand()};
            if (r_.chance(35) && t != 'l' && avail >= 5) {
                // A store expects the value below the object, so the value goes in front of the
                // two instructions that load the object: value, ldthis, ldpptr, stp.
                s.insert(s.begin(), push_value(t));
                s.push_back(std::string("stp") + suffix(t) + " " + g.operand());
                return fit(avail, s);
            }
            s.push_back(std::string("ldp") + suffix(t) + " " + g.operand());
            if (t == 'p' && r_.chance(40)) s.push_back("callvirt " + virtual_name());
            else s.push_back(store_or_drop(t));
            return fit(avail, s);
        }
        return 0;
    }

    int st_value_to_field(int avail) {
        if (!cls_ || avail < 3) return 0;
        const FieldRef* f = r_.chance(35) ? this_field("p", true) : this_field(nullptr, true);
        if (!f) return 0;
        char t = f->field->type;
        // The value is pushed before the object, the order that the stp instructions take
        // throughout this writer.
        Seq s{push_value(t), "ldthis", std::string("stp") + suffix(t) + " " + f->operand()};
        return fit(avail, s);
    }

    std::string virtual_name() {
        // Tries six methods of this class and its ancestors for one that is virtual or an
        // override, then falls back to the names of the whole package. Only the short name is
        // returned, as callvirt names no class.
        for (int tries = 0; tries < 6 && !this_methods_.empty(); ++tries) {
            const MethodDecl& t = m_.methods[r_.pick(this_methods_)];
            if (t.modifier != 0) return t.short_name;
        }
        return virtual_names_.empty() ? "Update" : r_.pick(virtual_names_);
    }

    int call_seq(Seq& s, const MethodDecl& callee, const std::string& object) {
        // Arguments first, the object last and on top, then the call. A result has to be stored or
        // dropped, or it would stay behind on the stack.
        push_args(s, callee);
        s.push_back(object);
        s.push_back("call " + callee.qname);
        if (callee.ret != 'v') s.push_back(store_or_drop(callee.ret));
        return static_cast<int>(s.size());
    }

    int st_call_this(int avail) {
        if (!cls_ || this_methods_.empty()) return 0;
        const MethodDecl& callee = m_.methods[r_.pick(this_methods_)];
        // Keeps a method from calling itself directly. The comparison is by address, so write()
        // must be given the element of m_.methods and not a copy.
        if (&callee == md_) return 0;
        Seq s;
        call_seq(s, callee, "ldthis");
        if (static_cast<int>(s.size()) > avail) return 0;
        return fit(avail, s);
    }

    int st_call_other(int avail) {
        if (classes_with_methods_.empty()) return 0;
        // Prefer an object field of this whose class has methods.
        std::string object;
        const ClassDecl* target = nullptr;
        // In a class method 85 percent of the attempts look for a pointer field whose class has
        // methods, so that the call matches the declared type of the field.
        if (cls_ && r_.chance(85)) {
            const FieldRef* f = this_field("p");
            if (f) {
                int c = m_.find_class(f->field->tname);
                if (c >= 0 && is_script_class(m_.classes[c]) && !m_.classes[c].methods.empty()) {
                    target = &m_.classes[c];
                    object = "ldpptr " + f->operand();
                }
            }
        }
        // Without such a field the class is drawn freely, and the object comes from a pointer
        // local or from the global application object.
        if (!target) target = &m_.classes[r_.pick(classes_with_methods_)];
        std::vector<int> callable;
        for (int mi : target->methods) {
            // Takes the methods that the class declares itself. Constructors and destructors are
            // filtered out, so the list can be empty.
            const MethodDecl& t = m_.methods[mi];
            if (t.kind == MethodKind::Member || t.kind == MethodKind::Getter || t.kind == MethodKind::Setter) callable.push_back(mi);
        }
        if (callable.empty()) return 0;
        const MethodDecl& callee = m_.methods[r_.pick(callable)];
        Seq s;
        push_args(s, callee);
        if (!object.empty()) {
            s.push_back("ldthis");
            s.push_back(object);
        } else if (has_slot('p')) {
            s.push_back("ldvptr " + num(slot('p')));
        } else {
            s.push_back("ldglb");
            // The field is written out by name, so the model has to declare Application as a
            // pointer in Global.
            s.push_back("ldpptr Global.Application");
        }
        s.push_back("call " + callee.qname);
        if (callee.ret != 'v') s.push_back(store_or_drop(callee.ret));
        if (static_cast<int>(s.size()) > avail) return 0;
        return fit(avail, s);
    }

    int st_callmtd(int avail) {
        // A unit-level function, preferably of this unit.
        const MethodDecl* callee = nullptr;
        for (int tries = 0; tries < 8 && !callee; ++tries) {
            // Half of the tries look in the unit of this method and the others anywhere. Unit
            // lists contain class methods too, which the kind test below filters out.
            const Unit& u = r_.chance(50) ? m_.units[md_->unit] : m_.units[r_.below(static_cast<uint32_t>(m_.units.size()))];
            if (u.methods.empty()) continue;
            const MethodDecl& t = m_.methods[r_.pick(u.methods)];
            if (t.kind == MethodKind::Function && &t != md_) callee = &t;
        }
        if (!callee) return 0;
        Seq s;
        push_args(s, *callee);
        s.push_back("callmtd " + callee->qname);
        if (callee->ret != 'v') s.push_back(store_or_drop(callee->ret));
        if (static_cast<int>(s.size()) > avail) return 0;
        return fit(avail, s);
    }

    int st_callstd(int avail) {
        std::string n = std_name();
        StdShape sh = shape(n);
        Seq s;
        if (n == "Format" && r_.chance(70)) {
            // Formats take a variable argument list.
            int k = r_.range(1, 3);
            // The count after stparams must equal the values pushed since the format text. With
            // two of them the sequence is the text, a string, an int, stparams 2, the call and the
            // handling of the result, six instructions.
            s.push_back("ldstr \"%s: %d\"");
            for (int i = 0; i < k; ++i) s.push_back(push_value(i % 2 ? 'i' : 's'));
            s.push_back("stparams " + num(k));
        } else {
            std_args(s, n, sh.args);
        }
        s.push_back("callstd " + n);
        if (sh.result != 'v') s.push_back(store_or_drop(sh.result));
        if (static_cast<int>(s.size()) > avail) {
            // A call that does not fit returns its name to the queue. Without this step the name
            // would count as used and might never occur in the package.
            if (std_next_ > 0 && std_next_ <= std_queue_.size() && std_queue_[std_next_ - 1] == n) --std_next_;
            return 0;
        }
        return fit(avail, s);
    }

    int st_libproc(int avail) {
        const ProcDecl& p = r_.pick(m_.procs);
        Seq s;
        // An argument string of just "n" means that there are none. Within a longer string the
        // letter n is an ordinary argument, for which an int is pushed below.
        if (p.args != "n")
            for (char a : p.args) {
                if (a == 'p' && cls_ && r_.chance(30)) {
                    const FieldRef* f = this_field("p");
                    if (f) {
                        s.push_back("ldthis");
                        s.push_back("ldpptr " + f->operand());
                        continue;
                    }
                }
                push_arg(s, a == 'n' ? 'i' : a);
            }
        s.push_back("libproc " + p.name);
        if (p.ret != 'v') s.push_back(store_or_drop(p.ret));
        // The length depends on the arguments drawn, so it can only be checked here, after the
        // draws are made.
        if (static_cast<int>(s.size()) > avail) return 0;
        return fit(avail, s);
    }

    // Appends text to a string and writes it back to where it came from. A local takes four
    // instructions; a field takes six, since the object is loaded once for reading and once for
    // writing.
    int st_string(int avail) {
        if (avail < 4) return 0;
        Seq s;
        std::string load, store;
        // Outside a class a string local is the only possible source. In a class the choice is
        // even.
        if (has_slot('s') && (!cls_ || r_.chance(50))) {
            int k = slot('s');
            load = "ldvstr " + num(k);
            store = "stvstr " + num(k);
            s.push_back(load);
        } else if (cls_) {
            const FieldRef* f = this_field("s");
            if (!f) return 0;
            if (avail < 6) return 0;
            s = {"ldthis", "ldpstr " + f->operand()};
            store = "stpstr " + f->operand();
        } else {
            return 0;
        }
        s.push_back(r_.chance(15) ? "ldcnst crlf" : text_literal());
        s.push_back("add");
        // The load has used up the object reference, so the store needs a new one on top of the
        // joined text.
        if (store.rfind("stp", 0) == 0) s.push_back("ldthis");
        s.push_back(store);
        return fit(avail, s);
    }

    int st_newobj(int avail) {
        Seq s;
        // Two of ten draws create a pointer type from a number, one a character array from a
        // string, and seven an object of a script class.
        int k = r_.below(10);
        if (k < 2) {
            static const char* np[] = {"PInt", "PDouble", "PByte", "PChar", "PPointer", "PString"};
            s = {"ldint " + num(r_.range(1, 260)), std::string("newobj ") + np[r_.below(std::size(np))]};
        } else if (k < 3) {
            s = {push_value('s'), r_.chance(50) ? "newobj PCharArray" : "newobj PAnsiCharArrayUTF8"};
        } else {
            const ClassDecl& c = m_.classes[r_.pick(script_classes_)];
            // The first method of a script class is its constructor, so its parameters tell which
            // values newobj needs beforehand.
            const MethodDecl& ctor = m_.methods[c.methods.front()];
            push_args(s, ctor);
            s.push_back("newobj " + c.name);
        }
        const FieldRef* f = cls_ && r_.chance(40) ? this_field("p", true) : nullptr;
        if (f) {
            s.push_back("ldthis");
            s.push_back("stpptr " + f->operand());
        } else {
            s.push_back(store_or_drop('p'));
        }
        if (static_cast<int>(s.size()) > avail) return 0;
        return fit(avail, s);
    }

    int st_global(int avail) {
        if (avail < 3) return 0;
        const FieldRef& f = r_.pick(global_fields_);
        char t = f.field->type;
        // Fields of type l are only loaded, never stored. For the others 60 percent are loads.
        if (r_.chance(60) || t == 'l') {
            // ldglb takes the place that ldthis has for object fields; the rest of the sequence is
            // the same.
            Seq s{"ldglb", std::string("ldp") + suffix(t) + " " + f.operand()};
            if (t == 'p' && avail >= 4 && r_.chance(40)) {
                s.push_back("callvirt " + virtual_name());
                return fit(avail, s);
            }
            s.push_back(store_or_drop(t));
            return fit(avail, s);
        }
        return fit(avail, {push_value(t), "ldglb", std::string("stp") + suffix(t) + " " + f.operand()});
    }

    int st_ldmtd(int avail) {
        if (!cls_ || this_methods_.empty() || avail < 3) return 0;
        const MethodDecl& t = m_.methods[r_.pick(this_methods_)];
        Seq s{"ldthis", "ldmtd " + t.qname};
        // The method value goes into a field of type t if one was found and there is room for four
        // instructions. Otherwise three suffice, with the value kept in a local or dropped.
        const FieldRef* f = this_field("t", true);
        if (f && avail >= 4) {
            s.push_back("ldthis");
            s.push_back("stpmtd " + f->operand());
        } else {
            s.push_back(store_or_drop('t'));
        }
        return fit(avail, s);
    }

    int st_callvirt(int avail) {
        if (avail < 2) return 0;
        Seq s;
        if (r_.chance(40)) s.push_back(push_value('i'));
        push_arg(s, 'p');
        s.push_back("callvirt " + virtual_name());
        // The sequence can reach four instructions, an int, ldthis, a field load and the call, so
        // the first test for two is not enough.
        if (static_cast<int>(s.size()) > avail) return 0;
        return fit(avail, s);
    }

    int st_arith(int avail) {
        // Repeats act as weights: of 14 entries three are add and two are sub, and the others
        // occur once.
        static const char* ops[] = {"add", "add", "add", "sub", "sub", "mul", "div", "rem", "or", "and", "shl", "shr", "bor", "band"};
        std::string o = ops[r_.below(std::size(ops))];
        // Doubles use mul or add in place of the operator drawn above, because that list also
        // contains bit and shift operators.
        if (has_slot('d') && r_.chance(15) && avail >= 4) {
            int k = slot('d');
            return fit(avail, {"ldvdbl " + num(k), std::string("lddbl ") + kDoubles[r_.below(std::size(kDoubles))],
                           r_.chance(50) ? "mul" : "add", "stvdbl " + num(k)});
        }
        if (cls_ && avail >= 6 && r_.chance(45)) {
            const FieldRef* f = this_field("i", true);
            // Reads and writes the same field, which takes two loads of this and six instructions
            // in all.
            if (f) return fit(avail, {"ldthis", "ldpint " + f->operand(), int_literal(), o, "ldthis", "stpint " + f->operand()});
        }
        // The operands and the target are drawn separately, so they may be the same slot or three
        // different ones.
        if (has_slot('i') && avail >= 4) {
            return fit(avail, {"ldvint " + num(slot('i')), r_.chance(50) ? int_literal() : "ldvint " + num(slot('i')), o,
                           "stvint " + num(slot('i'))});
        }
        return 0;
    }

    // The one statement here that never needs more than a single instruction, so it fits any space
    // as long as there is an int local.
    int st_incdec(int avail) {
        if (!has_slot('i')) return 0;
        std::string mnem = r_.chance(75) ? "inc " : "dec ";
        return fit(avail, {mnem + num(slot('i'))});
    }

    int st_struct(int avail) {
        if (structs_.empty() || avail < 2) return 0;
        const ClassDecl& st = m_.classes[r_.pick(structs_)];
        // Of ten draws two create a record, one allocates it through sizeof and malloc, and two
        // read an embedded record. The others, and those that found no room or no such field, use
        // a pointer local below.
        int k = r_.below(10);
        if (k < 2) return fit(avail, {"newstruct " + st.name, store_or_drop('p')});
        if (k < 3 && avail >= 3) return fit(avail, {"sizeof " + st.name, "callstd malloc", store_or_drop('p')});
        if (k < 5 && cls_) {
            // An embedded record of this object.
            for (const FieldRef& f : all_this_fields())
                if (f.field->array < 0 && avail >= 4) {
                    // A negative array value marks an embedded record, and tname is its type.
                    // ldpref loads a reference to it, and the next load names a field by the class
                    // of the record.
                    int sc = m_.find_class(f.field->tname);
                    const Field* inner = sc >= 0 ? own_field_of(m_.classes[sc], 0) : nullptr;
                    // A record without plain fields ends the search, and the code goes on with the
                    // variant through a pointer local.
                    if (!inner) break;
                    char t = inner->type;
                    return fit(avail, {"ldthis", "ldpref " + f.operand(),
                                   std::string("ldp") + suffix(t) + " " + m_.classes[sc].name + "." + inner->name, store_or_drop(t)});
                }
        }
        if (!has_slot('p') || avail < 3) return 0;
        const Field* f = own_field_of(st, 0);
        if (!f) return 0;
        char t = f->type;
        if (t != 'l' && r_.chance(40))
            return fit(avail, {push_value(t), "ldvptr " + num(slot('p')), std::string("stp") + suffix(t) + " " + st.name + "." + f->name});
        return fit(avail, {"ldvptr " + num(slot('p')), std::string("ldp") + suffix(t) + " " + st.name + "." + f->name, store_or_drop(t)});
    }

    // Unlike this_fields_ this includes arrays and embedded records, own fields first and then
    // those of the ancestors.
    std::vector<FieldRef> all_this_fields() {
        std::vector<FieldRef> v;
        if (!cls_) return v;
        for (int a : m_.chain(md_->cls))
            for (const Field& f : m_.classes[a].fields) v.push_back({&m_.classes[a], &f});
        return v;
    }

    // The instructions that a class library uses now and then.
    int st_rare(int avail) {
        // The range is wider than the cases: draws from 11 to 15 return 0, and statement() draws
        // again. This keeps these instructions rarer than their weight suggests.
        int k = r_.below(16);
        switch (k) {
            case 0:
                if (avail < 2) return 0;
                return fit(avail, {"ldcls " + m_.classes[r_.pick(script_classes_)].name, store_or_drop('p')});
            case 1:
                if (avail < 2 || md_->slots.empty()) return 0;
                // Any slot can be referenced, parameters included, since their numbers come from
                // the same list.
                return fit(avail, {"ldref " + num(static_cast<int>(r_.below(static_cast<uint32_t>(md_->slots.size())))), store_or_drop('p')});
            case 2: {
                if (!has_slot('p') || avail < 3) return 0;
                static const char* sig[] = {"2.0.i.n", "3.0.i.p", "4.0.i.pi", "5.0.i.ppp", "7.0.i.ip", "8.0.v.pi", "12.0.i.p"};
                return fit(avail, {"ldvptr " + num(slot('p')), std::string("callcvirt ") + sig[r_.below(std::size(sig))], "empty"});
            }
            case 3: {
                if (!has_slot('p') || avail < 3) return 0;
                static const char* np[][2] = {{"PInt", "Read"}, {"PByte", "URead"}, {"PChar", "Read"}, {"PString", "Read"}, {"PDouble", "Read"}};
                auto& e = np[r_.below(std::size(np))];
                // The second letter of the type name tells PString from the others, which decides
                // whether the result is stored as a string or as an int. Four instructions are
                // needed, and fit() turns down anything less.
                return fit(avail, {int_literal(), "ldvptr " + num(slot('p')), std::string("callreal ") + e[0] + "." + e[1], store_or_drop(e[0][1] == 'S' ? 's' : 'i')});
            }
            case 4: {
                if (!has_slot('p') || avail < 2) return 0;
                static const char* np[] = {"PChar.str", "PAnsiChar.str", "PChar.Length", "PByte.uvalue", "PString.Length"};
                std::string m = np[r_.below(std::size(np))];
                // Properties that end in .str give a string and the others an int.
                return fit(avail, {"ldvptr " + num(slot('p')), "ldnpp " + m, store_or_drop(m.find(".str") != std::string::npos ? 's' : 'i')});
            }
            case 5:
                if (!has_slot('p') || avail < 2) return 0;
                return fit(avail, {"ldvptr " + num(slot('p')), r_.chance(50) ? "callreal PInt.Free" : "callreal PChar.Free"});
            case 6: {
                if (string_struct_fields_.empty() || !has_slot('p') || avail < 3) return 0;
                const FieldRef& f = r_.pick(string_struct_fields_);
                // The pointer that newstr leaves goes back into a pointer slot, drawn separately
                // from the one it was loaded from.
                if (r_.chance(50)) return fit(avail, {"ldvptr " + num(slot('p')), "newstr " + f.operand(), "stvptr " + num(slot('p'))});
                return fit(avail, {"ldvptr " + num(slot('p')), "freestr " + f.operand(), "callstd free"});
            }
            case 7: {
                if (avail < 4) return 0;
                int n = r_.range(1, 3);
                if (avail < n + 3) return 0;
                Seq s;
                for (int i = 0; i < n; ++i) s.push_back(push_value(i == 0 ? 's' : 'i'));
                // The operand must equal the number of values pushed before it, as with stparams.
                s.push_back("params " + num(n));
                s.push_back("callstd trace");
                return fit(avail, s);
            }
            case 8:
                if (avail < 2 || !has_slot('i')) return 0;
                return fit(avail, {"ldvint " + num(slot('i')), r_.chance(50) ? "ldparam" : "ldtype", store_or_drop('i')});
            case 9: {
                // Property access on COM objects is confined to the unit DB; elsewhere the draw is
                // given up and another statement is tried.
                if (m_.units[md_->unit].name != "DB" || !has_slot('p') || avail < 3) return 0;
                static const char* props[] = {"CursorLocation.1", "CursorType.1", "LockType.1", "Filter.1", "Sort.1"};
                static const char* gets[] = {"RecordCount.0", "EOF.0", "Fields.0", "Value.0", "State.0"};
                if (r_.chance(50))
                    return fit(avail, {int_literal(), "ldvptr " + num(slot('p')), std::string("comset ") + props[r_.below(std::size(props))]});
                return fit(avail, {"ldvptr " + num(slot('p')), std::string("comget ") + gets[r_.below(std::size(gets))], store_or_drop('i')});
            }
            case 10:
                if (m_.units[md_->unit].name != "DB" || avail < 2) return 0;
                return fit(avail, {"ldstr \"ADODB.Recordset\"", "newobj comobject", store_or_drop('p')});
            default:
                return 0;
        }
    }

    // A condition: pushes a bool (no jumps inside).
    Seq condition() {
        // Returns the sequence without emitting it, so that the caller can measure it and still
        // decline. It is never empty.
        int k = r_.below(10);
        if (cls_ && k < 4) {
            const FieldRef* f = r_.chance(50) ? this_field("p") : this_field("bpi");
            if (f) {
                char t = f->field->type;
                Seq s{"ldthis", std::string("ldp") + suffix(t) + " " + f->operand()};
                // A pointer is compared with 0 and an int with a literal. A bool field needs no
                // comparison, so its sequence ends after the load.
                if (t == 'p') {
                    s.push_back("ldint 0");
                    s.push_back(r_.chance(70) ? "bne" : "beq");
                } else if (t == 'i') {
                    s.push_back(int_literal());
                    static const char* cmp[] = {"beq", "bne", "bgt", "blt", "bge", "ble"};
                    s.push_back(cmp[r_.below(std::size(cmp))]);
                }
                return s;
            }
        }
        if (k < 5 && has_slot('i')) {
            static const char* cmp[] = {"beq", "bne", "bgt", "blt", "bge", "ble"};
            return {"ldvint " + num(slot('i')), int_literal(), cmp[r_.below(std::size(cmp))]};
        }
        if (k < 6 && has_slot('s')) return {"ldvstr " + num(slot('s')), "ldstr \"\"", r_.chance(50) ? "bne" : "beq"};
        if (k < 7 && has_slot('b')) return {"ldvbln " + num(slot('b'))};
        if (k < 8 && has_slot('p')) return {"ldvptr " + num(slot('p')), "ldint 0", "bne"};
        if (k < 9) {
            // Asks for a function that returns a bool, so that its result can be tested directly.
            std::string n = std_name('b');
            Seq s;
            std_args(s, n, shape(n).args);
            s.push_back("callstd " + n);
            return s;
        }
        return {object_push(), "callvirt " + virtual_name()};
    }

    int st_if(int avail, int depth) {
        Seq cond = condition();
        bool with_else = r_.chance(15);
        // Counts the condition, the cmp and, with an else part, the jmp over it. A condition of 3
        // with else costs 5, so 20 available instructions leave 15 for both bodies.
        int overhead = static_cast<int>(cond.size()) + 1 + (with_else ? 1 : 0);
        int min_body = with_else ? 2 : 1;
        // Nothing has been emitted up to here, so returning 0 is still possible. The depth limit
        // bounds the recursion through block().
        if (avail < overhead + min_body || depth > 5) return 0;
        int room = avail - overhead;
        // Takes a part of the room only: with 15 left the upper bound is 6 + 3 = 9. The statements
        // after the if use the rest.
        int body = std::min(room, r_.range(1, 6 + room / 4));
        int else_body = 0;
        if (with_else) {
            // Leaves at least one instruction for the else part, which must not be empty.
            body = std::min(body, room - 1);
            else_body = std::min(room - body, r_.range(1, 8));
        }
        int before = static_cast<int>(out_.size());
        commit(cond);
        int l_else = label();
        // cmp jumps when the condition is false, to the else part or past the body.
        jump("cmp", l_else);
        block(body, depth + 1, true);
        if (with_else) {
            int l_end = label();
            // Ends the first body by skipping the else part. The else label is bound right after
            // it, so that it points behind this jump.
            jump("jmp", l_end);
            bind(l_else);
            block(else_body, depth + 1, false);
            bind(l_end);
        } else {
            bind(l_else);
        }
        return static_cast<int>(out_.size()) - before;
    }

    // "if a or b": the first test jumps into the body when true.
    int st_if_or(int avail, int depth) {
        // Both conditions stand in separate declarators, which are initialised from left to right,
        // so the order of the draws is fixed.
        Seq c1 = condition(), c2 = condition();
        int overhead = static_cast<int>(c1.size() + c2.size()) + 2;
        if (avail < overhead + 1 || depth > 5) return 0;
        int body = std::min(avail - overhead, r_.range(1, 10));
        int before = static_cast<int>(out_.size());
        int l_body = label(), l_end = label();
        commit(c1);
        // cmpjmp jumps when the condition is true and so enters the body without the second test.
        // The second test uses the plain cmp, which skips the body when false.
        jump("cmpjmp", l_body);
        commit(c2);
        jump("cmp", l_end);
        bind(l_body);
        block(body, depth + 1, true);
        bind(l_end);
        return static_cast<int>(out_.size()) - before;
    }

    int st_loop(int avail, int depth) {
        if (!has_slot('i') || depth > 4) return 0;
        int i = slot('i');
        std::string limit;
        if (cls_ && r_.chance(50)) {
            const FieldRef* f = this_field("i");
            if (f) limit = f->operand();
        }
        // Two instructions set the counter; then come its load, the limit with one or two, blt,
        // cmp, inc and jmp. That makes 8 with a literal limit and 9 with a field.
        int overhead = 2 + 1 + (limit.empty() ? 1 : 2) + 1 + 1 + 1 + 1;
        if (avail < overhead + 1) return 0;
        int body = std::min(avail - overhead, r_.range(2, 12 + (avail - overhead) / 5));
        int before = static_cast<int>(out_.size());
        op("ldint 0");
        op("stvint " + num(i));
        int l_top = label(), l_end = label();
        // Bound after the counter has been set, so the jump back repeats the test without starting
        // again at zero.
        bind(l_top);
        op("ldvint " + num(i));
        if (limit.empty()) {
            op(int_literal());
        } else {
            op("ldthis");
            op("ldpint " + limit);
        }
        op("blt");
        jump("cmp", l_end);
        block(body, depth + 1, true);
        op("inc " + num(i));
        jump("jmp", l_top);
        bind(l_end);
        return static_cast<int>(out_.size()) - before;
    }

    int st_try(int avail, int depth) {
        // The handler stores the exception in a pointer slot, so one must exist. The nesting is
        // kept below kMaxTryDepth.
        if (!has_slot('p') || try_depth_ >= kMaxTryDepth - 1 || depth > 4) return 0;
        bool empty_handler = r_.chance(20);
        int handler = empty_handler ? 0 : std::min(std::max(0, avail - 6), r_.range(0, 4));
        // try and catch always count, exc and delexc only with a handler that is not empty.
        int overhead = 2 + (empty_handler ? 0 : 2) + handler;
        if (avail < overhead + 1) return 0;
        int body = std::min(avail - overhead, r_.range(2, 10 + (avail - overhead) / 3));
        int before = static_cast<int>(out_.size());
        int l_handler = label(), l_end = label();
        // Points to the handler, or directly behind the block if there is no handler code.
        jump("try", empty_handler ? l_end : l_handler);
        ++try_depth_;
        block(body, depth + 1, true);
        // Lowered before the handler is written, because a try inside the handler is no longer
        // within this one.
        --try_depth_;
        // Closes the guarded part and carries the end label, so that the normal path passes over
        // the handler.
        jump("catch", l_end);
        if (!empty_handler) {
            bind(l_handler);
            int e = slot('p');
            op("exc " + num(e));
            int left = handler;
            // Showing the message takes three instructions. With a handler size of 4 these are
            // emitted and block() fills the one that remains.
            if (left >= 3) {
                static const char* show[] = {"ShowMessage", "trace"};
                std::string n = show[r_.below(2)];
                op("ldvptr " + num(e));
                op(r_.chance(70) ? "ldpstr Exception.FMessage" : "ldpstr Exception.FStackTrace");
                op("callstd " + n);
                left -= 3;
            }
            block(left, depth + 1, false);
            // Pairs with the exc at the start of the handler and is counted in the overhead, so
            // the two must be emitted together.
            op("delexc");
        }
        bind(l_end);
        return static_cast<int>(out_.size()) - before;
    }

    int st_throw(int avail) {
        if (exceptions_.empty() || avail < 2) return 0;
        // The text is the single string argument that add_ctor gives every exception class.
        return fit(avail, {text_literal(), "throw " + m_.classes[r_.pick(exceptions_)].name});
    }

    int st_return_early(int avail) {
        // Without a result there is no value to return, so one draw in ten emits abort and the
        // others report that nothing was done.
        if (md_->ret == 'v') return r_.chance(10) ? commit({"abort"}) : 0;
        if (md_->kind == MethodKind::Getter || avail < 2) return 0;
        return fit(avail, {push_value(md_->ret), "return"});
    }

    // Exactly `budget` instructions of statements.
    void block(int budget, int depth = 0, bool inner = false) {
        // Ends because statement() returns at least 1 and at most the space it was offered, so the
        // budget reaches exactly zero.
        while (budget > 0) {
            int used = statement(budget, depth, inner);
            budget -= used;
        }
    }

    int statement(int avail, int depth, bool inner) {
        bool member = cls_ != nullptr;
        // Refers to positions in the unit list of the model. Reordering the units moves the higher
        // share of native calls to others.
        bool natives = md_->unit >= 6 && md_->unit <= 14;
        // Weights per statement kind (class methods lean on this and fields).
        std::vector<int> w = {
            member ? 13 : 0,       // field to local
            member ? 12 : 0,       // field of a field
            member ? 12 : 0,       // value to field
            member ? 10 : 0,       // call on this
            member ? 12 : 7,       // call on another object
            3,                     // unit-level function
            10,                    // std function
            natives ? 10 : 2,      // native procedure
            15,                    // if
            2,                     // if ... or ...
            2,                     // loop
            1,                     // try
            3,                     // string building
            3,                     // new object
            5,                     // globals
            member ? 1 : 0,        // method value
            4,                     // virtual call
            3,                     // arithmetic
            1,                     // inc/dec
            2,                     // records
            2,                     // the rest
            inner ? 1 : 0,         // throw
            inner ? 2 : 0,         // early return
        };
        for (int tries = 0; tries < 10; ++tries) {
            int used = 0;
            // The drawn position selects the case, so the weights above and the cases 0 to 22 must
            // stay in the same order when a statement is added.
            switch (r_.weighted(w)) {
                case 0: used = st_field_to_local(avail); break;
                case 1: used = st_field_chain(avail); break;
                case 2: used = st_value_to_field(avail); break;
                case 3: used = st_call_this(avail); break;
                case 4: used = st_call_other(avail); break;
                case 5: used = st_callmtd(avail); break;
                case 6: used = st_callstd(avail); break;
                case 7: used = st_libproc(avail); break;
                case 8: used = st_if(avail, depth); break;
                case 9: used = st_if_or(avail, depth); break;
                case 10: used = st_loop(avail, depth); break;
                case 11: used = st_try(avail, depth); break;
                case 12: used = st_string(avail); break;
                case 13: used = st_newobj(avail); break;
                case 14: used = st_global(avail); break;
                case 15: used = st_ldmtd(avail); break;
                case 16: used = st_callvirt(avail); break;
                case 17: used = st_arith(avail); break;
                case 18: used = st_incdec(avail); break;
                case 19: used = st_struct(avail); break;
                case 20: used = st_rare(avail); break;
                case 21: used = st_throw(avail); break;
                case 22: used = st_return_early(avail); break;
            }
            // A template that returned 0 has emitted nothing, so another can be tried in the same
            // place.
            if (used > 0) return used;
        }
        // After ten failures, which is typical when only one or two instructions are left, the gap
        // is closed with something that fits without fail.
        return filler(avail);
    }

    // One or two instructions that fit anywhere.
    int filler(int avail) {
        if (avail >= 2 && cls_ && r_.chance(50)) return commit({"ldthis", "callvirt " + virtual_name()});
        if (avail >= 2 && !cls_ && has_slot('p') && r_.chance(50)) return commit({"ldvptr " + num(slot('p')), "callvirt " + virtual_name()});
        if (avail == 1 && has_slot('i') && r_.chance(60)) {
            std::string mnem = r_.chance(80) ? "inc " : "dec ";
            return commit({mnem + num(slot('i'))});
        }
        if (avail >= 2 && has_slot('i')) return commit({int_literal(), "stvint " + num(slot('i'))});
        if (avail >= 2) return commit({cls_ ? "ldthis" : "ldint 0", "empty"});
        // Reached with a single instruction left. A jump to the next instruction needs no slot, no
        // class and no stack, so it works in every method.
        int l = label();
        jump("jmp", l);
        bind(l);
        return 1;
    }

    // -- special bodies --
    void constructor(int budget) {
        const ClassDecl& c = *cls_;
        if (c.exception && c.name == "Exception") {
            // Stores the message from slot 0, the parameter of exception constructors, and then
            // the class name of the object. The seven instructions are emitted together or not at
            // all.
            Seq s{"ldvstr 0", "ldthis", "stpstr Exception.FMessage", "ldthis", "callstd object_class_name", "ldthis",
                  "stpstr Exception.FExceptionClass"};
            if (static_cast<int>(s.size()) <= budget) budget -= commit(s);
            block(budget);
            return;
        }
        if (c.base >= 0 && budget >= 2) {
            const ClassDecl& b = m_.classes[c.base];
            // The base has to have a method list with its constructor in front, as the planner
            // sets it up for script classes.
            const MethodDecl& bctor = m_.methods[b.methods.front()];
            Seq s;
            // Passes its own parameter on when the letter at that position agrees, otherwise a new
            // value. With own parameters "pi" and a base that takes "ps", slot 0 is forwarded and
            // the string is pushed fresh.
            for (int i = 0; i < bctor.params; ++i) s.push_back(i < md_->params && md_->slots[i] == bctor.slots[i] ? "ldv" + std::string(suffix(bctor.slots[i])) + " " + num(i) : push_value(bctor.slots[i]));
            if (r_.chance(40)) {
                s.push_back("create " + b.name);
            } else {
                s.push_back("ldthis");
                s.push_back("call " + bctor.qname);
            }
            // If the call does not fit it is left out as a whole and the budget stays untouched.
            if (static_cast<int>(s.size()) <= budget) budget -= commit(s);
        }
        // Field defaults.
        for (const Field& f : c.fields) {
            // Each default costs three instructions. Once fewer remain, the other fields are
            // passed over and block() uses up the rest.
            if (budget < 3 || f.array != 0 || f.type == 'l' || f.type == 't') continue;
            if (f.type == 'p' && m_.find_class(f.tname) >= 0 && is_script_class(m_.classes[m_.find_class(f.tname)])) {
                const ClassDecl& fc = m_.classes[m_.find_class(f.tname)];
                const MethodDecl& fctor = m_.methods[fc.methods.front()];
                // Limited to constructors without parameters, so that creating the object and
                // storing it takes the same three instructions as a constant.
                if (fctor.params == 0 && budget >= 3 && r_.chance(40)) {
                    budget -= commit({"newobj " + fc.name, "ldthis", "stpptr " + c.name + "." + f.name});
                    continue;
                }
            }
            budget -= commit({const_value(f.type), "ldthis", std::string("stp") + suffix(f.type) + " " + c.name + "." + f.name});
        }
        block(budget);
    }

    void destructor(int budget) {
        const ClassDecl& c = *cls_;
        for (const Field& f : c.fields) {
            // Only pointer fields that the class declares itself are released here; those of the
            // ancestors are left to the inherited destructor.
            if (budget < 3 || f.type != 'p' || f.array != 0) continue;
            int fc = m_.find_class(f.tname);
            // Objects of script classes go through object_free. For other pointers either
            // list_free or free is drawn.
            std::string fn = fc >= 0 && is_script_class(m_.classes[fc]) ? "object_free" : r_.chance(50) ? "list_free" : "free";
            budget -= commit({"ldthis", "ldpptr " + c.name + "." + f.name, "callstd " + fn});
        }
        int base_dtor = -1;
        for (int a : m_.chain(c.base))
            if (m_.classes[a].has_destructor) {
                base_dtor = a;
                // Stops at the nearest ancestor that has a destructor, since that one calls the
                // next.
                break;
            }
        if (base_dtor >= 0 && budget >= 2) {
            // Two instructions are held back so that the inherited destructor is called last,
            // after the fields of this class have been released.
            block(budget - 2);
            commit({"ldthis", "call " + m_.classes[base_dtor].name + "::~" + m_.classes[base_dtor].name});
            return;
        }
        block(budget);
    }

    const Field* accessor_field(const Property& p) {
        // Pairs a property with a field by name, so Caption looks for FCaption among the fields of
        // the class itself. Null means that there is no such field.
        std::string fname = "F" + p.name;
        for (const Field& f : cls_->fields)
            if (f.name == fname) return &f;
        return nullptr;
    }

    void getter(int budget) {
        const Property& p = *md_->prop;
        const Field* f = accessor_field(p);
        // The filling comes first because the load and the return must be the last thing before
        // ret. A size of 4 leaves nothing to fill.
        block(budget - 3);
        op("ldthis");
        // Without a matching field the first field of the class is used, so a class with accessors
        // needs at least one field. The type comes from the property.
        op(std::string("ldp") + suffix(p.type) + " " + cls_->name + "." + (f ? f->name : cls_->fields.front().name));
        op("return");
    }

    void setter(int budget) {
        const Property& p = *md_->prop;
        const Field* f = accessor_field(p);
        // The new value is the only parameter and is therefore in slot 0. The store stands first
        // and the filling follows.
        op(std::string("ldv") + suffix(p.type) + " 0");
        op("ldthis");
        op(std::string("stp") + suffix(p.type) + " " + cls_->name + "." + (f ? f->name : cls_->fields.front().name));
        block(budget - 3);
    }

    // Unit initialisers and finalisers run while the package loads and
    // unloads, so they only store constants into globals and locals and
    // test them: nothing that calls out or allocates.
    void safe_block(int budget, int depth = 0) {
        // A pass may draw a combination that does not apply and emit nothing; the loop then draws
        // again. With one instruction left only the last branch can apply, so the budget always
        // runs out exactly.
        while (budget > 0) {
            int k = r_.below(10);
            const FieldRef& f = r_.pick(global_fields_);
            char t = f.field->type;
            // Fields of type l and t are not written. If the type or the space does not fit, the
            // same draw can still take the next branch.
            if (k < 6 && budget >= 3 && t != 'l' && t != 't') {
                std::string v;
                if (t == 's') v = text_literal();
                else if (t == 'd' || t == 'f') v = std::string("lddbl ") + kDoubles[r_.below(std::size(kDoubles))];
                else if (t == 'p') v = r_.chance(50) ? "ldint 0" : "ldcls " + m_.classes[r_.pick(script_classes_)].name;
                else v = "ldint " + num(r_.range(0, 9));
                budget -= commit({v, "ldglb", std::string("stp") + suffix(t) + " " + f.operand()});
            } else if (k < 8 && budget >= 2 && has_slot('i')) {
                // Either adds a constant to the local with four instructions or sets it with two.
                int i = slot('i');
                if (budget >= 4 && r_.chance(50))
                    budget -= commit({"ldvint " + num(i), "ldint " + num(r_.range(1, 9)), "add", "stvint " + num(i)});
                else
                    budget -= commit({"ldint " + num(r_.range(0, 99)), "stvint " + num(i)});
            } else if (k < 9 && budget >= 6 && depth < 2) {
                const FieldRef* g = nullptr;
                for (int tries = 0; tries < 20 && !g; ++tries) {
                    const FieldRef& c = r_.pick(global_fields_);
                    // The test compares with 0, so it looks for an int among the globals. If 20
                    // draws find none, the loop starts over without using any budget.
                    if (c.field->type == 'i') g = &c;
                }
                if (!g) continue;
                Seq s{"ldglb", "ldpint " + g->operand(), "ldint 0", "beq"};
                commit(s);
                int l = label();
                jump("cmp", l);
                // The test takes five instructions including cmp. The branch requires six, which
                // leaves at least one for the body.
                int body = std::min(budget - 5, r_.range(1, 8));
                // The depth limit of two keeps these tests from nesting further, and the body
                // obeys the same restrictions.
                safe_block(body, depth + 1);
                bind(l);
                budget -= 5 + body;
            } else if (budget == 1 || k == 9) {
                // A jump to the next instruction, which has no effect and closes a gap of one.
                int l = label();
                jump("jmp", l);
                bind(l);
                budget -= 1;
            }
        }
    }
};

}  // namespace

// Fills the method table and the lists in classes and units. It has to run once, before
// write_sources, which works from these lists and the sizes set here.
void plan_methods(Model& m, Rng& rng) {
    Planner p(m, rng);
    p.run();
}

// Appends to out and leaves what is there in place. Given the same model and the same state of rng
// it produces the same text.
CodeStats write_sources(const Model& m, Rng& rng, std::string& out) {
    CodeStats stats;
    // One writer serves all units, so the queue of std names and the count of distinct names cover
    // the whole package.
    BodyWriter w(m, rng, stats);
    for (const Unit& u : m.units) {
        // A unit without methods gets no section at all, not an empty one.
        if (u.methods.empty()) continue;
        out += "[SOURCE]\r\n";
        // The order of this list fixes both the order in the output and the order of the random
        // draws, so moving a method changes the bodies of those after it.
        for (int mi : u.methods) w.write(m.methods[mi], out);
        out += "[/SOURCE]\r\n";
    }
    return stats;
}

}  // namespace genpkg
