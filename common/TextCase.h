#pragma once
// Letter case as the recording has it: names of sources and variables are
// compared in upper case, byte by byte, ASCII letters only (the "C" rules,
// whatever the process's locale), so a non-ASCII byte is never altered.

#include <string>
#include <string_view>

namespace textutil {

inline std::string upperCopy(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}

}  // namespace textutil
