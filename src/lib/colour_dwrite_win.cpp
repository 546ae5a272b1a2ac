// The DirectWrite objects of the colour group: the memory font file loader
// (fonts served from package resources), its stream, and the text renderer
// that draws colour glyph layers and keeps plain runs as masks between
// paints; the std functions that hand them out.
//
// DirectWrite calls these objects from its own frames: every method catches
// whatever a failure throws and answers with an HRESULT, so nothing unwinds
// into DirectWrite.
#include <d2d1_1.h>
#include <dwrite_3.h>
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "host/runtime.h"
#include "lib/colour_run_masks_win.h"
#include "lib/std_group.h"

namespace qob {

namespace {

// The IIDs, written out (the import libraries do not all carry them).
constexpr GUID kIidUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr GUID kIidFontFileLoader = {0x727CAD4E, 0xD6AF, 0x4C9E, {0x8A, 0x08, 0xD6, 0x95, 0xB1, 0x1C, 0xAA, 0x49}};
constexpr GUID kIidFontFileStream = {0x6D4865FE, 0x0AB8, 0x4D91, {0x8F, 0x62, 0x5D, 0xD6, 0xBE, 0x34, 0xA3, 0xE0}};
constexpr GUID kIidTextRenderer = {0xEF8A8135, 0x5CC6, 0x45FE, {0x88, 0x25, 0xC5, 0xA0, 0x72, 0x4E, 0xB8, 0x19}};
constexpr GUID kIidPixelSnapping = {0xEAF3A2DA, 0xECF4, 0x4D24, {0xB6, 0x44, 0xB3, 0x4F, 0x68, 0x42, 0x02, 0x4B}};
constexpr GUID kIidFactory4 = {0x4B0B5BD3, 0x0797, 0x4549, {0x8A, 0xC5, 0xFE, 0x91, 0x5C, 0xC5, 0x38, 0x56}};
constexpr GUID kIidFactory2 = {0x0439FC60, 0xCA44, 0x4994, {0x8D, 0xEE, 0x3A, 0x9A, 0xF7, 0xB7, 0x32, 0xEC}};
constexpr GUID kIidBrush = {0x2CD906A8, 0x12E2, 0x11DC, {0x9F, 0xED, 0x00, 0x11, 0x43, 0xA0, 0x55, 0xF9}};

// Compares all 16 bytes of the two ids. GUID has no padding, so equal ids have equal bytes.
bool same(REFIID a, const GUID& b) { return std::memcmp(&a, &b, sizeof b) == 0; }

// Runs the body and turns an exception into an HRESULT: E_OUTOFMEMORY for a failed allocation,
// E_FAIL for the rest. A body that returns normally has its own code passed on unchanged, so the
// lambdas below can return early with E_POINTER or E_INVALIDARG.
template <class F>
HRESULT guarded(F&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

// Whether `r` is a resource record of the running package.
bool is_package_resource(const ResourceDef* r) {
    Runtime* rt = Runtime::current;
    // Without a running package there is no list to check against, so the answer is no.
    if (!rt || !r) return false;
    // Compares addresses and does not look inside r. A caller can therefore ask about a pointer of
    // unknown origin before reading through it, as CreateStreamFromKey does.
    for (const ResourceDef* x : rt->assembly.resources())
        if (x == r) return true;
    return false;
}

// Serves the bytes of one resource record as a font file. It keeps a plain pointer to the record
// and copies nothing, so the record and its bytes must stay in place for as long as DirectWrite
// holds the stream.
class MemFontStream final : public IDWriteFontFileStream {
  public:
    explicit MemFontStream(const ResourceDef* r) : resource_(r) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (same(iid, kIidUnknown) || same(iid, kIidFontFileStream)) {
            *out = this;
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The count is taken into a local because the member is gone once the object has deleted
        // itself. The object starts at 1, which is the reference CreateStreamFromKey hands to its
        // caller.
        ULONG n = --refs_;
        if (n == 0) delete this;
        return n;
    }
    HRESULT STDMETHODCALLTYPE ReadFileFragment(const void** start, UINT64 offset, UINT64 size, void** context) override {
        if (!start || !context) return E_POINTER;
        *start = nullptr;
        *context = nullptr;
        UINT64 total = resource_size();
        // Written as a subtraction because offset + size could wrap round in 64 bits. The first
        // test guarantees that total - offset is not negative. With 100 bytes, offset 90 and size
        // 20 fail since 20 > 10, while offset 100 with size 0 passes.
        if (offset > total || size > total - offset) return E_FAIL;
        *start = resource_->source + offset;
        return S_OK;
    }
    // Nothing to give back: a fragment is a pointer straight into the resource, and its context
    // was set to null.
    void STDMETHODCALLTYPE ReleaseFileFragment(void*) override {}
    HRESULT STDMETHODCALLTYPE GetFileSize(UINT64* size) override {
        if (!size) return E_POINTER;
        *size = resource_size();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetLastWriteTime(UINT64* time) override {
        // A resource has no write time. The 0 gives the caller a defined value beside the
        // E_NOTIMPL.
        if (time) *time = 0;
        return E_NOTIMPL;
    }

  private:
    // A negative size counts as an empty file. Converted directly to UINT64 it would become a huge
    // length and let the range check in ReadFileFragment pass.
    UINT64 resource_size() const { return resource_->size > 0 ? static_cast<UINT64>(resource_->size) : 0; }

    std::atomic<ULONG> refs_{1};
    const ResourceDef* resource_;
};

// One per process, never freed: it keeps a reference of its own, so the
// AddRef/Release pairs of DirectWrite never bring it to 0 while the runtime
// still hands it out.
class MemFontLoader final : public IDWriteFontFileLoader {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (same(iid, kIidUnknown) || same(iid, kIidFontFileLoader)) {
            *out = this;
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG n = refs_.load();
        // Lowers the count but stops at 1. When another thread changes it first, the exchange
        // fails and reloads n, and the loop tests the new value. From 3 it goes to 2 and returns
        // 2; from 1 it stays at 1 and returns 1, so there is no delete here.
        while (n > 1 && !refs_.compare_exchange_weak(n, n - 1)) {
        }
        return n > 1 ? n - 1 : 1;
    }
    // The key is 4 bytes: the address of a resource record of the package.
    HRESULT STDMETHODCALLTYPE CreateStreamFromKey(const void* key, UINT32 key_size, IDWriteFontFileStream** out) override {
        return guarded([&]() -> HRESULT {
            if (!out) return E_POINTER;
            *out = nullptr;
            // The length is checked before the copy below, which reads exactly one pointer from
            // the key.
            if (!key || key_size != sizeof(ResourceDef*)) return E_INVALIDARG;
            const ResourceDef* r;
            // Copied byte by byte because the key is untyped memory with no promise of alignment.
            std::memcpy(&r, key, sizeof r);
            // The key's value is looked up among the package's own records before the stream reads
            // through it. An address that is not in the list is refused.
            if (!is_package_resource(r)) return E_INVALIDARG;
            auto* s = new (std::nothrow) MemFontStream(r);
            if (!s) return E_OUTOFMEMORY;
            *out = s;
            return S_OK;
        });
    }

  private:
    std::atomic<ULONG> refs_{1};
};

// Colour glyphs need Windows 10 build 22000 or later; QOB_FORCE_COLOUR_GLYPHS=1
// turns the colour path on anyway (tests).
bool colour_glyphs_supported() {
    char v[4] = {0};
    if (GetEnvironmentVariableA("QOB_FORCE_COLOUR_GLYPHS", v, sizeof v) && v[0] == '1') return true;
    Runtime* rt = Runtime::current;
    const CSystemEnvironment* e = rt ? rt->system.Environment : nullptr;
    // Both conditions must hold: 10 with build 19045 is refused, 10 with build 22000 is accepted.
    // Without a runtime or its environment record the answer is no, which leaves the renderer in
    // plain mode.
    return e && e->MajorVersion >= 10 && e->BuildNumber >= 22000;
}

constexpr uint32_t kRendererMagic = 0x52545851;   // "QXTR"

// Receives the callbacks of IDWriteTextLayout::Draw and paints on one render target. draw() sets
// the brush and options for the duration of one layout; the callbacks read them and send glyphs
// through plain_run() and lines through bar(). In colour mode a run is first split into layers,
// each painted as a plain run of its own.
class TextRenderer final : public IDWriteTextRenderer {
  public:
    // factory: the colour path's (null in plain mode); masks: the kept runs,
    // or null when the system's DirectWrite cannot make them.
    TextRenderer(IDWriteFactory4* factory, ID2D1RenderTarget* target, bool plain, IDWriteFactory2* masks)
        : plain_(plain), factory_(factory), target_(target) {
        // The target gets a reference of its own here, but factory does not: the renderer takes
        // over the one the creator obtained, and the destructor releases it.
        target_->AddRef();
        // A failed allocation leaves masks_ null, which costs speed and not output: runs then go
        // directly to the target.
        if (masks) masks_.reset(new (std::nothrow) RunMasks(masks, target_));
        if (!plain_) {
            D2D1_COLOR_F black = {0.0f, 0.0f, 0.0f, 1.0f};
            // The black is a placeholder, since DrawGlyphRun sets the colour before each use. If
            // the brush cannot be made the renderer falls back to plain mode, so own_brush_ is
            // non-null whenever plain_ is false.
            if (FAILED(target_->CreateSolidColorBrush(&black, nullptr, &own_brush_))) {
                own_brush_ = nullptr;
                plain_ = true;
            }
        }
    }
    ~TextRenderer() {
        magic_ = 0;
        // The masks go before the target's reference is dropped, because RunMasks uses the target
        // without holding a reference on it.
        masks_.reset();
        if (own_brush_) own_brush_->Release();
        if (factory_) factory_->Release();
        target_->Release();
    }

    bool valid() const { return magic_ == kRendererMagic; }

    void draw(float x, float y, IDWriteTextLayout* layout, ID2D1Brush* brush, int options) {
        D2D1_POINT_2F origin = {x, y};
        // Clipping and unsnapped text are the target's own business.
        constexpr int kTargetOnly = D2D1_DRAW_TEXT_OPTIONS_CLIP | D2D1_DRAW_TEXT_OPTIONS_NO_SNAP;
        // The short way: with no colour layers to split and no masks to use, the target can draw
        // the whole layout itself. The same goes in plain mode when an option is set that the
        // callbacks below do not implement.
        if (plain_ && (!masks_ || (options & kTargetOnly))) {
            target_->DrawTextLayout(origin, layout, brush, static_cast<D2D1_DRAW_TEXT_OPTIONS>(options));
            return;
        }
        // Set before Draw because the callbacks run inside that call and read both. The brush is
        // borrowed from the caller without a reference, so the pointer is cleared as soon as Draw
        // returns.
        brush_ = brush;
        options_ = options;
        // The target travels as the drawing context and comes back as the context argument of each
        // callback.
        layout->Draw(target_, this, x, y);
        brush_ = nullptr;
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (same(iid, kIidUnknown) || same(iid, kIidPixelSnapping) || same(iid, kIidTextRenderer)) {
            *out = this;
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG n = --refs_;
        if (n == 0) delete this;
        return n;
    }
    // Snapping stays on. Layouts drawn with NO_SNAP in plain mode do not get here, since draw()
    // gives them to the target.
    HRESULT STDMETHODCALLTYPE IsPixelSnappingDisabled(void*, BOOL* disabled) override {
        if (!disabled) return E_POINTER;
        *disabled = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetCurrentTransform(void* context, DWRITE_MATRIX* m) override {
        if (!m) return E_POINTER;
        auto* rt = context ? static_cast<ID2D1RenderTarget*>(context) : target_;
        // Both matrix types are six floats in the same order (11, 12, 21, 22, dx, dy), so the
        // target can write straight into DirectWrite's struct.
        rt->GetTransform(reinterpret_cast<D2D1_MATRIX_3X2_F*>(m));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPixelsPerDip(void* context, FLOAT* ppd) override {
        if (!ppd) return E_POINTER;
        auto* rt = context ? static_cast<ID2D1RenderTarget*>(context) : target_;
        FLOAT dx = 96.0f, dy = 96.0f;
        // 96 dpi is one pixel per DIP, so a target at 144 dpi answers 1.5. The horizontal value
        // stands for both directions.
        rt->GetDpi(&dx, &dy);
        *ppd = dx / 96.0f;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DrawGlyphRun(void* context, FLOAT x, FLOAT y, DWRITE_MEASURING_MODE mode,
                                           const DWRITE_GLYPH_RUN* run, const DWRITE_GLYPH_RUN_DESCRIPTION* desc,
                                           IUnknown* effect) override {
        return guarded([&]() -> HRESULT {
            if (!run) return E_INVALIDARG;
            auto* rt = context ? static_cast<ID2D1RenderTarget*>(context) : target_;
            D2D1_POINT_2F origin = {x, y};
            EffectBrush eb(effect, brush_);
            // The plain route. A run with neither an effect brush nor a layout brush has nothing
            // to paint with and is skipped with success, so the rest of the layout still draws.
            // Past this point brush_ is set, and so eb.brush is too.
            if (plain_ || !factory_ || !brush_) {
                if (eb.brush) plain_run(rt, origin, *run, mode, eb.brush);
                return S_OK;
            }
            // Outline formats are accepted in any case; COLR layers are asked for when the caller
            // enabled colour fonts in the options.
            auto formats = static_cast<DWRITE_GLYPH_IMAGE_FORMATS>(
                DWRITE_GLYPH_IMAGE_FORMATS_TRUETYPE | DWRITE_GLYPH_IMAGE_FORMATS_CFF |
                ((options_ & D2D1_DRAW_TEXT_OPTIONS_ENABLE_COLOR_FONT) ? DWRITE_GLYPH_IMAGE_FORMATS_COLR : 0));
            IDWriteColorGlyphRunEnumerator1* layers = nullptr;
            HRESULT hr = factory_->TranslateColorGlyphRun(origin, run, desc, formats, mode, nullptr, 0, &layers);
            if (hr == DWRITE_E_NOCOLOR || (FAILED(hr) && !layers)) {
                // No colour layers (or none that can be had): the run as it is.
                plain_run(rt, origin, *run, mode, eb.brush);
                if (layers) layers->Release();
                return S_OK;
            }
            for (;;) {
                BOOL more = FALSE;
                // The end of the layers and a failure both leave the loop. Layers already painted
                // stay, and the enumerator is released below.
                if (FAILED(layers->MoveNext(&more)) || !more) break;
                // The layer belongs to the enumerator and is not released here. It is used up
                // before the next MoveNext.
                const DWRITE_COLOR_GLYPH_RUN1* layer = nullptr;
                if (FAILED(layers->GetCurrentRun(&layer)) || !layer) break;
                ID2D1Brush* b = eb.brush;
                if (layer->paletteIndex != 0xFFFF) {   // 0xFFFF: the text's own colour
                    D2D1_COLOR_F c = {layer->runColor.r, layer->runColor.g, layer->runColor.b, layer->runColor.a};
                    // One brush is recoloured for layer after layer. This works with the masks
                    // too, because RunMasks reads the colour during the call and keeps its own
                    // brush for it.
                    own_brush_->SetColor(&c);
                    b = own_brush_;
                }
                // A layer brings its own baseline origin and measuring mode, which replace those
                // of the whole run.
                D2D1_POINT_2F at = {layer->baselineOriginX, layer->baselineOriginY};
                plain_run(rt, at, layer->glyphRun, layer->measuringMode, b);
            }
            layers->Release();
            return S_OK;
        });
    }
    HRESULT STDMETHODCALLTYPE DrawUnderline(void* context, FLOAT x, FLOAT y, const DWRITE_UNDERLINE* line,
                                            IUnknown* effect) override {
        return guarded([&]() -> HRESULT {
            if (!line) return E_INVALIDARG;
            return bar(context, x, y, line->width, line->offset, line->thickness, line->readingDirection, effect);
        });
    }
    HRESULT STDMETHODCALLTYPE DrawStrikethrough(void* context, FLOAT x, FLOAT y, const DWRITE_STRIKETHROUGH* line,
                                                IUnknown* effect) override {
        return guarded([&]() -> HRESULT {
            if (!line) return E_INVALIDARG;
            return bar(context, x, y, line->width, line->offset, line->thickness, line->readingDirection, effect);
        });
    }
    HRESULT STDMETHODCALLTYPE DrawInlineObject(void* context, FLOAT x, FLOAT y, IDWriteInlineObject* object,
                                               BOOL sideways, BOOL rtl, IUnknown* effect) override {
        return guarded([&]() -> HRESULT {
            if (!object) return E_INVALIDARG;
            // The object gets this renderer and the same context, so text it draws through them
            // returns to these callbacks with the current brush and options.
            return object->Draw(context, this, x, y, sideways, rtl, effect);
        });
    }

  private:
    // The brush a range's drawing effect names, when it is one; else the
    // layout's. Holds a reference for the call.
    struct EffectBrush {
        ID2D1Brush* brush;
        ID2D1Brush* own = nullptr;
        EffectBrush(IUnknown* effect, ID2D1Brush* fallback) : brush(fallback) {
            // Asking for the brush interface is also the type test: an effect that is some other
            // kind of object fails it, and the layout's brush stays. Success adds a reference,
            // which the destructor drops.
            if (effect && SUCCEEDED(effect->QueryInterface(kIidBrush, reinterpret_cast<void**>(&own))) && own)
                brush = own;
            else
                own = nullptr;
        }
        ~EffectBrush() {
            if (own) own->Release();
        }
    };

    void plain_run(ID2D1RenderTarget* rt, D2D1_POINT_2F origin, const DWRITE_GLYPH_RUN& run,
                   DWRITE_MEASURING_MODE mode, ID2D1Brush* brush) {
        // Masks are bitmaps made by target_ and cannot be used on another target, hence the
        // comparison. RunMasks::draw returns false before it has painted anything, so the fallback
        // below does not draw a run twice.
        if (masks_ && rt == target_ && masks_->draw(origin, run, mode, brush)) return;
        rt->DrawGlyphRun(origin, &run, brush, mode);
    }

    // An underline or strikethrough: a filled bar along the baseline.
    HRESULT bar(void* context, FLOAT x, FLOAT y, FLOAT width, FLOAT offset, FLOAT thickness,
                DWRITE_READING_DIRECTION direction, IUnknown* effect) {
        auto* rt = context ? static_cast<ID2D1RenderTarget*>(context) : target_;
        EffectBrush eb(effect, brush_);
        if (!eb.brush) return S_OK;
        // Keeps thin lines visible at small sizes. With y = 20, offset 2 and thickness 0.5 the bar
        // runs from 22 to 23.
        if (thickness < 1.0f) thickness = 1.0f;
        // For right-to-left text x is the right end of the line. With x = 100 and width 40 the bar
        // covers 60 to 100; left to right it would cover 100 to 140.
        float left = direction == DWRITE_READING_DIRECTION_RIGHT_TO_LEFT ? x - width : x;
        D2D1_RECT_F r = {left, y + offset, left + width, y + offset + thickness};
        rt->FillRectangle(&r, eb.brush);
        return S_OK;
    }

    uint32_t magic_ = kRendererMagic;
    bool plain_;
    std::atomic<ULONG> refs_{1};
    int options_ = 0;
    // An owned reference, or null in plain mode.
    IDWriteFactory4* factory_;
    ID2D1RenderTarget* target_;
    // Borrowed and non-null only while draw() is inside IDWriteTextLayout::Draw.
    ID2D1Brush* brush_ = nullptr;
    ID2D1SolidColorBrush* own_brush_ = nullptr;
    std::unique_ptr<RunMasks> masks_;
};

}  // namespace

// D2DGetMemFontLoader() -> the process's memory font file loader.
void std_d2d_get_mem_font_loader(CallFrame* f) {
    // Created on the first call and shared by later ones. The reference it starts with is the one
    // Release keeps back.
    static MemFontLoader* loader = new MemFontLoader();
    push_pointer(f->stack, static_cast<IDWriteFontFileLoader*>(loader));
}

// D2DCreateTextRenderer(factory, render target) -> a new text renderer (one
// reference, the caller's).
void std_d2d_create_text_renderer(CallFrame* f) {
    auto [factory, target] = pop_args<NotNull<IUnknown>, NotNull<ID2D1RenderTarget>>(f);
    bool plain = !colour_glyphs_supported();
    IDWriteFactory4* f4 = nullptr;
    // An older DirectWrite has no IDWriteFactory4. That is no error for the script: the renderer
    // is made in plain mode.
    if (!plain && FAILED(factory->QueryInterface(kIidFactory4, reinterpret_cast<void**>(&f4)))) {
        f4 = nullptr;
        plain = true;
    }
    // Runs are kept as masks where the target does not say it draws in
    // hardware; a hardware target keeps its own glyph rendering.
    IDWriteFactory2* f2 = nullptr;
    D2D1_RENDER_TARGET_PROPERTIES hardware = {D2D1_RENDER_TARGET_TYPE_HARDWARE, target->GetPixelFormat(), 0.0f, 0.0f,
                                              D2D1_RENDER_TARGET_USAGE_NONE, D2D1_FEATURE_LEVEL_DEFAULT};
    // The order matters: for a hardware target the query is skipped and f2 stays null, so no masks
    // are made.
    if (target->IsSupported(&hardware) ||
        FAILED(factory->QueryInterface(kIidFactory2, reinterpret_cast<void**>(&f2))))
        f2 = nullptr;
    auto* r = new (std::nothrow) TextRenderer(f4, target, plain, f2);
    // RunMasks took its own reference in its constructor, so this one is dropped whether or not
    // the renderer was made.
    if (f2) f2->Release();
    // Without a renderer nobody has taken over f4, so it is released here before the throw.
    if (!r) {
        if (f4) f4->Release();
        throw std::bad_alloc();
    }
    // The renderer starts with one reference, and the function passed along is the way to drop it.
    push_new(f->stack, static_cast<IDWriteTextRenderer*>(r), [](IDWriteTextRenderer* p) { p->Release(); });
}

// D2DDrawTextLayout(renderer, x, y, layout, brush, options)
void std_d2d_draw_text_layout(CallFrame* f) {
    auto [renderer, x, y, layout, brush, options] =
        pop_args<NotNull<IDWriteTextRenderer>, double, double, NotNull<IDWriteTextLayout>, NotNull<ID2D1Brush>, int32_t>(f);
    auto* r = static_cast<TextRenderer*>(renderer.p);
    if (!r->valid()) raise_script_error(u"D2DDrawTextLayout: the renderer was not made by D2DCreateTextRenderer.");
    r->draw(static_cast<float>(x), static_cast<float>(y), layout, brush, options);
}

}  // namespace qob
