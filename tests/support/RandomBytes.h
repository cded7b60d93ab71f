#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace duruz::test {

// Reproducible random content: the same seed gives the same bytes.
inline std::vector<std::uint8_t> RandomBytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::vector<std::uint8_t> bytes(size);
    for (auto& b : bytes) {
        b = static_cast<std::uint8_t>(generator());
    }
    return bytes;
}

}  // namespace duruz::test
