/*
 * Does the arithmetic behind coordinate maps: float rectangles become integer edges, and points
 * are matched against a map's rectangles. Results without an int form come back as empty
 * optionals, to be checked before use. The hit tests expect points already converted by map_point.
 * Both walk the list from index 0 and stop at the first match, so list order is priority, and they
 * write only the Test of the rectangle they return.
 */
#include "lib/maps/coord_map.h"

#include <cmath>

namespace qob {

namespace {

// Single precision, whatever precision the FPU would keep in between.
float sum(float a, float b) {
    // The volatile store forces the value into a real float, dropping extra bits a register may
    // hold.
    volatile float r = a + b;
    return r;
}
float quotient(float a, float b) {
    volatile float r = a / b;
    return r;
}

// The int of an already integral double, or none outside the int range
// (not-a-number included).
std::optional<int32_t> as_int(double v) {
    // Negated so that a NaN, which fails every comparison, is refused too; casting such values
    // would be undefined.
    if (!(v >= -2147483648.0 && v <= 2147483647.0)) return std::nullopt;
    return static_cast<int32_t>(v);
}

template <double (*Round)(double)>
std::optional<Edges> edges_of(float x1, float y1, float x2, float y2) {
    auto a = as_int(Round(x1)), b = as_int(Round(y1)), c = as_int(Round(x2)), d = as_int(Round(y2));
    if (!a || !b || !c || !d) return std::nullopt;
    return Edges{*a, *b, *c, *d};
}

double truncated(double v) { return std::trunc(v); }
double floored(double v) { return std::floor(v); }
double ceiled(double v) { return std::ceil(v); }

}  // namespace

std::optional<Edges> truncated_edges(const UIRect& r) {
    return edges_of<truncated>(r.X, r.Y, sum(r.X, r.Width), sum(r.Y, r.Height));
}

std::optional<Edges> outward_edges(const UIRect& r) {
    auto lt = edges_of<floored>(r.X, r.Y, r.X, r.Y);
    // Only the first pair of each result is used; the zeros fill the other slots. X 1.5 with Width
    // 2 gives 1 and ceil(3.5) = 4.
    auto rb = edges_of<ceiled>(sum(r.X, r.Width), sum(r.Y, r.Height), 0.0f, 0.0f);
    if (!lt || !rb) return std::nullopt;
    return Edges{lt->x1, lt->y1, rb->x1, rb->y1};
}

std::optional<Edges> intersection(const Edges& a, const Edges& b) {
    // Strict tests let touching edges through: spans 0..5 and 5..9 give 5..5, which map_point_hit
    // can never match.
    if (a.x2 < b.x1 || b.x2 < a.x1 || a.y2 < b.y1 || b.y2 < a.y1) return std::nullopt;
    return Edges{a.x1 > b.x1 ? a.x1 : b.x1, a.y1 > b.y1 ? a.y1 : b.y1, a.x2 < b.x2 ? a.x2 : b.x2,
                 a.y2 < b.y2 ? a.y2 : b.y2};
}

std::optional<MapPoint> map_point(const CMap* map, int32_t x, int32_t y) {
    if (!map->Scaled) return MapPoint{x, y};
    // Rounds toward zero: x = -3 with ScaleX 2 gives -1.5, then -1.
    auto sx = as_int(std::trunc(quotient(static_cast<float>(x), map->ScaleX)));
    auto sy = as_int(std::trunc(quotient(static_cast<float>(y), map->ScaleY)));
    if (!sx || !sy) return std::nullopt;
    return MapPoint{*sx, *sy};
}

CMapCoord* map_point_hit(const CMap* map, int32_t x, int32_t y) {
    const CPointerList* list = map->Coords;
    if (!list) return nullptr;
    void* const* d = list->Data;
    for (int32_t i = 0, n = list->Count; i < n; ++i) {
        auto* c = static_cast<CMapCoord*>(d[i]);
        // All five tests at once, without a branch each: a point lies
        // outside nearly every rectangle, and five unpredictable branches
        // per rectangle would cost more than the tests.
        int inside = (c->X1 <= x) & (x < c->X2) & (c->Y1 <= y) & (y < c->Y2) & (c->IsEnabled != 0);
        if (__builtin_expect(inside, 0)) {
            c->Test = map_none;
            return c;
        }
    }
    return nullptr;
}

CMapCoord* map_edge_hit(const CMap* map, int32_t x, int32_t y) {
    const CPointerList* list = map->Coords;
    if (!list) return nullptr;
    const int64_t b = map->Border, px = x, py = y;
    for (int32_t i = 0; i < list->Count; ++i) {
        auto* c = static_cast<CMapCoord*>(list->Data[i]);
        if (!c->IsEnabled) continue;
        const int64_t x1 = c->X1, y1 = c->Y1, x2 = c->X2, y2 = c->Y2;
        // -1 stands for no edge found, as map_left is 0.
        int32_t test = -1;
        // With Border 1 and X1 = 10, px 9 to 11 is Left, but only within Y1..Y2; a point
        // diagonally off a corner, outside both spans, hits nothing.
        if (y1 <= py && py <= y2) {
            if (x1 - b <= px && px <= x1 + b) test = map_left;
            else if (x2 - b <= px && px <= x2 + b) test = map_right;
        }
        if (test < 0 && x1 <= px && px <= x2) {
            if (y1 - b <= py && py <= y1 + b) test = map_top;
            else if (y2 - b <= py && py <= y2 + b) test = map_bottom;
        }
        if (test >= 0) {
            c->Test = test;
            return c;
        }
    }
    return nullptr;
}

}  // namespace qob
