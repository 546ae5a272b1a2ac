// What one paint of the notes list costs on this system's Direct2D, step by
// step, without the interpreter: a DC render target over a 600 x 400 DIB
// section, 27 one-line layouts of about 30 characters (the list's three
// texts of nine rows) in the package's font, six paints; per paint the time
// the drawing calls take and the time EndDraw takes (the target executes
// the drawing and reads the picture back into the DC).
//
//   notes_d2d_paint.exe FONT.ttf MODE [fresh]
// MODE: empty    bind, clear, EndDraw: the floor of any paint
//       fills    27 small rectangles
//       target   the layouts drawn by the target (DrawTextLayout)
//       runs     the layouts' runs drawn by the target (DrawGlyphRun)
//       masks    the layouts' runs drawn through the runtime's kept masks
// fresh: new layouts every paint (as the list makes them), else the same.
#include <d2d1.h>
#include <dwrite_3.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "lib/colour_run_masks_win.h"

namespace {

// The tick counter is turned into milliseconds in floating point, so short spans keep their
// fractions: at a frequency of 10,000,000, a difference of 25,000 ticks is 2.5 ms. Only
// differences between two calls mean anything.
double now_ms() {
    LARGE_INTEGER f, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    return double(c.QuadPart) * 1000.0 / double(f.QuadPart);
}

// Evaluates the call once and ends the process on failure, so the code after it can use the
// returned pointer without a test. Because it exits instead of returning, it also works inside the
// make_layouts lambda.
#define CHECK(x)                                                               \
    do {                                                                       \
        HRESULT hr_ = (x);                                                     \
        if (FAILED(hr_)) {                                                     \
            std::printf("failed: %s (0x%08lx)\n", #x, (unsigned long)hr_);     \
            std::exit(1);                                                      \
        }                                                                      \
    } while (0)

// The order must match names[] in main, whose index is compared with these values: "masks" is
// found at 4, which is kMasks.
enum Mode { kEmpty, kFills, kTarget, kRuns, kMasks };

// Draws a layout's runs through the target itself or through kept masks.
struct Renderer : IDWriteTextRenderer {
    // All three pointers are borrowed from main and never released here. A null masks sends every
    // run straight to the target.
    ID2D1RenderTarget* target = nullptr;
    ID2D1Brush* brush = nullptr;
    qob::RunMasks* masks = nullptr;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        *out = this;
        return S_OK;
    }
    // The counts are constant because the renderer lives on main's stack: a Release by DirectWrite
    // must not delete it.
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    // FALSE keeps pixel snapping on, so DirectWrite places baselines on whole pixels, working from
    // the transform and scale returned below.
    HRESULT STDMETHODCALLTYPE IsPixelSnappingDisabled(void*, BOOL* b) override {
        *b = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetCurrentTransform(void*, DWRITE_MATRIX* m) override {
        *m = {1, 0, 0, 1, 0, 0};
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPixelsPerDip(void*, FLOAT* p) override {
        *p = 1.0f;
        return S_OK;
    }
    // The layouts carry plain text with no underline, strikethrough or inline object, so these
    // three callbacks only have to report success.
    HRESULT STDMETHODCALLTYPE DrawUnderline(void*, FLOAT, FLOAT, const DWRITE_UNDERLINE*, IUnknown*) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DrawStrikethrough(void*, FLOAT, FLOAT, const DWRITE_STRIKETHROUGH*, IUnknown*) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DrawInlineObject(void*, FLOAT, FLOAT, IDWriteInlineObject*, BOOL, BOOL,
                                               IUnknown*) override {
        return S_OK;
    }
    // Reached from IDWriteTextLayout::Draw for each glyph run of a line; x and y are the run's
    // baseline origin, not its top left corner.
    HRESULT STDMETHODCALLTYPE DrawGlyphRun(void*, FLOAT x, FLOAT y, DWRITE_MEASURING_MODE mode,
                                           const DWRITE_GLYPH_RUN* run, const DWRITE_GLYPH_RUN_DESCRIPTION*,
                                           IUnknown*) override {
        // When the masks return false for a run, it falls through to the target, so it is still
        // drawn, at the target's cost.
        if (masks && masks->draw({x, y}, *run, mode, brush)) return S_OK;
        target->DrawGlyphRun({x, y}, run, brush, mode);
        return S_OK;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::printf("usage: notes_d2d_paint FONT.ttf empty|fills|target|runs|masks [fresh]\n");
        return 2;
    }
    const char* names[] = {"empty", "fills", "target", "runs", "masks"};
    // Stays -1 when no name matches, which ends the program with 2 before anything is created.
    int mode = -1;
    for (int i = 0; i < 5; ++i)
        if (std::strcmp(argv[2], names[i]) == 0) mode = i;
    if (mode < 0) return 2;
    bool fresh = argc > 3 && std::strcmp(argv[3], "fresh") == 0;
    wchar_t path[MAX_PATH];
    MultiByteToWideChar(CP_UTF8, 0, argv[1], -1, path, MAX_PATH);

    double t0 = now_ms();
    ID2D1Factory* d2d = nullptr;
    CHECK(D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, __uuidof(ID2D1Factory), nullptr,
                            reinterpret_cast<void**>(&d2d)));
    IDWriteFactory3* dw = nullptr;
    // An isolated factory does not share the cached font data of the process's shared factory.
    CHECK(DWriteCreateFactory(DWRITE_FACTORY_TYPE_ISOLATED, __uuidof(IDWriteFactory3),
                              reinterpret_cast<IUnknown**>(&dw)));
    // The font file goes through a font set into a private collection, so the text format can find
    // the family by name without the font being installed.
    IDWriteFontSetBuilder* builder = nullptr;
    CHECK(dw->CreateFontSetBuilder(&builder));
    IDWriteFontFaceReference* ref = nullptr;
    CHECK(dw->CreateFontFaceReference(path, nullptr, 0, DWRITE_FONT_SIMULATIONS_NONE, &ref));
    CHECK(builder->AddFontFaceReference(ref));
    IDWriteFontSet* set = nullptr;
    CHECK(builder->CreateFontSet(&set));
    IDWriteFontCollection1* collection = nullptr;
    CHECK(dw->CreateFontCollectionFromFontSet(set, &collection));
    IDWriteTextFormat* format = nullptr;
    CHECK(dw->CreateTextFormat(L"DejaVu Sans", collection, DWRITE_FONT_WEIGHT_NORMAL, DWRITE_FONT_STYLE_NORMAL,
                               DWRITE_FONT_STRETCH_NORMAL, 15.0f, L"en-us", &format));
    // A DC render target needs a format GDI can take, and this one matches the 32-bit DIB below.
    D2D1_RENDER_TARGET_PROPERTIES props = {D2D1_RENDER_TARGET_TYPE_DEFAULT,
                                           {DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED},
                                           0.0f,
                                           0.0f,
                                           D2D1_RENDER_TARGET_USAGE_NONE,
                                           D2D1_FEATURE_LEVEL_DEFAULT};
    ID2D1DCRenderTarget* target = nullptr;
    CHECK(d2d->CreateDCRenderTarget(&props, &target));
    std::printf("set-up (factories, font, render target) %.1f ms\n", now_ms() - t0);

    ID2D1SolidColorBrush* brush = nullptr;
    D2D1_COLOR_F ink = {0.1f, 0.1f, 0.1f, 1.0f};
    CHECK(target->CreateSolidColorBrush(&ink, nullptr, &brush));
    HDC dc = CreateCompatibleDC(nullptr);
    BITMAPINFO bi = {};
    // The negative height makes the rows run top down, so y = 0 is the first row in memory.
    bi.bmiHeader = {sizeof(BITMAPINFOHEADER), 600, -400, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bmp) return 1;
    // Must come before the first BindDC: a new memory DC holds only a 1 x 1 monochrome bitmap, and
    // the drawing has to land in the section.
    SelectObject(dc, bmp);
    RECT rc = {0, 0, 600, 400};

    IDWriteFactory2* dw2 = nullptr;
    CHECK(dw->QueryInterface(__uuidof(IDWriteFactory2), reinterpret_cast<void**>(&dw2)));
    // One object serves all six paints, so what it keeps from an early paint is there for the
    // later ones.
    qob::RunMasks masks(dw2, target);
    Renderer renderer;
    renderer.target = target;
    renderer.brush = brush;
    // This alone separates the modes runs and masks, which otherwise take the same path through
    // Renderer.
    renderer.masks = mode == kMasks ? &masks : nullptr;

    IDWriteTextLayout* layouts[27] = {};
    // Replaces all 27 layouts, releasing the old ones first; on the first call the array is still
    // all null.
    auto make_layouts = [&] {
        for (int i = 0; i < 27; ++i) {
            if (layouts[i]) layouts[i]->Release();
            wchar_t text[64];
            // The count returned leaves out the terminator and is passed on as the text length:
            // for i = 7 the line has 33 characters.
            int n = std::swprintf(text, 64, L"Note %d: a line of the list's text", i);
            CHECK(dw->CreateTextLayout(text, n, format, 560.0f, 20.0f, &layouts[i]));
        }
    };
    make_layouts();
    for (int pass = 0; pass < 6; ++pass) {
        // Pass 0 uses the layouts made above. Later ones are made before the clock is read, so
        // creating them is not part of the drawing time.
        if (fresh && pass > 0) make_layouts();
        double a = now_ms();
        // A DC render target must be bound before BeginDraw; binding it in every pass counts it as
        // part of each paint.
        CHECK(target->BindDC(dc, &rc));
        target->BeginDraw();
        D2D1_COLOR_F white = {1, 1, 1, 1};
        target->Clear(&white);
        for (int i = 0; i < 27 && mode != kEmpty; ++i) {
            // Rows are 14 units apart, so the last starts at 26 * 14 = 364, inside the height of
            // 400.
            float x = 20.0f, y = float(i * 14);
            if (mode == kFills) {
                D2D1_RECT_F r = {x, y, x + 8.0f, y + 10.0f};
                target->FillRectangle(&r, brush);
            } else if (mode == kTarget) {
                target->DrawTextLayout({x, y}, layouts[i], brush, D2D1_DRAW_TEXT_OPTIONS_NONE);
            } else {
                // The layout calls back into Renderer::DrawGlyphRun before Draw returns, so the
                // work of the callbacks falls within the drawing time.
                CHECK(layouts[i]->Draw(nullptr, &renderer, x, y));
            }
        }
        double b = now_ms();
        // Direct2D batches its commands and reports their errors here, so this check also covers
        // the drawing calls above, which return nothing.
        CHECK(target->EndDraw());
        double c = now_ms();
        std::printf("paint %d: drawing %.2f ms, EndDraw %.2f ms, in all %.2f ms\n", pass, b - a, c - b, c - a);
    }
    return 0;
}
