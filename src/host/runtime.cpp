#include "host/runtime.h"

#include <cstdlib>
#include <cstring>
#include <thread>
#include <string>

#include "bridge/thread_table.h"
#include "bridge/window_host.h"
#include "core/name_hash.h"
#include "host/environment.h"
#include "host/error_report.h"
#include "interp/execute.h"
#include "interp/objects.h"
#include "lib/date_parse.h"
#include "loader/container.h"
#include "loader/linker.h"
#include "loader/loader.h"
#include "loader/package_reader.h"
#include "platform/platform.h"

namespace qob {

Runtime* Runtime::current = nullptr;

namespace {
RtString* make_string(const char16_t* text = nullptr) {
    RtString* s = RtString::create();
    if (text) s->assign(text, u16len(text));
    return s;
}
void assign(RtString* s, const std::u16string& v) { s->assign(v.data(), v.size()); }
}  // namespace

Runtime::Runtime() {
    current = this;
    main_stack = EvalStack::create();
    root_frame = static_cast<CallFrame*>(std::calloc(1, sizeof(CallFrame)));
    root_frame->stack = main_stack;
    root_frame->try_depth = -1;
    threads = new ThreadTable();
    threads->add(platform::current_thread_id(), main_stack);
    window_host = create_window_host();
    CSystem& s = system;
    s.ProjectName = make_string();
    s.ProjectTitle = make_string();
    s.ProjectCompany = make_string();
    s.ProjectVersion = make_string();
    s.ExeName = make_string();
    s.FileName = make_string();
    s.CmdLine = make_string();
    s.Version = make_string(u"6.2.0.0");
    s.Date = encode_date(2024, 3, 28);
    s.Formats = &g_environment.formats;
    s.Environment = &g_environment.env;
}

Runtime::~Runtime() {
    if (loaded) run_unit_finalizers();
    release_global();
    units.clear();
    for (ClassDef* c : classes) {
        CPointerList::destroy(c->fields);
        CPointerList::destroy(c->properties);
        CPointerList::destroy(c->methods);
        CPointerList::destroy(c->ofields);
    }
    classes.clear();
    class_index_.clear();
    for (EnumDef* e : enums) CPointerList::destroy(e->members);
    enums.clear();
    types.clear();
    natives.release_all();
    destroy_window_host(window_host);
    std::free(root_frame);
    EvalStack::destroy(main_stack);
    delete threads;
    for (RtString* str : {system.ProjectName, system.ProjectTitle, system.ProjectCompany, system.ProjectVersion,
                          system.ExeName, system.FileName, system.CmdLine, system.Version})
        RtString::destroy(str);
    if (current == this) current = nullptr;
}

void Runtime::release_global() {
    if (!global) return;
    free_string_fields(global_class, global);
    std::free(global);
    global = nullptr;
}

int Runtime::unit_id(const char* name) {
    for (UnitDef* u : units)
        if (std::strcmp(u->name, name) == 0) return u->id;
    auto* u = arena.make<UnitDef>();
    u->id = static_cast<int32_t>(units.size());
    u->name = arena.strdup(name);
    units.push_back(u);
    return u->id;
}

ClassDef* Runtime::find_class(uint32_t hash) const {
    auto it = class_index_.find(hash);
    return it == class_index_.end() ? nullptr : it->second;
}
ClassDef* Runtime::find_class(const char* name) const { return find_class(name_hash(name)); }

TypeDef* Runtime::find_type(const char* name) const {
    for (TypeDef* t : types)
        if (std::strcmp(t->name, name) == 0) return t;
    return nullptr;
}

EnumDef* Runtime::find_enum(const char* name) const {
    for (EnumDef* e : enums)
        if (std::strcmp(e->name, name) == 0) return e;
    return nullptr;
}

Instruction* Runtime::find_method_by_hash(uint32_t hash) const {
    MethodDef* m = assembly.find_method(hash);
    return m ? m->line : nullptr;
}
Instruction* Runtime::find_method_by_name(const char* name) const { return find_method_by_hash(name_hash(name)); }

void Runtime::run_unit_initializers() {
    std::string name;
    for (UnitDef* u : units) {
        name.assign(u->name).append("_Initialize");
        if (Instruction* m = find_method_by_name(name.c_str())) guarded_run_root(m, nullptr, main_stack);
    }
}

void Runtime::run_unit_finalizers() {
    std::string name;
    for (size_t i = units.size(); i-- > 0;) {
        name.assign(units[i]->name).append("_Finalize");
        if (Instruction* m = find_method_by_name(name.c_str())) guarded_run_root(m, nullptr, main_stack);
    }
}

// Packages at least this large are inflated on a second thread while they
// are parsed; smaller ones are inflated first (a thread costs more than it saves).
constexpr size_t kStreamingThreshold = 64 * 1024;

bool Runtime::load(const std::u16string& path) {
    assign(system.ExeName, platform::module_path());
    if (!path.empty()) {
        system.ExeMode = 0;
        assign(system.FileName, path);
    } else {
        system.ExeMode = 1;
        system.FileName->assign(*system.ExeName);
    }
    double start = platform::monotonic_ms();
    std::vector<uint8_t> bytes;
    std::string shown;
    if (!obtain_package_bytes(path, bytes, shown)) return false;
    bool ok;
    if (bytes.size() >= kStreamingThreshold) {
        InflateStream stream(std::move(bytes));
        if (!stream.started()) {
            report_inflate_failure(InflateResult::too_large, shown);
            return false;
        }
        hold_loading_reports();
        // Once the declarations are read, the procedures are bound on another
        // thread, as soon as the whole text has inflated soundly, while this
        // one assembles the code (nothing of the assembly touches them).
        std::thread binder;
        on_declarations_read = [&](Runtime& rt) {
            if (binder.joinable()) return;   // a second declarations section binds at the end
            // The thread binds what has been declared so far; what a later
            // section declares is bound after it, in finish_load.
            binder = std::thread([&rt, &stream, procs = std::move(rt.pending_procs)] {
                if (stream.wait_until_done() == InflateResult::ok) rt.bind_procs(procs);
            });
            rt.pending_procs.clear();
        };
        PackageReader reader(stream.text(), &stream);
        bool parsed = parse_package(*this, reader);
        if (binder.joinable()) binder.join();
        on_declarations_read = nullptr;
        size_t size = 0;
        InflateResult r = stream.finish(size);
        if (r != InflateResult::ok) {
            release_loading_reports(false);
            report_inflate_failure(r, shown);
            return false;
        }
        release_loading_reports(true);
        if (!stream.ends_well()) {
            report_loading_error(kLoadingError, "Package text does not end with a line end and NUL");
            return false;
        }
        ok = parsed && finish_load();
    } else {
        std::vector<char> text;
        InflateResult r = inflate_package(bytes, text);
        if (r != InflateResult::ok) {
            report_inflate_failure(r, shown);
            return false;
        }
        std::vector<uint8_t>().swap(bytes);
        ok = load_text(std::move(text));
    }
    // Taken from one monotonic clock, so it is right across second boundaries.
    system.LoadingTime = static_cast<int32_t>(platform::monotonic_ms() - start);
    return ok;
}

bool Runtime::load_text(std::vector<char>&& text) {
    if (!parse_package(*this, text)) return false;
    std::vector<char>().swap(text);   // the instructions hold their own copies
    return finish_load();
}

void Runtime::bind_procs(const std::vector<PendingProc>& procs) {
    for (const PendingProc& p : procs) natives.bind(p.library, p.name, p.return_type, p.args, p.convention, p.late);
}

bool Runtime::finish_load() {
    bind_procs(pending_procs);   // those not bound while the code was assembled
    pending_procs.clear();
    if (!bind_constructors(*this)) return false;
    link_operands(*this);
    exception_class = find_class("Exception");
    if (!create_global(*this)) return false;
    if (global_class) {
        // Global.System := the CSystem block, as a script storing a pointer
        // would (by name; Global is a struct, so only its own fields count).
        MemberDef* f = own_field(global_class, "System");
        if (f && f->type == tc_pointer) *reinterpret_cast<CSystem**>(static_cast<char*>(global) + f->address) = &system;
    }
    if (run_initializers) run_unit_initializers();
    loaded = true;
    return true;
}

}  // namespace qob
