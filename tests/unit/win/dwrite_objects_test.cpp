// The DirectWrite objects of the colour group under the system's own
// DirectWrite and Direct2D: the memory font loader and its stream over a
// package resource holding a TrueType font (DejaVu Sans from Debian's
// fonts-dejavu-core; its licence is in tests/unit/win/FONT-LICENSE.md), a
// font face and a font collection built from it, registering the loader
// again after unregistering it, and text drawn through D2DDrawTextLayout
// into a bitmap where the layout put it, in plain mode and with the colour
// path forced (the system has no colour glyphs for this font, so it draws
// the plain run); plain runs kept as masks between paints drawing what the
// target itself draws, in the brush's colour, wherever the run goes next.
#include <d2d1_1.h>
#include <dwrite_3.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "host/runtime.h"
#include "interp/stack_ops.h"
#include "lib/colour_run_masks_win.h"

namespace qob {
// The tests call these library functions the way a script does: arguments are pushed on the root
// frame's stack, the function runs, and a result is popped. The fixture puts a font into a Runtime
// as a resource, fetches the loader and finds the DirectWrite and Direct2D factories at run time.
// Its helpers then lead from font file to collection, render target and renderer, in that order.
// Drawing goes into a memory bitmap whose pixels are counted by colour or compared whole with an
// earlier paint.
void std_d2d_get_mem_font_loader(CallFrame* f);
void std_d2d_create_text_renderer(CallFrame* f);
void std_d2d_draw_text_layout(CallFrame* f);

namespace {

constexpr GUID kIidDWriteFactory = {0xb859ee5a, 0xd838, 0x4b5b, {0xa2, 0xe8, 0x1a, 0xdc, 0x7d, 0x93, 0xdb, 0x48}};
constexpr GUID kIidDWriteFactory2 = {0x0439fc60, 0xca44, 0x4994, {0x8d, 0xee, 0x3a, 0x9a, 0xf7, 0xb7, 0x32, 0xec}};
constexpr GUID kIidDWriteFactory3 = {0x9a1b41c3, 0xd3bb, 0x466a, {0x87, 0xfc, 0xfe, 0x67, 0x55, 0x6a, 0x3b, 0x65}};
constexpr GUID kIidFontSetBuilder1 = {0x3ff7715f, 0x3cdc, 0x4dc6, {0x9b, 0x72, 0xec, 0x56, 0x21, 0xdc, 0xca, 0xfd}};
constexpr GUID kIidD2DFactory = {0x06152247, 0x6f50, 0x465a, {0x92, 0x45, 0x11, 0x8b, 0xfd, 0x3b, 0x60, 0x07}};
constexpr GUID kIidUnknown = {0, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
// An id that the loader, its stream and the renderer must all refuse.
constexpr GUID kIidOther = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};

// Gives an empty vector when the file cannot be opened; SetUp turns that into a failed assertion
// with a message.
std::vector<uint8_t> read_font() {
    std::vector<uint8_t> bytes;
    FILE* f = std::fopen("Z:/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "rb");
    if (!f) return bytes;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
    return bytes;
}

// Owns one reference and releases it at the end of the scope. out() does not release what p
// already holds, so it is meant for an empty holder. Helpers take it by reference, because a copy
// would release the same pointer a second time. Locals are destroyed in reverse order, so a brush
// or renderer declared after its target goes before it.
template <class T>
struct Com {
    T* p = nullptr;
    ~Com() {
        if (p) p->Release();
    }
    T** out() { return &p; }
    T* operator->() const { return p; }
};

// A memory bitmap that Direct2D draws into through its device context and the tests read through
// bits. The counting methods take a box whose right and bottom edges are excluded and clip it to
// the bitmap, so callers may pass coordinates outside it. bits stays null if the section cannot be
// created, which each test checks before drawing.
struct Bitmap {
    HDC dc = nullptr;
    HBITMAP bmp = nullptr;
    uint32_t* bits = nullptr;
    int w, h;
    Bitmap(int w_, int h_) : w(w_), h(h_) {
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof bi.bmiHeader;
        bi.bmiHeader.biWidth = w;
        // A negative height makes the rows run from top to bottom. With 32 bits per pixel there is
        // no padding either, so pixel (x, y) is simply bits[y * w + x].
        bi.bmiHeader.biHeight = -h;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        dc = CreateCompatibleDC(nullptr);
        void* p = nullptr;
        bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &p, nullptr, 0);
        bits = static_cast<uint32_t*>(p);
        // The bitmap must be selected into the context, since BindDC draws on whatever the context
        // holds.
        if (bmp) SelectObject(dc, bmp);
    }
    ~Bitmap() {
        if (bmp) DeleteObject(bmp);
        if (dc) DeleteDC(dc);
    }
    // Looks at the lowest byte only, which is blue. White has 0xFF there, while black and pure red
    // both have 0, so red ink counts as dark too.
    bool dark(int x, int y) const { return (bits[y * w + x] & 0xFF) < 0x80; }
    bool red(int x, int y) const {
        uint32_t p = bits[y * w + x];
        // Only nearly pure red passes. A half-covered edge pixel such as 0xFF8080 fails on green
        // and blue, so red_in counts fewer pixels than dark_in would for the same shape.
        return (p >> 16 & 0xFF) > 0xC0 && (p >> 8 & 0xFF) < 0x60 && (p & 0xFF) < 0x60;
    }
    int red_in(int x0, int y0, int x1, int y1) const {
        int n = 0;
        for (int y = y0 < 0 ? 0 : y0; y < h && y < y1; ++y)
            for (int x = x0 < 0 ? 0 : x0; x < w && x < x1; ++x) n += red(x, y);
        return n;
    }
    // Dark in the red channel too: black ink, not red.
    int black_in(int x0, int y0, int x1, int y1) const {
        int n = 0;
        for (int y = y0 < 0 ? 0 : y0; y < h && y < y1; ++y)
            for (int x = x0 < 0 ? 0 : x0; x < w && x < x1; ++x)
                n += dark(x, y) && (bits[y * w + x] >> 16 & 0xFF) < 0x80;
        return n;
    }
    void clear() { std::fill(bits, bits + w * h, 0xFFFFFFFFu); }
    int dark_in(int x0, int y0, int x1, int y1) const {
        int n = 0;
        for (int y = y0 < 0 ? 0 : y0; y < h && y < y1; ++y)
            for (int x = x0 < 0 ? 0 : x0; x < w && x < x1; ++x) n += dark(x, y);
        return n;
    }
};

using CreateDW = HRESULT(WINAPI*)(DWRITE_FACTORY_TYPE, REFIID, IUnknown**);
using CreateD2D = HRESULT(WINAPI*)(D2D1_FACTORY_TYPE, REFIID, const D2D1_FACTORY_OPTIONS*, void**);

// Shared set-up for the tests. The Runtime owns the frame whose stack carries every call, and the
// loader can serve only resources of that Runtime. Helpers that assert are called through
// ASSERT_NO_FATAL_FAILURE, because a failed ASSERT leaves only the helper and not the test.
class DWriteObjects : public ::testing::Test {
  protected:
    void SetUp() override {
        font_ = read_font();
        ASSERT_FALSE(font_.empty()) << "DejaVuSans.ttf (fonts-dejavu-core) is not installed";
        // The key handed to DirectWrite later is this resource's address, so the resource has to
        // exist before any font file is made.
        resource_ = rt_.assembly.create_resource("DejaVuSans", font_.data(), static_cast<int32_t>(font_.size()));
        ASSERT_NE(resource_, nullptr);
        f_ = rt_.root_frame;
        std_d2d_get_mem_font_loader(f_);
        loader_ = static_cast<IDWriteFontFileLoader*>(pop_pointer(f_->stack));
        ASSERT_NE(loader_, nullptr);
        // Both libraries are loaded by name and their factory functions looked up, so the test
        // needs no import of either.
        dwrite_ = LoadLibraryA("dwrite.dll");
        d2d_ = LoadLibraryA("d2d1.dll");
        ASSERT_TRUE(dwrite_ && d2d_);
        dw_create_ = reinterpret_cast<CreateDW>(GetProcAddress(dwrite_, "DWriteCreateFactory"));
        d2d_create_ = reinterpret_cast<CreateD2D>(GetProcAddress(d2d_, "D2D1CreateFactory"));
        ASSERT_TRUE(dw_create_ && d2d_create_);
        // Starts each test in plain mode, even if an earlier one stopped while the colour path was
        // forced.
        SetEnvironmentVariableA("QOB_FORCE_COLOUR_GLYPHS", nullptr);
    }
    void TearDown() override {
        // The COM objects of a test are locals of its body and are gone by now. They have to be,
        // since their code lives in these libraries.
        if (dwrite_) FreeLibrary(dwrite_);
        if (d2d_) FreeLibrary(d2d_);
    }
    HRESULT stream(const void* key, UINT32 size, IDWriteFontFileStream** out) {
        return loader_->CreateStreamFromKey(key, size, out);
    }
    // An isolated DirectWrite factory asked for as iid, the loader registered
    // with it, and the font file of the package's resource.
    template <class F>
    void font_file(REFIID iid, Com<F>& dw, Com<IDWriteFontFile>& file) {
        // An isolated factory shares no state with others in the process, so registering the
        // loader here does not collide with another test's registration.
        ASSERT_EQ(dw_create_(DWRITE_FACTORY_TYPE_ISOLATED, iid, reinterpret_cast<IUnknown**>(dw.out())), S_OK);
        // Registration comes first: the factory accepts a file reference only for a loader it
        // knows.
        ASSERT_EQ(dw->RegisterFontFileLoader(loader_), S_OK);
        const ResourceDef* key = resource_;
        // The key is the pointer value itself, hence &key and sizeof key. The loader gets those
        // bytes back in CreateStreamFromKey and finds the resource by them.
        ASSERT_EQ(dw->CreateCustomFontFileReference(&key, sizeof key, loader_, file.out()), S_OK);
    }
    // A font collection of that one file, through a font set.
    void collection_of(IDWriteFactory* dw, IDWriteFontFile* file, Com<IDWriteFontCollection1>& collection) {
        Com<IDWriteFactory3> dw3;
        // Tests hold the factory under different interfaces, so the one that can build font sets
        // is asked for here.
        ASSERT_EQ(dw->QueryInterface(kIidDWriteFactory3, reinterpret_cast<void**>(dw3.out())), S_OK);
        Com<IDWriteFontSetBuilder> builder;
        ASSERT_EQ(dw3->CreateFontSetBuilder(builder.out()), S_OK);
        Com<IDWriteFontSetBuilder1> builder1;
        // AddFontFile belongs to the later builder interface; the first one has no call that takes
        // a whole file.
        ASSERT_EQ(builder->QueryInterface(kIidFontSetBuilder1, reinterpret_cast<void**>(builder1.out())), S_OK);
        ASSERT_EQ(builder1->AddFontFile(file), S_OK);
        Com<IDWriteFontSet> set;
        ASSERT_EQ(builder1->CreateFontSet(set.out()), S_OK);
        ASSERT_EQ(dw3->CreateFontCollectionFromFontSet(set.p, collection.out()), S_OK);
    }
    // A Direct2D factory and a DC render target of 32-bit BGRA pixels.
    void dc_target(D2D1_ALPHA_MODE alpha, Com<ID2D1Factory>& d2d, Com<ID2D1DCRenderTarget>& target) {
        ASSERT_EQ(d2d_create_(D2D1_FACTORY_TYPE_SINGLE_THREADED, kIidD2DFactory, nullptr,
                              reinterpret_cast<void**>(d2d.out())),
                  S_OK);
        // The fields left at zero, among them the resolution, ask for the defaults.
        D2D1_RENDER_TARGET_PROPERTIES props{};
        props.type = D2D1_RENDER_TARGET_TYPE_DEFAULT;
        props.pixelFormat = {DXGI_FORMAT_B8G8R8A8_UNORM, alpha};
        // The target has no surface yet; BindDC has to be called before each BeginDraw on a new
        // bitmap.
        ASSERT_EQ(d2d->CreateDCRenderTarget(&props, target.out()), S_OK);
    }
    // D2DCreateTextRenderer(factory, target).
    void make_renderer(IUnknown* dw, ID2D1RenderTarget* target, Com<IDWriteTextRenderer>& renderer) {
        // Arguments are pushed from left to right, so the last one ends on top.
        push_pointer(f_->stack, dw);
        push_pointer(f_->stack, target);
        std_d2d_create_text_renderer(f_);
        // The result goes straight into the holder without an AddRef; the reference the function
        // returned is the one released later.
        renderer.p = static_cast<IDWriteTextRenderer*>(pop_pointer(f_->stack));
        ASSERT_NE(renderer.p, nullptr);
    }
    // D2DDrawTextLayout(renderer, x, y, layout, brush, 0).
    void draw_layout(IDWriteTextRenderer* renderer, double x, double y, IDWriteTextLayout* layout, ID2D1Brush* brush) {
        push_pointer(f_->stack, renderer);
        push_double(f_->stack, x);
        push_double(f_->stack, y);
        push_pointer(f_->stack, layout);
        push_pointer(f_->stack, brush);
        push_int(f_->stack, 0);
        std_d2d_draw_text_layout(f_);
    }

