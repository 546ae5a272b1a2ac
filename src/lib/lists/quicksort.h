// The in-place quicksort of list_sort and strings_sort. Scripts see its
// exact order of equal keys (it is not stable) and, for list_sort, the
// sequence of comparator calls, so it is this algorithm and no other:
//
//   sort(lo, hi):
//     repeat
//       pivot = item[(lo + hi) >> 1]; i = lo; j = hi
//       repeat
//         ascending:  advance i while compare(pivot, item[i]) > 0
//                     retreat j while compare(pivot, item[j]) < 0
//         descending: advance i while compare(item[i], pivot) > 0
//                     retreat j while compare(item[j], pivot) < 0
//         if i <= j: swap items i and j; i += 1; j -= 1
//       while i <= j
//       the smaller part recursively (i..hi when j - lo >= hi - i, else
//       lo..j, each only when it holds two items or more), the larger one
//       by the loop
//     while lo < hi
//
// (So a list of one item gets one pass: two comparisons of the item with
// itself and a swap in place.)
//
// Bounds beyond that, which a consistent comparison never reaches: i stops
// at hi + 1 and j at lo - 1, and a pass that swapped nothing (only an
// inconsistent comparison, such as one that always answers 1, gets there)
// ends the range. So no comparison reads or writes outside lo..hi, and every
// range shrinks: the sort ends whatever the comparison answers.
//
// The policy P gives the items and the comparison:
//   P::Item               what the pivot keeps (a copy of an item)
//   Item item(int32_t i)  the item at i
//   void swap(int32_t i, int32_t j)
//   int32_t compare(const Item& a, const Item& b)
//   bool go_on()          asked after every comparison; false stops the sort
//                         (a comparator that raised, a list changed under it)
// Returns false when go_on stopped it.
#pragma once
#include <cstdint>

namespace qob {

template <class P>
bool quicksort(P& p, int32_t lo, int32_t hi, bool ascending) {
    do {
        const typename P::Item pivot = p.item(lo + ((hi - lo) >> 1));   // (lo + hi) >> 1 without overflow
        int32_t i = lo, j = hi;
        bool swapped = false;
        do {
            while (i <= hi) {
                int32_t c = ascending ? p.compare(pivot, p.item(i)) : p.compare(p.item(i), pivot);
                if (!p.go_on()) return false;
                if (c <= 0) break;
                ++i;
            }
            while (j >= lo) {
                int32_t c = ascending ? p.compare(pivot, p.item(j)) : p.compare(p.item(j), pivot);
                if (!p.go_on()) return false;
                if (c >= 0) break;
                --j;
            }
            if (i <= j) {
                p.swap(i, j);
                ++i;
                --j;
                swapped = true;
            }
        } while (i <= j);
        if (!swapped) return true;
        if (j - lo >= hi - i) {
            if (i < hi && !quicksort(p, i, hi, ascending)) return false;
            hi = j;
        } else {
            if (lo < j && !quicksort(p, lo, j, ascending)) return false;
            lo = i;
        }
    } while (lo < hi);
    return true;
}

}  // namespace qob
