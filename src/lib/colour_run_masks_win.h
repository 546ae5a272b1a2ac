// Glyph runs kept as alpha masks between paints.
//
// A software Direct2D (Wine's, over a software OpenGL) draws each glyph run
// by rasterising it and uploading the coverage as a new texture: about a
// millisecond a run, every paint. A list repainted with the same texts pays
// that once here (the text renderer keeps masks only for targets that do not
// say they draw in hardware): the first draw of a run rasterises it with DirectWrite
// (grayscale coverage, the rendering mode the font face recommends) into an
// A8 bitmap of the render target; later draws of the same run at the same
// sub-pixel position fill the mask's rectangle through it with the brush's
// colour. Only what this reproduces takes the path: a solid colour brush on
// an unscaled, unrotated 96-dpi target with text that is not drawn as
// outlines; draw() returns false for anything else and the caller draws
// the run through the target as before.
#pragma once

#include <d2d1.h>
#include <dwrite_2.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace qob {

class RunMasks {
  public:
    // Holds a reference on the factory; the target is the caller's and must
    // outlive this (the text renderer holds one on it).
    RunMasks(IDWriteFactory2* factory, ID2D1RenderTarget* target);
    ~RunMasks();
    RunMasks(const RunMasks&) = delete;
    RunMasks& operator=(const RunMasks&) = delete;

    bool draw(D2D1_POINT_2F origin, const DWRITE_GLYPH_RUN& run, DWRITE_MEASURING_MODE measuring, ID2D1Brush* brush);

    size_t size() const { return masks_.size(); }

  private:
    struct Mask {
        IDWriteFontFace* face = nullptr;   // referenced: the key holds its address
        ID2D1BitmapBrush* brush = nullptr;
        ID2D1RectangleGeometry* shape = nullptr;
        int left = 0, top = 0;            // offset from the origin's whole pixel
        size_t bytes = 0;
    };
    bool make(const DWRITE_GLYPH_RUN& run, DWRITE_MEASURING_MODE measuring, DWRITE_RENDERING_MODE rendering,
              float fx, float fy, Mask& out);
    ID2D1BitmapBrush* colour(ID2D1SolidColorBrush* brush);
    void clear();

    IDWriteFactory2* factory_;
    ID2D1RenderTarget* target_;
    ID2D1Factory* d2d_ = nullptr;
    IDWriteRenderingParams* params_ = nullptr;
    std::unordered_map<std::string, Mask> masks_;
    std::unordered_map<uint32_t, ID2D1BitmapBrush*> colours_;
    size_t bytes_ = 0;
    std::string key_;   // reused for the lookups
};

}  // namespace qob
