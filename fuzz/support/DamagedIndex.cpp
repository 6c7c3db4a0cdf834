/*
 * Maps one fuzz input to one damaged copy of a good index, so equal inputs give equal damage.
 */
#include "fuzz/support/DamagedIndex.h"

#include "replay/index/IndexFormat.h"

namespace qxfuzz {

std::string damagedIndex(const std::string& whole, const std::uint8_t* data, std::size_t size,
                         bool& sealed) {
    sealed = false;
    if (size == 0) return whole;
    const unsigned mode = data[0] % 4;
    ++data;
    --size;
    if (mode == 0) return std::string(reinterpret_cast<const char*>(data), size);
    std::string bytes = whole;
    if (mode == 3) {
        const std::size_t length = size >= 2 ? (std::size_t{data[0]} << 8 | data[1]) : 0;
        // The length is at most 65535, so a non-empty file loses at least one byte.
        bytes.resize(length * bytes.size() / 65536);
        return bytes;
    }
    for (std::size_t i = 0; i + 2 < size; i += 3) {
        // Scaled to stay inside the file: in 1000 bytes, 0x80 0x00 gives 32768 * 1000 / 65536 =
        // 500.
        const std::size_t place = (std::size_t{data[i]} << 8 | data[i + 1]) * bytes.size() / 65536;
        bytes[place] = static_cast<char>(data[i + 2]);
    }
    if (mode == 2) sealed = orvreplay::index::resealIndex(bytes);
    return bytes;
}

}  // namespace qxfuzz
