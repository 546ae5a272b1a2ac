/*
 * Paints a glyph run by filling a rectangle through a cached coverage bitmap. draw() turns away
 * what a mask cannot reproduce, splits the position into whole pixels and a fraction, and looks
 * the run up under a key of raw bytes; on a miss make() rasterises it. colour() supplies the
 * paint, cached separately, so one mask serves text of different colours. Both caches hold objects
 * of a single render target and are emptied by clear(). A false result means nothing was painted
 * and the caller must draw the run.
 */
#include "lib/colour_run_masks_win.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace qob {

namespace {

constexpr GUID kIidSolidColorBrush = {0x2cd906a9, 0x12e2, 0x11dc, {0x9f, 0xed, 0x00, 0x11, 0x43, 0xa0, 0x55, 0xf9}};

// Bounds of what is kept: the masks of a few screens of text.
constexpr size_t kMaxMasks = 1024;
// 4 MiB at one byte per pixel. A 100 x 20 mask takes 2000 bytes, so with masks of that size the
// count limit is reached first.
constexpr size_t kMaxBytes = size_t(4) << 20;
constexpr size_t kMaxColours = 64;

template <class T>
void release(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

// Adds the value's raw bytes. Fields of fixed width need no separator in the key.
template <class T>
void append(std::string& key, const T& v) {
    key.append(reinterpret_cast<const char*>(&v), sizeof v);
}

// Maps 0..1 to 0..255, rounding to nearest: 0.5 gives 127.5 + 0.5 = 128.
uint8_t unit_byte(float v) {
    if (!(v > 0.0f)) return 0;   // NaN too
    if (v >= 1.0f) return 255;
    return static_cast<uint8_t>(v * 255.0f + 0.5f);
}

// Restores the target's transform and antialias mode when a fill ends.
struct DrawState {
    ID2D1RenderTarget* target;
    D2D1_MATRIX_3X2_F transform;
    D2D1_ANTIALIAS_MODE antialias;
    DrawState(ID2D1RenderTarget* t, const D2D1_MATRIX_3X2_F& m)
        : target(t), transform(m), antialias(t->GetAntialiasMode()) {}
    ~DrawState() {
        target->SetTransform(&transform);
        target->SetAntialiasMode(antialias);
    }
};

}  // namespace

RunMasks::RunMasks(IDWriteFactory2* factory, ID2D1RenderTarget* target) : factory_(factory), target_(target) {
    factory_->AddRef();
    // GetFactory returns a reference, released in the destructor. The target itself gets none.
    target_->GetFactory(&d2d_);
}

RunMasks::~RunMasks() {
    clear();
    release(d2d_);
    release(params_);
    factory_->Release();
}

// Drops everything at once instead of tracking which entries are oldest; text still on screen is
// rasterised again at its next draw. Pointers returned earlier by colour() are dead afterwards.
void RunMasks::clear() {
    for (auto& [key, m] : masks_) {
        release(m.shape);
        release(m.brush);
        release(m.face);
    }
    masks_.clear();
    for (auto& [c, b] : colours_) b->Release();
    colours_.clear();
    bytes_ = 0;
}

// A 1x1 bitmap brush of the brush's colour (premultiplied), clamped, so it
// paints that colour everywhere: filling through an opacity mask needs a
// bitmap brush.
ID2D1BitmapBrush* RunMasks::colour(ID2D1SolidColorBrush* brush) {
    D2D1_COLOR_F c = brush->GetColor();
    float a = c.a * brush->GetOpacity();
    // Negated so that NaN also becomes 0.
    if (!(a >= 0.0f)) a = 0.0f;
    if (a > 1.0f) a = 1.0f;
    // Blue ends up in the lowest byte, matching B8G8R8A8 in little-endian memory. Red 1, green
    // 0.5, blue 0 at total alpha 0.5 gives 0x80804000. Colours that round to the same pixel share
    // a brush.
    uint32_t pixel = uint32_t(unit_byte(a)) << 24 | uint32_t(unit_byte(c.r * a)) << 16 |
                     uint32_t(unit_byte(c.g * a)) << 8 | uint32_t(unit_byte(c.b * a));
    auto it = colours_.find(pixel);
    if (it != colours_.end()) return it->second;
    if (colours_.size() >= kMaxColours) {
        for (auto& [k, b] : colours_) b->Release();
        colours_.clear();
    }
    D2D1_BITMAP_PROPERTIES props = {{DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED}, 96.0f, 96.0f};
    ID2D1Bitmap* one = nullptr;
    if (FAILED(target_->CreateBitmap(D2D1_SIZE_U{1, 1}, &pixel, 4, &props, &one))) return nullptr;
    D2D1_BITMAP_BRUSH_PROPERTIES bp = {D2D1_EXTEND_MODE_CLAMP, D2D1_EXTEND_MODE_CLAMP,
                                       D2D1_BITMAP_INTERPOLATION_MODE_NEAREST_NEIGHBOR};
    ID2D1BitmapBrush* b = nullptr;
    HRESULT hr = target_->CreateBitmapBrush(one, &bp, nullptr, &b);
    // The bitmap brush keeps its own reference on the bitmap.
    one->Release();
    if (FAILED(hr)) return nullptr;
    colours_.emplace(pixel, b);
    return b;
}

// Rasterises one run and fills out. On false, out holds no reference to release. True with a null
// shape means the run has no ink, which is worth caching as well.
bool RunMasks::make(const DWRITE_GLYPH_RUN& run, DWRITE_MEASURING_MODE measuring, DWRITE_RENDERING_MODE rendering,
                    float fx, float fy, Mask& out) {
    IDWriteGlyphRunAnalysis* analysis = nullptr;
    // Only the fraction of the position goes in, so the bounds come out relative to the origin's
    // whole pixel and the mask fits wherever that fraction recurs.
    if (FAILED(factory_->CreateGlyphRunAnalysis(&run, nullptr, rendering, measuring, DWRITE_GRID_FIT_MODE_DEFAULT,
                                                DWRITE_TEXT_ANTIALIAS_MODE_GRAYSCALE, fx, fy, &analysis)))
        return false;
    RECT b = {};
    bool ok = SUCCEEDED(analysis->GetAlphaTextureBounds(DWRITE_TEXTURE_ALIASED_1x1, &b));
    // Bounds may start left of and above the origin: left -1, right 9, top -12, bottom 3 give a 10
    // x 15 mask of 150 bytes.
    int w = b.right - b.left, h = b.bottom - b.top;
    out.left = b.left;
    out.top = b.top;
    if (ok && (w <= 0 || h <= 0)) {   // nothing to draw (blanks)
        analysis->Release();
        return true;
    }
    std::vector<BYTE> alpha;
    if (ok) {
        alpha.resize(size_t(w) * size_t(h));
        ok = SUCCEEDED(analysis->CreateAlphaTexture(DWRITE_TEXTURE_ALIASED_1x1, &b, alpha.data(),
                                                    static_cast<UINT32>(alpha.size())));
    }
    analysis->Release();
    if (!ok) return false;
    D2D1_BITMAP_PROPERTIES props = {{DXGI_FORMAT_A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED}, 96.0f, 96.0f};
    ID2D1Bitmap* bitmap = nullptr;
    // The rows are packed without padding, so the pitch equals the width.
    if (FAILED(target_->CreateBitmap(D2D1_SIZE_U{UINT32(w), UINT32(h)}, alpha.data(), UINT32(w), &props, &bitmap)))
        return false;
    D2D1_BITMAP_BRUSH_PROPERTIES bp = {D2D1_EXTEND_MODE_CLAMP, D2D1_EXTEND_MODE_CLAMP,
                                       D2D1_BITMAP_INTERPOLATION_MODE_NEAREST_NEIGHBOR};
    HRESULT hr = target_->CreateBitmapBrush(bitmap, &bp, nullptr, &out.brush);
    bitmap->Release();
    if (FAILED(hr)) {
        out.brush = nullptr;
        return false;
    }
    D2D1_RECT_F r = {0.0f, 0.0f, float(w), float(h)};
    if (FAILED(d2d_->CreateRectangleGeometry(&r, &out.shape))) {
        out.shape = nullptr;
        release(out.brush);
        return false;
    }
    out.bytes = alpha.size();
    return true;
}

bool RunMasks::draw(D2D1_POINT_2F origin, const DWRITE_GLYPH_RUN& run, DWRITE_MEASURING_MODE measuring,
                    ID2D1Brush* brush) {
    if (!d2d_ || !run.fontFace || !run.glyphIndices || run.glyphCount == 0 || !brush) return false;
    D2D1_MATRIX_3X2_F m;
    target_->GetTransform(&m);
    // Exact comparison is intended: a mask is stored pixel for pixel, and even slight scaling
    // would resample it. A translation is fine and is added to the origin below.
    if (m._11 != 1.0f || m._22 != 1.0f || m._12 != 0.0f || m._21 != 0.0f) return false;
    FLOAT dpi_x = 0.0f, dpi_y = 0.0f;
    target_->GetDpi(&dpi_x, &dpi_y);
    if (dpi_x != 96.0f || dpi_y != 96.0f) return false;
    ID2D1SolidColorBrush* solid = nullptr;
    if (FAILED(brush->QueryInterface(kIidSolidColorBrush, reinterpret_cast<void**>(&solid))) || !solid) return false;
    // Releases the queried brush on all the return paths that follow.
    struct Drop {
        ID2D1SolidColorBrush* p;
        ~Drop() { p->Release(); }
    } drop{solid};

    DWRITE_RENDERING_MODE rendering = DWRITE_RENDERING_MODE_ALIASED;
    if (target_->GetTextAntialiasMode() != D2D1_TEXT_ANTIALIAS_MODE_ALIASED) {
        IDWriteRenderingParams* params = nullptr;
        target_->GetTextRenderingParams(&params);
        if (!params) {
            if (!params_ && FAILED(factory_->CreateRenderingParams(&params_))) params_ = nullptr;
            params = params_;
            // GetTextRenderingParams returned a reference; the shared fallback gets one too, so
            // the single Release below suits both cases.
            if (params) params->AddRef();
        }
        DWRITE_RENDERING_MODE wanted = params ? params->GetRenderingMode() : DWRITE_RENDERING_MODE_DEFAULT;
        // The font face is asked only when the parameters leave the choice open. If it cannot
        // answer, the run counts as outline text and goes back to the caller.
        if (wanted == DWRITE_RENDERING_MODE_DEFAULT &&
            FAILED(run.fontFace->GetRecommendedRenderingMode(run.fontEmSize, 1.0f, measuring, params, &wanted)))
            wanted = DWRITE_RENDERING_MODE_OUTLINE;
        if (params) params->Release();
        if (wanted == DWRITE_RENDERING_MODE_OUTLINE || wanted == DWRITE_RENDERING_MODE_DEFAULT) return false;
        rendering = wanted;
    }

    float dx = origin.x + m._31, dy = origin.y + m._32;
    // Keeps NaN, infinity and huge values out of the split below. From 2^23 (8388608) a float has
    // no fraction left anyway.
    if (!std::isfinite(dx) || !std::isfinite(dy) || std::fabs(dx) > 1e7f || std::fabs(dy) > 1e7f) return false;
    // floor, not truncation, keeps the fraction in 0..1 for negative positions too: -0.25 gives
    // pixel -1 and fraction 0.75. At 10.25 and 37.25 the fraction is the same, so both draws use
    // one mask.
    float ix = std::floor(dx), iy = std::floor(dy);
    float fx = dx - ix, fy = dy - iy;

    key_.clear();
    append(key_, run.fontFace);
    append(key_, run.fontEmSize);
    // The count fixes the length of the arrays appended later, so two different runs cannot yield
    // the same bytes.
    append(key_, run.glyphCount);
    append(key_, run.isSideways);
    append(key_, run.bidiLevel);
    append(key_, measuring);
    append(key_, rendering);
    append(key_, fx);
    append(key_, fy);
    key_.append(reinterpret_cast<const char*>(run.glyphIndices), run.glyphCount * sizeof(UINT16));
    // The marker keeps a run without advances apart from one that supplies them; the offsets are
    // marked likewise.
    key_.push_back(run.glyphAdvances ? 'a' : '-');
    if (run.glyphAdvances) key_.append(reinterpret_cast<const char*>(run.glyphAdvances), run.glyphCount * sizeof(FLOAT));
    key_.push_back(run.glyphOffsets ? 'o' : '-');
    if (run.glyphOffsets)
        key_.append(reinterpret_cast<const char*>(run.glyphOffsets), run.glyphCount * sizeof(DWRITE_GLYPH_OFFSET));

    auto it = masks_.find(key_);
    if (it == masks_.end()) {
        Mask mask;
        if (!make(run, measuring, rendering, fx, fy, mask)) return false;
        // Checked before the insertion, so the new mask survives the clearing and the totals stay
        // within both limits. Blank runs add 0 bytes but still count as entries.
        if (masks_.size() >= kMaxMasks || bytes_ + mask.bytes > kMaxBytes) clear();
        mask.face = run.fontFace;
        // While the entry lives, the face cannot be freed and its address reused by another font,
        // which would make the key match wrongly.
        mask.face->AddRef();
        bytes_ += mask.bytes;
        it = masks_.emplace(key_, mask).first;
    }
    const Mask& mask = it->second;
    if (!mask.shape) return true;   // a run without ink
    ID2D1BitmapBrush* paint = colour(solid);
    if (!paint) return false;
    // Must come before the two setters below, since it records the antialias mode to restore.
    DrawState keep(target_, m);
    // Replaces the caller's transform, whose translation is already in ix and iy. With pixel 10
    // and left -1 the mask starts at 9. The brushes follow the transform, so the mask's first
    // pixel falls on the rectangle's corner.
    D2D1_MATRIX_3X2_F at = {1.0f, 0.0f, 0.0f, 1.0f, ix + float(mask.left), iy + float(mask.top)};
    target_->SetTransform(&at);
    target_->SetAntialiasMode(D2D1_ANTIALIAS_MODE_ALIASED);
    target_->FillGeometry(mask.shape, paint, mask.brush);
    return true;
}

}  // namespace qob
