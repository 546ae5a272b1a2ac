/*
 * Keeps raw pointers in a malloc array that the list owns, while the items stay the caller's. add
 * and insert call grow when Count reaches Capacity; grow asks grown_capacity for the next step,
 * and set_capacity changes the fields only after realloc has succeeded.
 */
#include "core/pointer_list.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace qob {

CPointerList* CPointerList::create() {
    auto* l = static_cast<CPointerList*>(std::calloc(1, sizeof(CPointerList)));
    if (!l) throw std::bad_alloc();
    return l;
}

void CPointerList::destroy(CPointerList* list) {
    if (!list) return;
    std::free(list->Data);
    std::free(list);
}

// From 76 the step is 76 / 4 = 19, giving 95; near INT32_MAX the result is clamped before the sum
// can overflow.
int32_t CPointerList::grown_capacity(int32_t capacity) {
    if (capacity > 64) return capacity > INT32_MAX - capacity / 4 ? INT32_MAX : capacity + capacity / 4;
    if (capacity > 8) return capacity + 16;
    return capacity + 4;
}

void CPointerList::grow() {
    int32_t cap = grown_capacity(Capacity);
    if (cap <= Capacity) throw std::bad_alloc();   // no larger count of slots exists
    set_capacity(cap);
}

void CPointerList::set_capacity(int32_t n) {
    if (n == Capacity) return;
    if (n <= 0) {
        std::free(Data);
        Data = nullptr;
        Capacity = 0;
        return;
    }
    // A slot count whose bytes a 32-bit size cannot hold fails like any
    // allocation that is too large.
    if (static_cast<uint64_t>(n) * sizeof(void*) > SIZE_MAX) throw std::bad_alloc();
    auto* d = static_cast<void**>(std::realloc(Data, static_cast<size_t>(n) * sizeof(void*)));
    if (!d) throw std::bad_alloc();
    Data = d;
    Capacity = n;
}

void CPointerList::add(void* item) {
    if (Count == Capacity) grow();
    Data[Count++] = item;
}

// Growing comes before any slot moves, so a failed allocation leaves the list as it was. The index
// is not checked.
void CPointerList::insert(int32_t index, void* item) {
    if (Count == Capacity) grow();
    std::memmove(Data + index + 1, Data + index, static_cast<size_t>(Count - index) * sizeof(void*));
    Data[index] = item;
    ++Count;
}

// Needs 0 <= index < Count. The slot just past the new Count keeps its old pointer.
void CPointerList::remove_at(int32_t index) {
    std::memmove(Data + index, Data + index + 1, static_cast<size_t>(Count - index - 1) * sizeof(void*));
    --Count;
}

void CPointerList::clear() {
    std::free(Data);
    Data = nullptr;
    Count = 0;
    Capacity = 0;
}

int32_t CPointerList::index_of(const void* item) const {
    for (int32_t i = 0; i < Count; ++i)
        if (Data[i] == item) return i;
    return -1;
}

}  // namespace qob
