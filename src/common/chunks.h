#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <vector>

namespace larkbox {

// Successive slices of n items; the last may be shorter; none for an empty input.
template <typename T>
std::vector<std::span<const T>> chunks(std::span<const T> items, std::size_t n) {
    std::vector<std::span<const T>> slices;
    if (n == 0) return slices;
    for (std::size_t start = 0; start < items.size(); start += n)
        slices.push_back(items.subspan(start, std::min(n, items.size() - start)));
    return slices;
}

template <typename T>
std::vector<std::span<const T>> chunks(const std::vector<T>& items, std::size_t n) {
    return chunks(std::span<const T>(items), n);
}

}  // namespace larkbox
