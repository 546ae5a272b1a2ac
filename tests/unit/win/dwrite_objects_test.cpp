// The DirectWrite objects of the colour group under the system's own
// DirectWrite and Direct2D: the memory font loader and its stream over a
// package resource holding a TrueType font (DejaVu Sans from Debian's
// fonts-dejavu-core; its licence is in tests/unit/win/FONT-LICENSE.md), a
// font face and a font collection built from it, registering the loader
// again after unregistering it, and text drawn through D2DDrawTextLayout
// into a bitmap where the layout put it, in plain mode and with the colour
// path forced (the system has no colour glyphs for this font, so it draws
// the plain run).
#include <d2d1_1.h>
#include <dwrite_3.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <vector>

#include "host/runtime.h"
#include "interp/stack_ops.h"

namespace qob {
void std_d2d_get_mem_font_loader(CallFrame* f);
void std_d2d_create_text_renderer(CallFrame* f);
void std_d2d_draw_text_layout(CallFrame* f);

namespace {

constexpr GUID kIidDWriteFactory = {0xb859ee5a, 0xd838, 0x4b5b, {0xa2, 0xe8, 0x1a, 0xdc, 0x7d, 0x93, 0xdb, 0x48}};
constexpr GUID kIidDWriteFactory3 = {0x9a1b41c3, 0xd3bb, 0x466a, {0x87, 0xfc, 0xfe, 0x67, 0x55, 0x6a, 0x3b, 0x65}};
constexpr GUID kIidFontSetBuilder1 = {0x3ff7715f, 0x3cdc, 0x4dc6, {0x9b, 0x72, 0xec, 0x56, 0x21, 0xdc, 0xca, 0xfd}};
constexpr GUID kIidD2DFactory = {0x06152247, 0x6f50, 0x465a, {0x92, 0x45, 0x11, 0x8b, 0xfd, 0x3b, 0x60, 0x07}};
constexpr GUID kIidUnknown = {0, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr GUID kIidOther = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};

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

template <class T>
struct Com {
    T* p = nullptr;
    ~Com() {
        if (p) p->Release();
    }
    T** out() { return &p; }
    T* operator->() const { return p; }
};

struct Bitmap {
    HDC dc = nullptr;
    HBITMAP bmp = nullptr;
    uint32_t* bits = nullptr;
    int w, h;
    Bitmap(int w_, int h_) : w(w_), h(h_) {
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof bi.bmiHeader;
        bi.bmiHeader.biWidth = w;
        bi.bmiHeader.biHeight = -h;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        dc = CreateCompatibleDC(nullptr);
        void* p = nullptr;
        bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &p, nullptr, 0);
        bits = static_cast<uint32_t*>(p);
        if (bmp) SelectObject(dc, bmp);
    }
    ~Bitmap() {
        if (bmp) DeleteObject(bmp);
        if (dc) DeleteDC(dc);
    }
    bool dark(int x, int y) const { return (bits[y * w + x] & 0xFF) < 0x80; }
    int dark_in(int x0, int y0, int x1, int y1) const {
        int n = 0;
        for (int y = y0 < 0 ? 0 : y0; y < h && y < y1; ++y)
            for (int x = x0 < 0 ? 0 : x0; x < w && x < x1; ++x) n += dark(x, y);
        return n;
    }
};

class DWriteObjects : public ::testing::Test {
  protected:
    void SetUp() override {
        font_ = read_font();
        ASSERT_FALSE(font_.empty()) << "DejaVuSans.ttf (fonts-dejavu-core) is not installed";
        resource_ = rt_.assembly.create_resource("DejaVuSans", font_.data(), static_cast<int32_t>(font_.size()));
        ASSERT_NE(resource_, nullptr);
        f_ = rt_.root_frame;
        std_d2d_get_mem_font_loader(f_);
        loader_ = static_cast<IDWriteFontFileLoader*>(pop_pointer(f_->stack));
        ASSERT_NE(loader_, nullptr);
        dwrite_ = LoadLibraryA("dwrite.dll");
        d2d_ = LoadLibraryA("d2d1.dll");
        ASSERT_TRUE(dwrite_ && d2d_);
    }
    void TearDown() override {
        if (dwrite_) FreeLibrary(dwrite_);
        if (d2d_) FreeLibrary(d2d_);
    }
    HRESULT stream(const void* key, UINT32 size, IDWriteFontFileStream** out) {
        return loader_->CreateStreamFromKey(key, size, out);
    }

