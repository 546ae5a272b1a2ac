// CPointerList: the growable pointer array in which the runtime keeps every
// sequence that scripts may read (members of a class, methods, list items).
//
//   offset  field     meaning
//   0       Data      Capacity pointer slots on the native heap (null after a clear)
//   4       Count     slots in use
//   8       Capacity  slots allocated
//
// Growth when full: +Capacity/4 above 64, +16 from 9 to 64, +4 up to 8; so
// from empty 4, 8, 12, 28, 44, 60, 76, 95, 118, 147, ... Removal never shrinks.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qob {

struct CPointerList {
    void** Data;
    int32_t Count;
    int32_t Capacity;

    static CPointerList* create();            // zeroed, on the native heap
    static void destroy(CPointerList* list);  // frees the array and the record, not the items

    void add(void* item);
    void insert(int32_t index, void* item);   // 0 <= index <= Count
    void remove_at(int32_t index);
    void clear();                             // frees the array
    // Reallocates the array to exactly n >= Count slots (n 0 frees it); the
    // list is unchanged when that fails (std::bad_alloc).
    void set_capacity(int32_t n);
    void* at(int32_t i) const { return Data[i]; }
    int32_t index_of(const void* item) const;

    static int32_t grown_capacity(int32_t capacity);

  private:
    void grow();
};
static_assert(sizeof(CPointerList) == 12);
static_assert(offsetof(CPointerList, Count) == 4 && offsetof(CPointerList, Capacity) == 8);

}  // namespace qob
