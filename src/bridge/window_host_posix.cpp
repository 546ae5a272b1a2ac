// The host build has no windows: no procedures to hand out.
#include "bridge/window_host.h"

namespace qob {

struct WindowHost {};

WindowHost* create_window_host() { return nullptr; }
void destroy_window_host(WindowHost*) {}
void* window_procedure(const char*) { return nullptr; }
bool window_host_composition() { return false; }
void window_host_set_composition(bool) {}

}  // namespace qob
