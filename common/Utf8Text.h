#pragma once
// Text as recorded by the server is a byte string: usually UTF-8, but older
// servers write Windows-1252. Everything that leaves the program as JSON goes
// through these helpers, so no recorded byte can break a message.

#include <string>
#include <string_view>

namespace textutil {

// Keeps every valid UTF-8 sequence as it is and decodes each other byte as
// Windows-1252 (the five bytes that code page leaves undefined map to the code
// point of the same number), returning valid UTF-8.
std::string toValidUtf8(std::string_view bytes);

// True when the bytes are valid UTF-8 already.
bool isValidUtf8(std::string_view bytes);

// Appends the text as the inside of a JSON string (no surrounding quotes):
// quote and backslash escaped, \b \f \n \r \t, other control characters as
// \u00xx. The text is first made valid UTF-8 with toValidUtf8.
void appendJsonStringContent(std::string& out, std::string_view text);

}  // namespace textutil
