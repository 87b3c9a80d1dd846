#pragma once

#include <cstddef>
#include <algorithm>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace vexa {

// Gives back the room a burst made in a table of remote peers once the burst has gone: when
// fewer than a quarter of the vector's slots hold an element (and it has more than minRoom),
// its elements move into a vector with twice their count of room, at least minRoom. A table
// grown by a flood of peers otherwise keeps its largest block to the process's end, on a page
// of the heap the flood grew, holding that page. Halving only below a quarter keeps a table
// that shrinks and grows by one from reallocating each time. Elements must move without
// throwing; if the smaller block cannot be had the vector is left as it was.
template <class T>
void giveBackBurstRoom(std::vector<T>& v, size_t minRoom = 16) noexcept {
    static_assert(std::is_nothrow_move_constructible<T>::value, "elements move without throwing");
    if (v.capacity() <= minRoom || v.size() * 4 >= v.capacity()) {
        return;
    }
    try {
        std::vector<T> smaller;
        smaller.reserve(std::max(minRoom, 2 * v.size()));
        for (T& e : v) {
            smaller.push_back(std::move(e));
        }
        v.swap(smaller);
    } catch (std::bad_alloc const&) {
        // Keeps the larger room: nothing is lost but the memory it holds.
    }
}

}  // namespace vexa
