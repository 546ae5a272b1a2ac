// The maps group: coordinate maps (map_*), their rectangles and the hit
// tests. Records and arithmetic are in coord_map.h.
#include <cstdlib>
#include <new>

#include "core/heap.h"
#include "core/name_hash.h"
#include "lib/maps/coord_map.h"
#include "lib/std_group.h"

namespace qob {

static_assert(name_hash("map_add_rect") == 0x5E2ABD92u);
static_assert(name_hash("map_add_rect_top") == 0x31DFE3C9u);
static_assert(name_hash("map_add_rectf") == 0x155EC995u);
static_assert(name_hash("map_add_rect_top_ex") == 0x793E2EF4u);
static_assert(name_hash("map_remove_coord") == 0xB3E8C560u);
static_assert(name_hash("map_update_coord") == 0x25E5281Cu);
static_assert(name_hash("map_disable_area") == 0x63FFDC10u);
static_assert(name_hash("map_hit_test") == 0x5E78DA12u);
static_assert(name_hash("map_rectf_test") == 0xD27F6526u);

namespace {

// Maps and rectangles come from the runtime heap: rectangles of one map then
// lie close together, which the hit tests, reading them all in turn, feel.
void free_coord(void* c) { heap::free(c, sizeof(CMapCoord)); }

// A map's list of rectangles (a map whose Coords a script set to null gets
// a new, empty one).
CPointerList* coords(CMap* map) {
    if (!map->Coords) map->Coords = CPointerList::create();
    return map->Coords;
}

CMapCoord* coord_at(CMap* map, int32_t i) { return static_cast<CMapCoord*>(map->Coords->Data[i]); }

// A new rectangle, enabled, Tag 0, Test None, appended or put on top
// (index 0, found first). Null (nothing added) without edges.
CMapCoord* add(CMap* map, const std::optional<Edges>& e, void* data, bool top) {
    if (!e) return nullptr;
    CPointerList* list = coords(map);
    auto* c = static_cast<CMapCoord*>(heap::alloc_zeroed(sizeof(CMapCoord)));
    *c = CMapCoord{e->x1, e->y1, e->x2, e->y2, map_none, 0, data, 1};
    try {
        if (top)
            list->insert(0, c);
        else
            list->add(c);
    } catch (...) {
        free_coord(c);
        throw;
    }
    return c;
}

Edges edges_of(const CMapCoord* c) { return {c->X1, c->Y1, c->X2, c->Y2}; }

int32_t index_with_data(CMap* map, void* data) {
    CPointerList* list = map->Coords;
    if (!list) return -1;
    for (int32_t i = 0; i < list->Count; ++i)
        if (coord_at(map, i)->Data == data) return i;
    return -1;
}

void remove_at(CMap* map, int32_t i) {
    CMapCoord* c = coord_at(map, i);
    map->Coords->remove_at(i);
    free_coord(c);
}

void clear(CMap* map) {
    CPointerList* list = map->Coords;
    if (!list) return;
    for (int32_t i = 0; i < list->Count; ++i) free_coord(list->Data[i]);
    list->clear();
}

// map_create() -> a map with Border 1, unscaled (1.0), no rectangles.
void std_map_create(CallFrame* f) {
    auto* map = static_cast<CMap*>(heap::alloc_zeroed(sizeof(CMap)));
    *map = CMap{1, 0, 1.0f, 1.0f, nullptr};
    auto release = [](CMap* m) {
        CPointerList::destroy(m->Coords);
        heap::free(m, sizeof(CMap));
    };
    try {
        map->Coords = CPointerList::create();
    } catch (...) {
        release(map);
        throw;
    }
    push_new(f->stack, map, release);
}

// map_clear(map): every rectangle freed, Coords emptied.
void std_map_clear(CallFrame* f) {
    auto [map] = pop_args<NotNull<CMap>>(f);
    clear(map);
}

// map_free(map): as map_clear, then the list and the map.
void std_map_free(CallFrame* f) {
    auto [map] = pop_args<NotNull<CMap>>(f);
    clear(map);
    CPointerList::destroy(map->Coords);
    heap::free(map, sizeof(CMap));
}

template <bool Top>
void std_map_add_coord(CallFrame* f) {
    auto [map, x1, y1, x2, y2, data] = pop_args<NotNull<CMap>, int32_t, int32_t, int32_t, int32_t, void*>(f);
    push_pointer(f->stack, add(map, Edges{x1, y1, x2, y2}, data, Top));
}

// map_add_rect(_top)(map, source coord, data): a copy of the source's edges.
template <bool Top>
void std_map_add_rect(CallFrame* f) {
    auto [map, source, data] = pop_args<NotNull<CMap>, NotNull<CMapCoord>, void*>(f);
    push_pointer(f->stack, add(map, edges_of(source), data, Top));
}

// map_add_rectf(_top)(map, rect, data): the rectangle truncated to ints.
template <bool Top>
void std_map_add_rectf(CallFrame* f) {
    auto [map, rect, data] = pop_args<NotNull<CMap>, NotNull<UIRect>, void*>(f);
    push_pointer(f->stack, add(map, truncated_edges(*rect), data, Top));
}

// map_add_rectf_top_ex(map, a, b, data): on top, the intersection of a and b
// each rounded outwards; null when they do not meet.
void std_map_add_rectf_top_ex(CallFrame* f) {
    auto [map, a, b, data] = pop_args<NotNull<CMap>, NotNull<UIRect>, NotNull<UIRect>, void*>(f);
    auto ea = outward_edges(*a), eb = outward_edges(*b);
    std::optional<Edges> common;
    if (ea && eb) common = intersection(*ea, *eb);
    push_pointer(f->stack, add(map, common, data, true));
}

// map_add_rect_top_ex(map, a, b, data): on top, the intersection of two
// rectangles' edges; null when they do not meet.
void std_map_add_rect_top_ex(CallFrame* f) {
    auto [map, a, b, data] = pop_args<NotNull<CMap>, NotNull<CMapCoord>, NotNull<CMapCoord>, void*>(f);
    push_pointer(f->stack, add(map, intersection(edges_of(a), edges_of(b)), data, true));
}

// map_remove(map, data): the first rectangle with that data removed and freed.
void std_map_remove(CallFrame* f) {
    auto [map, data] = pop_args<NotNull<CMap>, void*>(f);
    int32_t i = index_with_data(map, data);
    if (i >= 0) remove_at(map, i);
}

// map_remove_coord(map, coord): that rectangle removed and freed, if it is the map's.
void std_map_remove_coord(CallFrame* f) {
    auto [map, coord] = pop_args<NotNull<CMap>, void*>(f);
    int32_t i = map->Coords ? map->Coords->index_of(coord) : -1;
    if (i >= 0) remove_at(map, i);
}

// map_update_coord(map, data, source): the source's edges copied into the
// first rectangle with that data.
void std_map_update_coord(CallFrame* f) {
    auto [map, data, source] = pop_args<NotNull<CMap>, void*, NotNull<CMapCoord>>(f);
    int32_t i = index_with_data(map, data);
    if (i < 0) return;
    CMapCoord* c = coord_at(map, i);
    c->X1 = source->X1;
    c->Y1 = source->Y1;
    c->X2 = source->X2;
    c->Y2 = source->Y2;
}

// map_disable_area(map, r): every enabled rectangle inside r (edges
// included) disabled.
void std_map_disable_area(CallFrame* f) {
    auto [map, r] = pop_args<NotNull<CMap>, NotNull<CMapCoord>>(f);
    CPointerList* list = map->Coords;
    if (!list) return;
    for (int32_t i = 0; i < list->Count; ++i) {
        CMapCoord* c = coord_at(map, i);
        if (c->IsEnabled && r->X1 <= c->X1 && c->X2 <= r->X2 && r->Y1 <= c->Y1 && c->Y2 <= r->Y2) c->IsEnabled = 0;
    }
}

// map_get_coord_with_data(map, data) -> the first rectangle with that data, or null.
void std_map_get_coord_with_data(CallFrame* f) {
    auto [map, data] = pop_args<NotNull<CMap>, void*>(f);
    int32_t i = index_with_data(map, data);
    push_pointer(f->stack, i >= 0 ? coord_at(map, i) : nullptr);
}

CMapCoord* point_hit(CMap* map, int32_t x, int32_t y) {
    auto p = map_point(map, x, y);
    return p ? map_point_hit(map, p->x, p->y) : nullptr;
}

// map_get_coord(map, x, y) -> the rectangle under the point, or null.
void std_map_get_coord(CallFrame* f) {
    auto [map, x, y] = pop_args<NotNull<CMap>, int32_t, int32_t>(f);
    push_pointer(f->stack, point_hit(map, x, y));
}

// map_get_data(map, x, y) -> the data of the rectangle under the point, or null.
void std_map_get_data(CallFrame* f) {
    auto [map, x, y] = pop_args<NotNull<CMap>, int32_t, int32_t>(f);
    CMapCoord* c = point_hit(map, x, y);
    push_pointer(f->stack, c ? c->Data : nullptr);
}

// map_hit_test(map, x, y) -> the rectangle whose edge is at the point, or null.
void std_map_hit_test(CallFrame* f) {
    auto [map, x, y] = pop_args<NotNull<CMap>, int32_t, int32_t>(f);
    auto p = map_point(map, x, y);
    push_pointer(f->stack, p ? map_edge_hit(map, p->x, p->y) : nullptr);
}

// map_rectf_test(map, rect, excluded) -> the first other rectangle that meets
// the truncated rect (edges included, disabled ones too), or null.
void std_map_rectf_test(CallFrame* f) {
    auto [map, rect, excluded] = pop_args<NotNull<CMap>, NotNull<UIRect>, void*>(f);
    auto e = truncated_edges(*rect);
    CMapCoord* found = nullptr;
    if (e && map->Coords)
        for (int32_t i = 0; i < map->Coords->Count && !found; ++i) {
            CMapCoord* c = coord_at(map, i);
            if (c != excluded && c->X2 >= e->x1 && c->X1 <= e->x2 && c->Y2 >= e->y1 && c->Y1 <= e->y2) found = c;
        }
    push_pointer(f->stack, found);
}

}  // namespace

const StdBinding kMapFunctions[] = {
    {"map_create", std_map_create},
    {"map_clear", std_map_clear},
    {"map_free", std_map_free},
    {"map_add_coord", std_map_add_coord<false>},
    {"map_add_coord_top", std_map_add_coord<true>},
    {"map_add_rect", std_map_add_rect<false>},
    {"map_add_rect_top", std_map_add_rect<true>},
    {"map_add_rectf", std_map_add_rectf<false>},
    {"map_add_rectf_top", std_map_add_rectf<true>},
    {"map_add_rectf_top_ex", std_map_add_rectf_top_ex},
    {"map_add_rect_top_ex", std_map_add_rect_top_ex},
    {"map_remove", std_map_remove},
    {"map_remove_coord", std_map_remove_coord},
    {"map_update_coord", std_map_update_coord},
    {"map_disable_area", std_map_disable_area},
    {"map_get_coord_with_data", std_map_get_coord_with_data},
    {"map_get_coord", std_map_get_coord},
    {"map_get_data", std_map_get_data},
    {"map_hit_test", std_map_hit_test},
    {"map_rectf_test", std_map_rectf_test},
};
QOB_STD_GROUP(maps, kMapFunctions);

}  // namespace qob
