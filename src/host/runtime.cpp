#include "host/runtime.h"

#include <cstdlib>
#include <cstring>
#include <thread>
#include <string>

#include "bridge/code_buffer.h"
#include "bridge/thread_table.h"
#include "bridge/window_host.h"
#include "core/calendar.h"
#include "core/name_hash.h"
#include "host/environment.h"
#include "interp/execute.h"
#include "interp/objects.h"
#include "lib/std_registry.h"
#include "loader/container.h"
#include "loader/linker.h"
#include "loader/loader.h"
#include "loader/opcodes.h"
#include "loader/package_reader.h"
#include "platform/error_report.h"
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

// The loader's reports: standard error always, the box by the reporting
// switch (or always, for the one report that says so); notes are for the
// package tools and not shown here.
class ProcessReports : public LoadReports {
  public:
    void report(const LoadReport& r) override {
        if (r.level == ReportLevel::note) return;
        if (r.box_always) {
            std::u16string wide(r.text, r.text + std::strlen(r.text));
            show_error_box(wide.c_str());
        }
        report_loading_error(r.code, "%s", r.text);
    }
};
ProcessReports g_process_reports;

StdLookup find_std_function(uint32_t hash) {
    const StdEntry* e = StdRegistry::instance().find(hash);
    return e ? StdLookup{true, reinterpret_cast<void*>(e->handler), reinterpret_cast<void*>(e->source), e->source_args}
             : StdLookup{};
}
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
    reports = &g_process_reports;
    set_reporting_switch(&system.ErrorReporting);
    find_std = &find_std_function;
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
    manifest = {&s.ProjectName, &s.ProjectTitle, &s.ProjectCompany, &s.ProjectVersion, &s.ProjectDate,
                platform::local_offset_minutes};
}

Runtime::~Runtime() {
    if (loaded) run_unit_finalizers();
    release_global();
    release_records();
    natives.release_all();
    destroy_code_buffer(assembly.code);   // after the libraries that may have held its thunks
    assembly.code = nullptr;
    destroy_window_host(window_host);
    std::free(root_frame);
    EvalStack::destroy(main_stack);
    delete threads;
    for (RtString* str : {system.ProjectName, system.ProjectTitle, system.ProjectCompany, system.ProjectVersion,
                          system.ExeName, system.FileName, system.CmdLine, system.Version})
        RtString::destroy(str);
    if (current == this) {
        current = nullptr;
        set_reporting_switch(nullptr);
    }
}

void Runtime::release_global() {
    if (!global) return;
    free_string_fields(global_class, global);
    std::free(global);
    global = nullptr;
}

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

bool Runtime::load(const std::u16string& path) {
    assign(system.ExeName, platform::module_path());
    if (!path.empty()) {
        system.ExeMode = 0;
        assign(system.FileName, path);
    } else {
        system.ExeMode = 1;
        system.FileName->assign(*system.ExeName);
    }
    load_times = LoadTimes{};
    double start = load_start_ = platform::monotonic_ms();
    std::vector<uint8_t> bytes;
    std::u16string shown;
    if (!obtain_package_bytes(path, bytes, shown)) return false;
    load_times.read = mark();
    bool ok = load_bytes(std::move(bytes), shown);
    // Taken from one monotonic clock, so it is right across second boundaries.
    double end = platform::monotonic_ms();
    load_times.total = end - start;
    system.LoadingTime = static_cast<int32_t>(end - start);
    return ok;
}

bool Runtime::load_bytes(std::vector<uint8_t>&& bytes, const std::u16string& shown) {
    bool ok;
    if (bytes.size() >= streaming_threshold) {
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
        on_declarations_read = [&] {
            if (binder.joinable()) return;   // a second declarations section binds at the end
            // The thread binds what has been declared so far; what a later
            // section declares is bound after it, in finish_load.
            binder = std::thread([this, &stream, procs = std::move(pending_procs)] {
                if (stream.wait_until_done() == InflateResult::ok) bind_procs(procs);
            });
            pending_procs.clear();
        };
        PackageReader reader(stream.text(), &stream);
        bool parsed = parse_package(*this, reader);
        if (binder.joinable()) binder.join();
        on_declarations_read = nullptr;
        size_t size = 0;
        InflateResult r = stream.finish(size);
        load_times.inflated = mark();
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
        load_times.inflated = mark();
        ok = load_text(std::move(text));
    }
    return ok;
}

double Runtime::mark() const { return platform::monotonic_ms() - load_start_; }

bool Runtime::load_text(std::vector<char>&& text) {
    if (!parse_package(*this, text)) return false;
    std::vector<char>().swap(text);   // the instructions hold their own copies
    return finish_load();
}

void Runtime::bind_procs(const std::vector<PendingProc>& procs) {
    for (const PendingProc& p : procs) natives.bind(p.library, p.name, p.return_type, p.args, p.convention, p.late);
}

void Runtime::link_procedures() {
    for (Instruction* in : assembly.linked_operands) {
        if (in->opcode != op_libproc) continue;
        in->ptr = natives.find_proc(in->op.u);
        if (in->ptr) in->name = nullptr;   // the name was only needed to link
    }
}

bool Runtime::create_global() {
    ClassDef* g = find_class(name_hash("Global"));
    if (!g) return true;
    global_class = g;
    global = std::calloc(1, g->size > 0 ? static_cast<size_t>(g->size) : 1);
    if (!global) return false;
    init_string_fields(g, global);   // for the struct and each of its bases
    return true;
}

bool Runtime::finish_load() {
    load_times.parsed = mark();
    bind_procs(pending_procs);   // those not bound while the code was assembled
    pending_procs.clear();
    load_times.bound = mark();
    load_times.libraries = natives.library_ms;
    if (!bind_constructors(*this)) return false;
    link_class_operands(*this);
    if (load_failed) return false;   // a refused operand (a thrown class that is no Exception)
    link_procedures();
    exception_class = find_class("Exception");
    native_exception_constructor = exception_class ? natively_run_constructor(exception_class->constructor) : nullptr;
    if (!create_global()) return false;
    if (global_class) {
        // Global.System := the CSystem block, as a script storing a pointer
        // would (by name; Global is a struct, so only its own fields count).
        MemberDef* f = own_field(global_class, "System");
        if (f && f->type == tc_pointer) *reinterpret_cast<CSystem**>(static_cast<char*>(global) + f->address) = &system;
    }
    load_times.linked = mark();
    if (run_initializers) run_unit_initializers();
    loaded = true;
    return true;
}

}  // namespace qob
