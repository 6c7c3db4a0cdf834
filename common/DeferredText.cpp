/*
 * Hashes a byte range through a string_view, without copying it, and holds TextSource's
 * out-of-line destructor.
 */
#include "common/DeferredText.h"

#include <functional>
#include <string_view>

namespace textutil {

TextSource::~TextSource() = default;

std::uint64_t textHash(const char* bytes, std::size_t length) {
    return static_cast<std::uint64_t>(
        std::hash<std::string_view>()(std::string_view(bytes, length)));
}

}  // namespace textutil
