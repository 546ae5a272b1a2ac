// The host build's colour pieces that need the system: no system colours
// and no DirectWrite.
#include "lib/colour.h"
#include "lib/std_group.h"

namespace qob {

int32_t system_colour(int32_t value) { return value < 0 ? 0 : value; }

namespace {
[[noreturn]] void no_directwrite(const char16_t* fn) {
    raise_script_error(std::u16string(fn) + u" needs DirectWrite (Windows).");
}
}  // namespace

void std_d2d_get_mem_font_loader(CallFrame*) { no_directwrite(u"D2DGetMemFontLoader"); }
void std_d2d_create_text_renderer(CallFrame*) { no_directwrite(u"D2DCreateTextRenderer"); }
void std_d2d_draw_text_layout(CallFrame*) { no_directwrite(u"D2DDrawTextLayout"); }

}  // namespace qob
