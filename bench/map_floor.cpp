// The floor of the map benchmark (bench/map_hit.qas): the same 1,000
// rectangles in the same records (CMapCoord, each on the C heap, their
// addresses in a pointer array front first) and the same 10^6 points, hit
// tested by a plain loop. Prints hit_us and the same checks.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "lib/maps/coord_map.h"

#if defined(_WIN32)
#include <windows.h>
static int64_t now_us() {
    LARGE_INTEGER c, f;
    QueryPerformanceCounter(&c);
    QueryPerformanceFrequency(&f);
    return c.QuadPart / (f.QuadPart / 1000000);
}
#else
#include <ctime>
static int64_t now_us() { return static_cast<int64_t>(std::clock()); }
#endif

namespace {

uint32_t state = 1;
int32_t rand15() {
    state = (state * 1103515245u + 12345u) & 0x7FFFFFFFu;
    return static_cast<int32_t>(state >> 16);
}

}  // namespace

int main() {
    using qob::CMapCoord;
    std::vector<CMapCoord*> coords;
    for (int k = 0; k < 1000; ++k) {
        int32_t x = rand15() % 10000, y = rand15() % 10000;
        int32_t x2 = x + rand15() % 100 + 1;
        int32_t y2 = y + rand15() % 100 + 1;
        auto* c = static_cast<CMapCoord*>(std::calloc(1, sizeof(CMapCoord)));
        *c = CMapCoord{x, y, x2, y2, 4, 0, reinterpret_cast<void*>(static_cast<uintptr_t>(k + 1)), 1};
        coords.push_back(c);
    }
    CMapCoord* const* data = coords.data();
    const int32_t n = static_cast<int32_t>(coords.size());
    int32_t hits = 0, sum = 0;
    int64_t start = now_us();
    for (int t = 0; t < 1000000; ++t) {
        int32_t x = rand15() % 10000, y = rand15() % 10000;
        for (int32_t i = 0; i < n; ++i) {
            CMapCoord* c = data[i];
            if (c->IsEnabled && c->X1 <= x && x < c->X2 && c->Y1 <= y && y < c->Y2) {
                c->Test = 4;
                ++hits;
                sum += static_cast<int32_t>(reinterpret_cast<uintptr_t>(c->Data));
                break;
            }
        }
    }
    std::printf("hit_us %lld\n", static_cast<long long>(now_us() - start));
    std::printf("check_hits %d\ncheck_sum %d\n", hits, sum);
    for (CMapCoord* c : coords) std::free(c);
    return 0;
}