    Runtime rt_;
    std::vector<uint8_t> font_;
    ResourceDef* resource_ = nullptr;
    CallFrame* f_ = nullptr;
    IDWriteFontFileLoader* loader_ = nullptr;
    HMODULE dwrite_ = nullptr, d2d_ = nullptr;
    CreateDW dw_create_ = nullptr;
    CreateD2D d2d_create_ = nullptr;
};

TEST_F(DWriteObjects, LoaderAndStreamServeTheResource) {
    // The pointer starts out non-null, so the check for null below proves that a refusal clears
    // it.
    void* out = &out;
    EXPECT_EQ(loader_->QueryInterface(kIidOther, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    ASSERT_EQ(loader_->QueryInterface(kIidUnknown, &out), S_OK);
    EXPECT_EQ(out, static_cast<void*>(loader_));
    // More releases than references: the loader stays.
    for (int i = 0; i < 5; ++i) loader_->Release();
    std_d2d_get_mem_font_loader(f_);
    // Asking again gives the same object, still usable after the surplus releases.
    EXPECT_EQ(pop_pointer(f_->stack), loader_);
    ASSERT_EQ(loader_->QueryInterface(kIidUnknown, &out), S_OK);

    const ResourceDef* key = resource_;
    Com<IDWriteFontFileStream> s;
    ASSERT_EQ(stream(&key, sizeof key, s.out()), S_OK);
    ASSERT_NE(s.p, nullptr);
    UINT64 size = 0;
    ASSERT_EQ(s->GetFileSize(&size), S_OK);
    EXPECT_EQ(size, font_.size());
    const void* start = nullptr;
    // Also non-null on purpose: a successful read has to clear the context.
    void* ctx = &ctx;
    // The last four bytes, ending exactly at the end of the file, are still allowed.
    EXPECT_EQ(s->ReadFileFragment(&start, size - 4, 4, &ctx), S_OK);
    // The fragment points into the resource's own bytes; nothing is copied for it.
    EXPECT_EQ(start, resource_->source + size - 4);
    EXPECT_EQ(ctx, nullptr);
    // One byte more than remains is refused, and the start pointer is cleared.
    EXPECT_EQ(s->ReadFileFragment(&start, size - 4, 5, &ctx), E_FAIL);
    EXPECT_EQ(start, nullptr);
    // An offset beyond the end is refused even when no bytes are asked for.
    EXPECT_EQ(s->ReadFileFragment(&start, size + 1, 0, &ctx), E_FAIL);
    // In 64 bits 8 + (2^64 - 4) wraps round to 4, which lies inside the file. Comparing the plain
    // sum with the size would let this read through.
    EXPECT_EQ(s->ReadFileFragment(&start, 8, UINT64(-4), &ctx), E_FAIL);
    // Set to 1 so that the zero below must have been written by the call.
    UINT64 time = 1;
    EXPECT_EQ(s->GetLastWriteTime(&time), E_NOTIMPL);
    EXPECT_EQ(time, 0u);
    EXPECT_EQ(s->QueryInterface(kIidOther, &out), E_NOINTERFACE);

    // Keys that are no resource of the package are refused.
    Com<IDWriteFontFileStream> bad;
    // This key has the right length, but the address it holds is that of the raw font bytes and
    // not of a resource.
    const void* not_resource = font_.data();
    EXPECT_EQ(stream(&not_resource, sizeof not_resource, bad.out()), E_INVALIDARG);
    EXPECT_EQ(bad.p, nullptr);
    // Three bytes are too few for a pointer, so the length alone rules this key out.
    EXPECT_EQ(stream(&key, 3, bad.out()), E_INVALIDARG);
}

TEST_F(DWriteObjects, FontsFromTheResourceDrawWhereLaidOut) {
    Com<IDWriteFactory> dw;
    Com<IDWriteFontFile> file;
    ASSERT_NO_FATAL_FAILURE(font_file(kIidDWriteFactory, dw, file));
    // Unregistered and registered again.
    ASSERT_EQ(dw->UnregisterFontFileLoader(loader_), S_OK);
    ASSERT_EQ(dw->RegisterFontFileLoader(loader_), S_OK);
    BOOL supported = FALSE;
    DWRITE_FONT_FILE_TYPE ftype;
    DWRITE_FONT_FACE_TYPE fface;
    UINT32 faces = 0;
    // Analyze has to read the font through the loader's stream, so it shows that a file reference
    // made before the loader was unregistered works after it is registered again.
    ASSERT_EQ(file->Analyze(&supported, &ftype, &fface, &faces), S_OK);
    EXPECT_TRUE(supported);
    Com<IDWriteFontFace> face;
    ASSERT_EQ(dw->CreateFontFace(DWRITE_FONT_FACE_TYPE_TRUETYPE, 1, &file.p, 0, DWRITE_FONT_SIMULATIONS_NONE, face.out()),
              S_OK);
    UINT32 cp = 'H';
    UINT16 glyph = 0;
    ASSERT_EQ(face->GetGlyphIndices(&cp, 1, &glyph), S_OK);
    // Glyph 0 is the font's missing-glyph shape, so any other index means the character was found.
    EXPECT_NE(glyph, 0);

    // A collection of the one font.
    Com<IDWriteFontCollection1> collection;
    ASSERT_NO_FATAL_FAILURE(collection_of(dw.p, file.p, collection));
    UINT32 index = 0;
    BOOL exists = FALSE;
    ASSERT_EQ(collection->FindFamilyName(L"DejaVu Sans", &index, &exists), S_OK);
    ASSERT_TRUE(exists);

    Com<IDWriteTextFormat> format;
    // The collection is passed explicitly, so the family comes from the resource and not from
    // fonts installed on the system.
    ASSERT_EQ(dw->CreateTextFormat(L"DejaVu Sans", collection.p, DWRITE_FONT_WEIGHT_NORMAL, DWRITE_FONT_STYLE_NORMAL,
                                   DWRITE_FONT_STRETCH_NORMAL, 40.0f, L"en-us", format.out()),
              S_OK);
    Com<IDWriteTextLayout> layout;
    ASSERT_EQ(dw->CreateTextLayout(L"HH", 2, format.p, 300.0f, 80.0f, layout.out()), S_OK);
    DWRITE_TEXT_METRICS m{};
    ASSERT_EQ(layout->GetMetrics(&m), S_OK);
    ASSERT_GT(m.width, 10.0f);

    Com<ID2D1Factory> d2d;
    Com<ID2D1DCRenderTarget> target;
    ASSERT_NO_FATAL_FAILURE(dc_target(D2D1_ALPHA_MODE_IGNORE, d2d, target));

    const float ox = 40.0f, oy = 10.0f;
    // Both rounds draw the same layout and must pass the same checks; only the environment
    // variable differs.
    for (int forced = 0; forced < 2; ++forced) {
        SCOPED_TRACE(forced ? "colour path forced" : "plain");
        // Set before the renderer is created and the text drawn, so both steps see the mode of
        // this round.
        SetEnvironmentVariableA("QOB_FORCE_COLOUR_GLYPHS", forced ? "1" : nullptr);
        Bitmap bmp(400, 100);
        ASSERT_NE(bmp.bits, nullptr);
        RECT rc = {0, 0, bmp.w, bmp.h};
        // Each round has its own bitmap, so the shared target has to be bound again.
        ASSERT_EQ(target->BindDC(bmp.dc, &rc), S_OK);
        Com<ID2D1SolidColorBrush> brush;
        D2D1_COLOR_F black = {0, 0, 0, 1};
        ASSERT_EQ(target->CreateSolidColorBrush(&black, nullptr, brush.out()), S_OK);

        Com<IDWriteTextRenderer> renderer;
        ASSERT_NO_FATAL_FAILURE(make_renderer(dw.p, target.p, renderer));
        void* out = &out;
        EXPECT_EQ(renderer->QueryInterface(kIidOther, &out), E_NOINTERFACE);

        target->BeginDraw();
        D2D1_COLOR_F white = {1, 1, 1, 1};
        target->Clear(&white);
        draw_layout(renderer.p, ox, oy, layout.p, brush.p);
        ASSERT_EQ(target->EndDraw(nullptr, nullptr), S_OK);
        // GDI may still hold drawing back in its queue. The flush completes it before the pixels
        // are read directly from memory.
        GdiFlush();

        // Ink inside the laid-out box, none left of it or right of it.
        int x0 = static_cast<int>(ox + m.left), x1 = static_cast<int>(ox + m.left + m.width + 1);
        // The far edges get one extra pixel because the cast cuts off fractions: an edge at 56.4
        // becomes 57, so the pixel it touches is still inside.
        int y0 = static_cast<int>(oy + m.top), y1 = static_cast<int>(oy + m.top + m.height + 1);
        EXPECT_GT(bmp.dark_in(x0, y0, x1, y1), 100);
        // Two pixels on either side are left out of the check, as smoothed edges may reach
        // slightly over the box.
        EXPECT_EQ(bmp.dark_in(0, 0, x0 - 2, bmp.h), 0);
        EXPECT_EQ(bmp.dark_in(x1 + 2, 0, bmp.w, bmp.h), 0);
        // The two H: each half of the box has ink.
        int mid = (x0 + x1) / 2;
        EXPECT_GT(bmp.dark_in(x0, y0, mid, y1), 40);
        EXPECT_GT(bmp.dark_in(mid, y0, x1, y1), 40);
    }
    // Puts plain mode back for whatever runs next in this process.
    SetEnvironmentVariableA("QOB_FORCE_COLOUR_GLYPHS", nullptr);
    EXPECT_EQ(dw->UnregisterFontFileLoader(loader_), S_OK);
}

// Plain runs through the renderer: the first paint rasterises them, later
// paints draw the kept masks. Each paint is compared with what the target
// draws by itself.
TEST_F(DWriteObjects, KeptRunsDrawWhatTheTargetDraws) {
    Com<IDWriteFactory> dw;
    Com<IDWriteFontFile> file;
    ASSERT_NO_FATAL_FAILURE(font_file(kIidDWriteFactory, dw, file));
    Com<IDWriteFontCollection1> collection;
    ASSERT_NO_FATAL_FAILURE(collection_of(dw.p, file.p, collection));
    Com<IDWriteTextFormat> format;
    ASSERT_EQ(dw->CreateTextFormat(L"DejaVu Sans", collection.p, DWRITE_FONT_WEIGHT_NORMAL, DWRITE_FONT_STYLE_NORMAL,
                                   DWRITE_FONT_STRETCH_NORMAL, 24.0f, L"en-us", format.out()),
              S_OK);
    Com<IDWriteTextLayout> layout;
    ASSERT_EQ(dw->CreateTextLayout(L"Hello HH", 8, format.p, 300.0f, 40.0f, layout.out()), S_OK);
    DWRITE_TEXT_METRICS m{};
    ASSERT_EQ(layout->GetMetrics(&m), S_OK);

    Com<ID2D1Factory> d2d;
    Com<ID2D1DCRenderTarget> target;
    ASSERT_NO_FATAL_FAILURE(dc_target(D2D1_ALPHA_MODE_PREMULTIPLIED, d2d, target));
    Bitmap bmp(400, 160);
    ASSERT_NE(bmp.bits, nullptr);
    RECT rc = {0, 0, bmp.w, bmp.h};
    // The red brush is there to show that a kept run takes its colour at drawing time and not from
    // its first paint.
    Com<ID2D1SolidColorBrush> black, red;
    D2D1_COLOR_F k = {0, 0, 0, 1}, r = {1, 0, 0, 1};
    ASSERT_EQ(target->CreateSolidColorBrush(&k, nullptr, black.out()), S_OK);
    ASSERT_EQ(target->CreateSolidColorBrush(&r, nullptr, red.out()), S_OK);

    Com<IDWriteTextRenderer> renderer;
    // One renderer serves every paint in this test, so runs kept by one paint are there for the
    // next.
    ASSERT_NO_FATAL_FAILURE(make_renderer(dw.p, target.p, renderer));

    // One paint: the layout at (x, y) through the renderer, or through the
    // target itself; a transform on the target when given.
    auto paint = [&](IDWriteTextLayout* l, float x, float y, ID2D1Brush* brush, bool own, const D2D1_MATRIX_3X2_F* tf) {
        // Every paint starts from white, so no ink of the one before can be counted.
        bmp.clear();
        EXPECT_EQ(target->BindDC(bmp.dc, &rc), S_OK);
        target->BeginDraw();
        D2D1_COLOR_F white = {1, 1, 1, 1};
        target->Clear(&white);
        if (tf) target->SetTransform(tf);
        if (own) {
            target->DrawTextLayout({x, y}, l, brush, D2D1_DRAW_TEXT_OPTIONS_NONE);
        } else {
            draw_layout(renderer.p, x, y, l, brush);
        }
        // The transform stays on the target after EndDraw, so without this reset the scaled paint
        // would also scale all later ones.
        D2D1_MATRIX_3X2_F id = {1, 0, 0, 1, 0, 0};
        target->SetTransform(&id);
        EXPECT_EQ(target->EndDraw(nullptr, nullptr), S_OK);
        GdiFlush();
        // Returns a copy, because the next paint overwrites the same bitmap.
        return std::vector<uint32_t>(bmp.bits, bmp.bits + bmp.w * bmp.h);
    };
    auto box_x0 = [&](float x) { return static_cast<int>(x + m.left); };
    auto box_x1 = [&](float x) { return static_cast<int>(x + m.left + m.width + 1); };
    // The rows are fixed for layouts drawn at y = 10; the columns are worked out per paint because
    // x changes.
    const int y0 = static_cast<int>(10 + m.top), y1 = static_cast<int>(10 + m.top + m.height + 1);

    std::vector<uint32_t> own = paint(layout.p, 40, 10, black.p, true, nullptr);
    int own_ink = bmp.dark_in(0, 0, bmp.w, bmp.h);
    // Makes sure the reference paint drew something; with no ink at all the comparisons below
    // would say little.
    ASSERT_GT(own_ink, 200);
    std::vector<uint32_t> first = paint(layout.p, 40, 10, black.p, false, nullptr);
    int ink = bmp.dark_in(box_x0(40), y0, box_x1(40), y1);
    // The smoothing may differ between the two ways of drawing, so a fifth is allowed: 1000 dark
    // pixels in the reference accept 800 to 1200.
    EXPECT_NEAR(ink, own_ink, own_ink / 5);
    EXPECT_EQ(bmp.dark_in(0, 0, bmp.w, bmp.h), ink) << "ink outside the layout's box";
    std::vector<uint32_t> again = paint(layout.p, 40, 10, black.p, false, nullptr);
    // Here the pixels must be identical, since both paints go through the renderer with the same
    // run, place and brush.
    EXPECT_TRUE(again == first) << "a kept run drew other pixels than its first paint";

    // Elsewhere and in another colour: the same run, moved and red.
    paint(layout.p, 90, 10, red.p, false, nullptr);
    // The margin is wider than above because ink was counted with dark() and this paint with
    // red(), which treat half-covered edge pixels differently.
    EXPECT_NEAR(bmp.red_in(box_x0(90), y0, box_x1(90), y1), ink, ink / 4);
    EXPECT_EQ(bmp.red_in(0, 0, box_x0(90) - 1, bmp.h), 0);
    // Red ink also counts as dark, so black_in is needed to prove that no black is left over.
    EXPECT_EQ(bmp.black_in(0, 0, bmp.w, bmp.h), 0) << "ink in another colour";

    // A range's drawing effect names its brush: the first word red, the
    // rest black.
    Com<IDWriteTextLayout> coloured;
    ASSERT_EQ(dw->CreateTextLayout(L"Hello HH", 8, format.p, 300.0f, 40.0f, coloured.out()), S_OK);
    // The range is a start and a length: the five letters of the first word. The text after it
    // keeps the brush passed to the draw call.
    ASSERT_EQ(coloured->SetDrawingEffect(red.p, {0, 5}), S_OK);
    paint(coloured.p, 40, 10, black.p, false, nullptr);
    Com<IDWriteTextLayout> word;
    ASSERT_EQ(dw->CreateTextLayout(L"Hello ", 6, format.p, 300.0f, 40.0f, word.out()), S_OK);
    DWRITE_TEXT_METRICS wm{};
    ASSERT_EQ(word->GetMetrics(&wm), S_OK);
    // The border between the colours is found by measuring the first word with its space. The
    // plain width leaves trailing spaces out and would put the border too far left.
    int mid = static_cast<int>(40 + m.left + wm.widthIncludingTrailingWhitespace);
    EXPECT_GT(bmp.red_in(box_x0(40), y0, mid, y1), 40);
    EXPECT_EQ(bmp.black_in(box_x0(40), y0, mid, y1), 0);
    EXPECT_EQ(bmp.red_in(mid, y0, box_x1(40), y1), 0);
    EXPECT_GT(bmp.black_in(mid, y0, box_x1(40), y1), 40);

    // An underline: a bar under the text across the underlined range.
    Com<IDWriteTextLayout> underlined;
    ASSERT_EQ(dw->CreateTextLayout(L"Hello HH", 8, format.p, 300.0f, 40.0f, underlined.out()), S_OK);
    ASSERT_EQ(underlined->SetUnderline(TRUE, {0, 8}), S_OK);
    paint(underlined.p, 40, 10, black.p, false, nullptr);
    int under = bmp.dark_in(0, 0, bmp.w, bmp.h);
    // A bar one pixel thick adds about one dark pixel per pixel of width. For a text 100 wide,
    // more than 80 extra are required, which leaves room for its ends and smoothing.
    EXPECT_GT(under - ink, static_cast<int>(m.width * 0.8f)) << "no underline";
    paint(underlined.p, 40, 10, black.p, true, nullptr);
    EXPECT_NEAR(under, bmp.dark_in(0, 0, bmp.w, bmp.h), own_ink / 5);

    // A scaled target draws the run itself, twice as large.
    D2D1_MATRIX_3X2_F twice = {2, 0, 0, 2, 0, 0};
    // Doubling moves the origin from (20, 5) to (40, 10), the place of the earlier paints.
    paint(layout.p, 20, 5, black.p, false, &twice);
    int scaled = bmp.dark_in(0, 0, bmp.w, bmp.h);
    // Twice the size in both directions is about four times the ink; three times is enough to rule
    // out an unscaled run.
    EXPECT_GT(scaled, ink * 3);
    EXPECT_EQ(bmp.dark_in(0, 0, 38, bmp.h), 0);

    // More runs than are kept: the store starts over and still draws.
    bmp.clear();
    ASSERT_EQ(target->BindDC(bmp.dc, &rc), S_OK);
    target->BeginDraw();
    // Each number is a different text and so a different run. All of them are drawn between one
    // BeginDraw and EndDraw, so the store has to start over in the middle of a paint.
    for (int i = 0; i < 1100; ++i) {
        wchar_t text[16];
        int n = swprintf(text, 16, L"%d", i);
        Com<IDWriteTextLayout> l;
        ASSERT_EQ(dw->CreateTextLayout(text, n, format.p, 300.0f, 40.0f, l.out()), S_OK);
        draw_layout(renderer.p, 40.0, 10.0, l.p, black.p);
    }
    ASSERT_EQ(target->EndDraw(nullptr, nullptr), S_OK);
    std::vector<uint32_t> after = paint(layout.p, 40, 10, black.p, false, nullptr);
    // Whether the first layout's masks survived or were made anew, its pixels must match the first
    // paint exactly.
    EXPECT_TRUE(after == first);
    EXPECT_EQ(dw->UnregisterFontFileLoader(loader_), S_OK);
}

// The kept masks themselves: which runs they take, when a run is one they
// already have, and what they draw against the target's own run.
TEST_F(DWriteObjects, RunMasksKeepOneMaskPerRunAndPosition) {
    Com<IDWriteFactory2> dw;
    Com<IDWriteFontFile> file;
    ASSERT_NO_FATAL_FAILURE(font_file(kIidDWriteFactory2, dw, file));
    Com<IDWriteFontFace> face;
    ASSERT_EQ(dw->CreateFontFace(DWRITE_FONT_FACE_TYPE_TRUETYPE, 1, &file.p, 0, DWRITE_FONT_SIMULATIONS_NONE, face.out()),
              S_OK);
    UINT32 cps[3] = {'H', 'o', 'H'};
    UINT16 glyphs[3] = {};
    ASSERT_EQ(face->GetGlyphIndices(cps, 3, glyphs), S_OK);
    // The advances are given by hand, so the run is 20 + 16 + 20 = 56 wide whatever the font says;
    // the box checked further down relies on that.
    FLOAT advances[3] = {20.0f, 16.0f, 20.0f};
    // Zeroed fields mean no glyph offsets, upright glyphs and left-to-right text.
    DWRITE_GLYPH_RUN run{};
    run.fontFace = face.p;
    run.fontEmSize = 24.0f;
    run.glyphCount = 3;
    run.glyphIndices = glyphs;
    run.glyphAdvances = advances;

    Com<ID2D1Factory> d2d;
    Com<ID2D1DCRenderTarget> target;
    ASSERT_NO_FATAL_FAILURE(dc_target(D2D1_ALPHA_MODE_PREMULTIPLIED, d2d, target));
    Bitmap bmp(200, 60);
    ASSERT_NE(bmp.bits, nullptr);
    RECT rc = {0, 0, bmp.w, bmp.h};
    Com<ID2D1SolidColorBrush> black;
    D2D1_COLOR_F k = {0, 0, 0, 1};
    ASSERT_EQ(target->CreateSolidColorBrush(&k, nullptr, black.out()), S_OK);
    // A bitmap brush is no colour the masks can take.
    Com<ID2D1Bitmap> one;
    // One opaque black pixel: the brush would paint black as well, so only its kind can be the
    // reason for refusing it.
    uint32_t px = 0xFF000000u;
    D2D1_BITMAP_PROPERTIES bp = {{DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED}, 96.0f, 96.0f};
    ASSERT_EQ(target->CreateBitmap(D2D1_SIZE_U{1, 1}, &px, 4, &bp, one.out()), S_OK);
    Com<ID2D1BitmapBrush> pattern;
    ASSERT_EQ(target->CreateBitmapBrush(one.p, nullptr, nullptr, pattern.out()), S_OK);

    RunMasks masks(dw.p, target.p);
    // Takes the drawing as a function, so the target's own run and the masks go through the same
    // clearing, binding and flushing.
    auto paint = [&](auto draw) {
        bmp.clear();
        EXPECT_EQ(target->BindDC(bmp.dc, &rc), S_OK);
        target->BeginDraw();
        D2D1_COLOR_F white = {1, 1, 1, 1};
        target->Clear(&white);
        draw();
        EXPECT_EQ(target->EndDraw(nullptr, nullptr), S_OK);
        GdiFlush();
        return std::vector<uint32_t>(bmp.bits, bmp.bits + bmp.w * bmp.h);
    };
    std::vector<uint32_t> own =
        paint([&] { target->DrawGlyphRun({20.0f, 40.0f}, &run, black.p, DWRITE_MEASURING_MODE_NATURAL); });
    int own_ink = bmp.dark_in(0, 0, bmp.w, bmp.h);
    ASSERT_GT(own_ink, 100);

    // The rows run in order against one RunMasks, so kept is a running total and moving a row
    // changes the numbers. A whole-pixel move reuses the mask; half a pixel needs a second one,
    // because the smoothed edges differ. The two refused rows must leave the total at 2.
    struct Case {
        const char* what;
        D2D1_POINT_2F at;
        bool scaled;
        bool solid;
        bool taken;
        size_t kept;   // masks kept after the draw
    } cases[] = {
        {"first draw", {20.0f, 40.0f}, false, true, true, 1},
        {"the same run again", {20.0f, 40.0f}, false, true, true, 1},
        {"moved by whole pixels", {60.0f, 45.0f}, false, true, true, 1},
        {"moved by a fraction", {20.5f, 40.0f}, false, true, true, 2},
        {"a scaled target", {20.0f, 40.0f}, true, true, false, 2},
        {"a bitmap brush", {20.0f, 40.0f}, false, false, false, 2},
    };
    std::vector<uint32_t> first;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool taken = false;
        std::vector<uint32_t> got = paint([&] {
            D2D1_MATRIX_3X2_F tf = {c.scaled ? 2.0f : 1.0f, 0, 0, c.scaled ? 2.0f : 1.0f, 0, 0};
            // Set inside the drawing function, after the target was cleared, so draw() finds the
            // scale already in place.
            target->SetTransform(&tf);
            // Both brushes are cast to their common base because the two arms of the conditional
            // need one type.
            taken = masks.draw(c.at, run, DWRITE_MEASURING_MODE_NATURAL,
                               c.solid ? static_cast<ID2D1Brush*>(black.p) : static_cast<ID2D1Brush*>(pattern.p));
            D2D1_MATRIX_3X2_F id = {1, 0, 0, 1, 0, 0};
            target->SetTransform(&id);
            // draw() has to leave the antialias mode at its default, or the caller's later drawing
            // on this target would change.
            EXPECT_EQ(target->GetAntialiasMode(), D2D1_ANTIALIAS_MODE_PER_PRIMITIVE);
        });
        EXPECT_EQ(taken, c.taken);
        EXPECT_EQ(masks.size(), c.kept);
        // A refused run is left for the caller to draw, so there are no mask pixels to check.
        if (!c.taken) continue;
        int ink = bmp.dark_in(0, 0, bmp.w, bmp.h);
        EXPECT_NEAR(ink, own_ink, own_ink / 5);
        int x = static_cast<int>(c.at.x), y = static_cast<int>(c.at.y);
        // Every dark pixel must lie near the run: for (20, 40) the box is x 18 to 82 and y 10 to
        // 48, which holds the 56 pixels of advance with some room. A mask drawn at an old position
        // would fall outside it.
        EXPECT_EQ(bmp.dark_in(x - 2, y - 30, x + 62, y + 8), ink) << "ink away from the run";
        if (first.empty()) first = got;
        // Only draws at exactly the first position can match pixel for pixel. The moved ones are
        // judged by their amount of ink and its place.
        if (c.at.x == 20.0f && c.at.y == 40.0f) EXPECT_TRUE(got == first);
    }
    EXPECT_EQ(dw->UnregisterFontFileLoader(loader_), S_OK);
}

}  // namespace
}  // namespace qob
