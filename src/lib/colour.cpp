// Std functions of colours, the packed Direct2D point and rectangle
// clipping. The DirectWrite objects are in colour_dwrite_win.cpp.
#include "lib/colour.h"

#include <cmath>
#include <cstring>

#include "core/number_text.h"
#include "lib/std_group.h"

namespace qob {

// The digits up to the first unit that is no hexadecimal digit.
static uint32_t hex_digits_value(const char16_t* p, size_t n) {
    uint32_t v = 0;
    for (size_t i = 0; i < n; ++i) {
        char16_t c = p[i];
        uint32_t d;
        if (c >= u'0' && c <= u'9') d = c - u'0';
        else if (c >= u'a' && c <= u'f') d = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F') d = c - u'A' + 10;
        else break;
        v = v << 4 | d;
    }
    return v;
}

int32_t colour_text_value(const char16_t* text, size_t n) {
    char16_t digits[8];
    if (n == 7) {
        // RRGGBB read with the red and blue pairs swapped: 0x00BBGGRR.
        digits[0] = text[5], digits[1] = text[6];
        digits[2] = text[3], digits[3] = text[4];
        digits[4] = text[1], digits[5] = text[2];
        return static_cast<int32_t>(hex_digits_value(digits, 6));
    }
    if (n == 9) return static_cast<int32_t>(hex_digits_value(text + 1, 8));
    return 0;
}

namespace {

struct D2DColor {
    float r, g, b, a;
};
struct FloatRect {
    float X, Y, Width, Height;
};
struct IntRect {
    int32_t left, top, right, bottom;
};

void std_rgb(CallFrame* f) {
    auto [r, g, b] = pop_args<int32_t, int32_t, int32_t>(f);
    push_int(f->stack, static_cast<int32_t>((static_cast<uint32_t>(b) & 0xFF) << 16 |
                                            (static_cast<uint32_t>(g) & 0xFF) << 8 | (static_cast<uint32_t>(r) & 0xFF)));
}

void std_make_argb(CallFrame* f) {
    auto [a, r, g, b] = pop_args<int32_t, int32_t, int32_t, int32_t>(f);
    push_int(f->stack, static_cast<int32_t>(static_cast<uint32_t>(a) << 24 | (static_cast<uint32_t>(r) & 0xFF) << 16 |
                                            (static_cast<uint32_t>(g) & 0xFF) << 8 | (static_cast<uint32_t>(b) & 0xFF)));
}

void std_color_to_rgb(CallFrame* f) {
    auto [c] = pop_args<int32_t>(f);
    push_int(f->stack, system_colour(c));
}

template <int shift>
void std_get_component(CallFrame* f) {
    auto [c] = pop_args<int32_t>(f);
    push_int(f->stack, static_cast<int32_t>((static_cast<uint32_t>(c) >> shift) & 0xFF));
}

void std_hex_color(CallFrame* f) {
    auto [t] = pop_args<RtString*>(f);
    int32_t v = colour_text_value(t->chars(), static_cast<size_t>(t->len));
    push_int(f->stack, v);
}

void std_argb_to_d2d(CallFrame* f) {
    auto [argb, out] = pop_args<int32_t, NotNull<D2DColor>>(f);
    auto u = static_cast<uint32_t>(argb);
    D2DColor c{static_cast<float>((u >> 16) & 0xFF) / 255.0f, static_cast<float>((u >> 8) & 0xFF) / 255.0f,
               static_cast<float>(u & 0xFF) / 255.0f, static_cast<float>(u >> 24) / 255.0f};
    std::memcpy(out.p, &c, sizeof c);
}

// One component × 255 truncated; NaN and values outside 0..1 clamp.
uint32_t component(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 1.0f) return 255;
    return static_cast<uint32_t>(v * 255.0f);
}

void std_d2d_to_argb(CallFrame* f) {
    auto [in] = pop_args<NotNull<D2DColor>>(f);
    D2DColor c;
    std::memcpy(&c, in.p, sizeof c);
    push_int(f->stack, static_cast<int32_t>(component(c.a) << 24 | component(c.r) << 16 | component(c.g) << 8 |
                                            component(c.b)));
}

void std_d2d_point(CallFrame* f) {
    auto [x, y] = pop_args<double, double>(f);
    float fx = static_cast<float>(x), fy = static_cast<float>(y);
    uint32_t lo, hi;
    std::memcpy(&lo, &fx, 4);
    std::memcpy(&hi, &fy, 4);
    push_long(f->stack, static_cast<int64_t>(static_cast<uint64_t>(hi) << 32 | lo));
}

// A float converted toward zero to an int (NaN 0, saturating).
int64_t trunc_coord(double v) {
    if (!(v == v)) return 0;
    if (v >= 9.2e18) return INT64_MAX / 4;
    if (v <= -9.2e18) return -INT64_MAX / 4;
    return static_cast<int64_t>(v);
}

void std_clip_rect_f(CallFrame* f) {
    auto [out, a, b] = pop_args<FloatRect*, NotNull<FloatRect>, NotNull<FloatRect>>(f);
    if (out) checked_pointer(out);
    FloatRect ra, rb;
    std::memcpy(&ra, a.p, sizeof ra);
    std::memcpy(&rb, b.p, sizeof rb);
    int64_t al = trunc_coord(ra.X), at = trunc_coord(ra.Y);
    int64_t ar = trunc_coord(static_cast<double>(ra.X) + ra.Width), ab = trunc_coord(static_cast<double>(ra.Y) + ra.Height);
    int64_t bl = trunc_coord(rb.X), bt = trunc_coord(rb.Y);
    int64_t br = trunc_coord(static_cast<double>(rb.X) + rb.Width), bb = trunc_coord(static_cast<double>(rb.Y) + rb.Height);
    bool hit = ar >= bl && br >= al && ab >= bt && bb >= at;
    FloatRect r{0, 0, 0, 0};
    if (hit) {
        int64_t x = al > bl ? al : bl, y = at > bt ? at : bt;
        int64_t right = ar < br ? ar : br, bottom = ab < bb ? ab : bb;
        r = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(right - x), static_cast<float>(bottom - y)};
    }
    if (out) std::memcpy(out, &r, sizeof r);
    push_bool(f->stack, hit);
}

