// Std functions of the host and the loader: the environment refresh, package
// resources, and unloading a library by name.
#include <cstdint>
#include <string>

#include "interp/objects.h"
#include "host/environment.h"
#include "host/runtime.h"
#include "interp/stack_ops.h"
#include "lib/std_group.h"
#include "platform/platform.h"

namespace qob {

namespace {

// system_initialize: re-reads the locale into the environment records.
void std_system_initialize(CallFrame*) { environment_initialize(); }

// LoadRes(name) -> the resource record, or null.
void std_load_res(CallFrame* f) {
    std::string name = acp_text(pop_string(f->stack));
    push_pointer(f->stack, Runtime::current->assembly.find_resource(name.c_str()));
}

// CreateRes(name, stream) -> the resource record holding a copy of the
// stream's bytes (its first two fields: data pointer, byte count).
void std_create_res(CallFrame* f) {
    auto* stream = static_cast<const uint32_t*>(pop_pointer(f->stack));
    std::string name = acp_text(pop_string(f->stack));
    const uint8_t* bytes = nullptr;
    int32_t size = 0;
    // Null stays the empty resource; any other address in the null page is
    // the null-pointer error, as is a stream whose data lies there.
    if (stream && reinterpret_cast<uintptr_t>(stream) < kNullPageLimit) null_pointer_access();
    if (stream) {
        bytes = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(stream[0]));
        size = static_cast<int32_t>(stream[1]);
        if (size < 0 || !bytes) size = 0;
        if (size > 0 && reinterpret_cast<uintptr_t>(bytes) < kNullPageLimit) null_pointer_access();
    }
    push_pointer(f->stack, Runtime::current->assembly.create_resource(name.c_str(), bytes, size));
}

// lib_unload(name) -> how many procedures were bound to the library.
void std_lib_unload(CallFrame* f) {
    std::string name = acp_text(pop_string(f->stack));
    push_int(f->stack, Runtime::current->natives.unload_library(name.c_str()));
}

}  // namespace

const StdBinding kSystemFunctions[] = {
    {"system_initialize", std_system_initialize},
    {"LoadRes", std_load_res},
    {"CreateRes", std_create_res},
    {"lib_unload", std_lib_unload},
};
QOB_STD_GROUP(system, kSystemFunctions);

}  // namespace qob
