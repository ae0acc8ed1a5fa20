#include "engine/mpsse.h"

#include <bit>
#include <cstring>

namespace lp3::mpsse {

void CopyBytes(uint8_t* to, const ByteSource& source, uint32_t first, uint32_t count) {
    if (source.words == nullptr) {
        if (source.wordBytes != 0) {
            std::memset(to, source.fill, count);
        }
    } else if constexpr (std::endian::native == std::endian::little) {
        // Least significant byte first is the words' own memory order here.
        std::memcpy(to, static_cast<const uint8_t*>(source.words) + first, count);
    } else {
        for (uint32_t i = 0; i < count; ++i) {
            to[i] = ByteAt(source, first + i);
        }
    }
}

}  // namespace lp3::mpsse
