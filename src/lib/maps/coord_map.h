// Coordinate maps: integer rectangles with a data pointer each, for hit
// testing (what lies under the mouse, and is it on an edge). The records
// are the package's structs CMap and CMapCoord, on the C heap; scripts read
// and write their fields directly.
//
// CMap (20 bytes)                      CMapCoord (32 bytes)
//   0  Border   int32  edge half-width    0  X1, 4 Y1, 8 X2, 12 Y2  int32 edges
//   4  Scaled   int32  divide points?    16  Test       int32  last hit test's answer
//   8  ScaleX   float                    20  Tag        int32  for scripts
//  12  ScaleY   float                    24  Data       pointer
//  16  Coords   CPointerList*, front     28  IsEnabled  bool; disabled ones are
//               first                             skipped by the hit tests
//
// Numbers that have no int form. Floats become ints by the conversion each
// operation names (truncation, floor, ceil). A value that is not a number or
// lies outside the int range has no such form: a rectangle made from it is
// not added (the add returns null) and a scaled point that becomes one hits
// nothing (a scale of 0 makes every point such a value: x / 0 is infinite,
// 0 / 0 not a number). The edge test computes X1 - Border and the like in 64
// bits, so no sum overflows.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/pointer_list.h"

namespace qob {

struct CMapCoord {
    int32_t X1, Y1, X2, Y2;
    int32_t Test;
    int32_t Tag;
    void* Data;
    uint8_t IsEnabled;
};
static_assert(sizeof(CMapCoord) == 32 && offsetof(CMapCoord, Test) == 16 && offsetof(CMapCoord, Tag) == 20 &&
              offsetof(CMapCoord, Data) == 24 && offsetof(CMapCoord, IsEnabled) == 28);

struct CMap {
    int32_t Border;
    int32_t Scaled;
    float ScaleX;
    float ScaleY;
    CPointerList* Coords;
};
static_assert(sizeof(CMap) == 20 && offsetof(CMap, ScaleX) == 8 && offsetof(CMap, Coords) == 16);

// The package's UIRect.
struct UIRect {
    float X, Y, Width, Height;
};
static_assert(sizeof(UIRect) == 16);

// CMapTestType, the answers of the hit tests.
enum MapTest : int32_t { map_left = 0, map_top = 1, map_right = 2, map_bottom = 3, map_none = 4 };

struct Edges {
    int32_t x1, y1, x2, y2;
};

// X1 = X, Y1 = Y, X2 = X + Width, Y2 = Y + Height (sums in single
// precision), each truncated toward zero.
std::optional<Edges> truncated_edges(const UIRect& r);
// floor(X), floor(Y), ceil(X + Width), ceil(Y + Height).
std::optional<Edges> outward_edges(const UIRect& r);
// The common part of two rectangles (touching ones meet in an empty one).
std::optional<Edges> intersection(const Edges& a, const Edges& b);

struct MapPoint {
    int32_t x, y;
};
// A point given to a hit test in map units: divided by ScaleX and ScaleY in
// single precision and truncated when the map is Scaled.
std::optional<MapPoint> map_point(const CMap* map, int32_t x, int32_t y);

// The first enabled rectangle with X1 <= x < X2 and Y1 <= y < Y2; its Test
// becomes None. Null when there is none.
CMapCoord* map_point_hit(const CMap* map, int32_t x, int32_t y);
// The first enabled rectangle within Border of one of its edges, Left or
// Right before Top or Bottom; its Test says which.
CMapCoord* map_edge_hit(const CMap* map, int32_t x, int32_t y);

}  // namespace qob