    Runtime rt_;
    std::vector<uint8_t> font_;
    ResourceDef* resource_ = nullptr;
    CallFrame* f_ = nullptr;
    IDWriteFontFileLoader* loader_ = nullptr;
    HMODULE dwrite_ = nullptr, d2d_ = nullptr;
};

TEST_F(DWriteObjects, LoaderAndStreamServeTheResource) {
    void* out = &out;
    EXPECT_EQ(loader_->QueryInterface(kIidOther, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    ASSERT_EQ(loader_->QueryInterface(kIidUnknown, &out), S_OK);
    EXPECT_EQ(out, static_cast<void*>(loader_));
    // More releases than references: the loader stays.
    for (int i = 0; i < 5; ++i) loader_->Release();
    std_d2d_get_mem_font_loader(f_);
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
    void* ctx = &ctx;
    EXPECT_EQ(s->ReadFileFragment(&start, size - 4, 4, &ctx), S_OK);
    EXPECT_EQ(start, resource_->source + size - 4);
    EXPECT_EQ(ctx, nullptr);
    EXPECT_EQ(s->ReadFileFragment(&start, size - 4, 5, &ctx), E_FAIL);
    EXPECT_EQ(start, nullptr);
    EXPECT_EQ(s->ReadFileFragment(&start, size + 1, 0, &ctx), E_FAIL);
    EXPECT_EQ(s->ReadFileFragment(&start, 8, UINT64(-4), &ctx), E_FAIL);
    UINT64 time = 1;
    EXPECT_EQ(s->GetLastWriteTime(&time), E_NOTIMPL);
    EXPECT_EQ(time, 0u);
    EXPECT_EQ(s->QueryInterface(kIidOther, &out), E_NOINTERFACE);

    // Keys that are no resource of the package are refused.
    Com<IDWriteFontFileStream> bad;
    const void* not_resource = font_.data();
    EXPECT_EQ(stream(&not_resource, sizeof not_resource, bad.out()), E_INVALIDARG);
    EXPECT_EQ(bad.p, nullptr);
    EXPECT_EQ(stream(&key, 3, bad.out()), E_INVALIDARG);
}

TEST_F(DWriteObjects, FontsFromTheResourceDrawWhereLaidOut) {
    using CreateDW = HRESULT(WINAPI*)(DWRITE_FACTORY_TYPE, REFIID, IUnknown**);
    using CreateD2D = HRESULT(WINAPI*)(D2D1_FACTORY_TYPE, REFIID, const D2D1_FACTORY_OPTIONS*, void**);
    auto dw_create = reinterpret_cast<CreateDW>(GetProcAddress(dwrite_, "DWriteCreateFactory"));
    auto d2d_create = reinterpret_cast<CreateD2D>(GetProcAddress(d2d_, "D2D1CreateFactory"));
    ASSERT_TRUE(dw_create && d2d_create);
    Com<IDWriteFactory> dw;
    ASSERT_EQ(dw_create(DWRITE_FACTORY_TYPE_ISOLATED, kIidDWriteFactory, reinterpret_cast<IUnknown**>(dw.out())), S_OK);

    // Register, unregister, register again.
    ASSERT_EQ(dw->RegisterFontFileLoader(loader_), S_OK);
    ASSERT_EQ(dw->UnregisterFontFileLoader(loader_), S_OK);
    ASSERT_EQ(dw->RegisterFontFileLoader(loader_), S_OK);

    const ResourceDef* key = resource_;
    Com<IDWriteFontFile> file;
    ASSERT_EQ(dw->CreateCustomFontFileReference(&key, sizeof key, loader_, file.out()), S_OK);
    BOOL supported = FALSE;
    DWRITE_FONT_FILE_TYPE ftype;
    DWRITE_FONT_FACE_TYPE fface;
    UINT32 faces = 0;
    ASSERT_EQ(file->Analyze(&supported, &ftype, &fface, &faces), S_OK);
    EXPECT_TRUE(supported);
    Com<IDWriteFontFace> face;
    ASSERT_EQ(dw->CreateFontFace(DWRITE_FONT_FACE_TYPE_TRUETYPE, 1, &file.p, 0, DWRITE_FONT_SIMULATIONS_NONE, face.out()),
              S_OK);
    UINT32 cp = 'H';
    UINT16 glyph = 0;
    ASSERT_EQ(face->GetGlyphIndices(&cp, 1, &glyph), S_OK);
    EXPECT_NE(glyph, 0);

    // A collection of the one font.
    Com<IDWriteFactory3> dw3;
    ASSERT_EQ(dw->QueryInterface(kIidDWriteFactory3, reinterpret_cast<void**>(dw3.out())), S_OK);
    Com<IDWriteFontSetBuilder> builder;
    ASSERT_EQ(dw3->CreateFontSetBuilder(builder.out()), S_OK);
    Com<IDWriteFontSetBuilder1> builder1;
    ASSERT_EQ(builder->QueryInterface(kIidFontSetBuilder1, reinterpret_cast<void**>(builder1.out())), S_OK);
    ASSERT_EQ(builder1->AddFontFile(file.p), S_OK);
    Com<IDWriteFontSet> set;
    ASSERT_EQ(builder1->CreateFontSet(set.out()), S_OK);
    Com<IDWriteFontCollection1> collection;
    ASSERT_EQ(dw3->CreateFontCollectionFromFontSet(set.p, collection.out()), S_OK);
    UINT32 index = 0;
    BOOL exists = FALSE;
    ASSERT_EQ(collection->FindFamilyName(L"DejaVu Sans", &index, &exists), S_OK);
    ASSERT_TRUE(exists);

    Com<IDWriteTextFormat> format;
    ASSERT_EQ(dw->CreateTextFormat(L"DejaVu Sans", collection.p, DWRITE_FONT_WEIGHT_NORMAL, DWRITE_FONT_STYLE_NORMAL,
                                   DWRITE_FONT_STRETCH_NORMAL, 40.0f, L"en-us", format.out()),
              S_OK);
    Com<IDWriteTextLayout> layout;
    ASSERT_EQ(dw->CreateTextLayout(L"HH", 2, format.p, 300.0f, 80.0f, layout.out()), S_OK);
    DWRITE_TEXT_METRICS m{};
    ASSERT_EQ(layout->GetMetrics(&m), S_OK);
    ASSERT_GT(m.width, 10.0f);

    Com<ID2D1Factory> d2d;
    ASSERT_EQ(d2d_create(D2D1_FACTORY_TYPE_SINGLE_THREADED, kIidD2DFactory, nullptr, reinterpret_cast<void**>(d2d.out())),
              S_OK);
    D2D1_RENDER_TARGET_PROPERTIES props{};
    props.type = D2D1_RENDER_TARGET_TYPE_DEFAULT;
    props.pixelFormat = {DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_IGNORE};
    Com<ID2D1DCRenderTarget> target;
    ASSERT_EQ(d2d->CreateDCRenderTarget(&props, target.out()), S_OK);

    const float ox = 40.0f, oy = 10.0f;
    for (int forced = 0; forced < 2; ++forced) {
        SCOPED_TRACE(forced ? "colour path forced" : "plain");
        SetEnvironmentVariableA("QOB_FORCE_COLOUR_GLYPHS", forced ? "1" : nullptr);
        Bitmap bmp(400, 100);
        ASSERT_NE(bmp.bits, nullptr);
        RECT rc = {0, 0, bmp.w, bmp.h};
        ASSERT_EQ(target->BindDC(bmp.dc, &rc), S_OK);
        Com<ID2D1SolidColorBrush> brush;
        D2D1_COLOR_F black = {0, 0, 0, 1};
        ASSERT_EQ(target->CreateSolidColorBrush(&black, nullptr, brush.out()), S_OK);

        push_pointer(f_->stack, dw.p);
        push_pointer(f_->stack, static_cast<ID2D1RenderTarget*>(target.p));
        std_d2d_create_text_renderer(f_);
        Com<IDWriteTextRenderer> renderer;
        renderer.p = static_cast<IDWriteTextRenderer*>(pop_pointer(f_->stack));
        ASSERT_NE(renderer.p, nullptr);
        void* out = &out;
        EXPECT_EQ(renderer->QueryInterface(kIidOther, &out), E_NOINTERFACE);

        target->BeginDraw();
        D2D1_COLOR_F white = {1, 1, 1, 1};
        target->Clear(&white);
        push_pointer(f_->stack, renderer.p);
        push_double(f_->stack, ox);
        push_double(f_->stack, oy);
        push_pointer(f_->stack, layout.p);
        push_pointer(f_->stack, static_cast<ID2D1Brush*>(brush.p));
        push_int(f_->stack, 0);
        std_d2d_draw_text_layout(f_);
        ASSERT_EQ(target->EndDraw(nullptr, nullptr), S_OK);
        GdiFlush();

        // Ink inside the laid-out box, none left of it or right of it.
        int x0 = static_cast<int>(ox + m.left), x1 = static_cast<int>(ox + m.left + m.width + 1);
        int y0 = static_cast<int>(oy + m.top), y1 = static_cast<int>(oy + m.top + m.height + 1);
        EXPECT_GT(bmp.dark_in(x0, y0, x1, y1), 100);
        EXPECT_EQ(bmp.dark_in(0, 0, x0 - 2, bmp.h), 0);
        EXPECT_EQ(bmp.dark_in(x1 + 2, 0, bmp.w, bmp.h), 0);
        // The two H: each half of the box has ink.
        int mid = (x0 + x1) / 2;
        EXPECT_GT(bmp.dark_in(x0, y0, mid, y1), 40);
        EXPECT_GT(bmp.dark_in(mid, y0, x1, y1), 40);
    }
    SetEnvironmentVariableA("QOB_FORCE_COLOUR_GLYPHS", nullptr);
    EXPECT_EQ(dw->UnregisterFontFileLoader(loader_), S_OK);
}

}  // namespace
}  // namespace qob