void std_clip_rect(CallFrame* f) {
    auto [out, a, b] = pop_args<IntRect*, NotNull<IntRect>, NotNull<IntRect>>(f);
    if (out) checked_pointer(out);
    IntRect ra, rb;
    std::memcpy(&ra, a.p, sizeof ra);
    std::memcpy(&rb, b.p, sizeof rb);
    bool hit = ra.right >= rb.left && rb.right >= ra.left && ra.bottom >= rb.top && rb.bottom >= ra.top;
    IntRect r{0, 0, 0, 0};
    if (hit)
        r = {ra.left > rb.left ? ra.left : rb.left, ra.top > rb.top ? ra.top : rb.top,
             ra.right < rb.right ? ra.right : rb.right, ra.bottom < rb.bottom ? ra.bottom : rb.bottom};
    if (out) std::memcpy(out, &r, sizeof r);
    push_bool(f->stack, hit);
}

}  // namespace

void std_d2d_get_mem_font_loader(CallFrame* f);
void std_d2d_create_text_renderer(CallFrame* f);
void std_d2d_draw_text_layout(CallFrame* f);

const StdBinding kColourFunctions[] = {
    {"RGB", std_rgb},
    {"MakeARGB", std_make_argb},
    {"ColorToRGB", std_color_to_rgb},
    {"GetRValue", std_get_component<0>},
    {"GetGValue", std_get_component<8>},
    {"GetBValue", std_get_component<16>},
    {"HexColor", std_hex_color},
    {"ARGBToD2DColor", std_argb_to_d2d},
    {"D2DColorToARGB", std_d2d_to_argb},
    {"D2DPoint2F", std_d2d_point},
    {"ClipRectF", std_clip_rect_f},
    {"unnamed_6F46C496", std_clip_rect},
    {"D2DGetMemFontLoader", std_d2d_get_mem_font_loader},
    {"D2DCreateTextRenderer", std_d2d_create_text_renderer},
    {"D2DDrawTextLayout", std_d2d_draw_text_layout},
};
QOB_STD_GROUP(colour, kColourFunctions);

}  // namespace qob
