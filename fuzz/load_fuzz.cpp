// Feeds arbitrary bytes to the whole load: inflating them as a container, or
// taking them as package text when they start with "[", then reading, assembling and
// linking into a Runtime, and its teardown. Libraries are not loaded and unit
// initialisers do not run: the target is the loader, not arbitrary code.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/runtime.h"
#include "loader/container.h"
#include "platform/error_report.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    qob::set_quiet_reports(true);
    std::vector<char> text;
    if (data[0] != '[') {
        std::vector<uint8_t> packed(data, data + size);
        if (qob::inflate_package(packed, text) != qob::InflateResult::ok) return 0;
    } else {
        text.assign(reinterpret_cast<const char*>(data), reinterpret_cast<const char*>(data) + size);
    }
    qob::Runtime rt;
    rt.load_natives = false;
    rt.run_initializers = false;
    rt.load_text(std::move(text));
    return 0;
}
