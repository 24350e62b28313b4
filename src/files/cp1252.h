#pragma once
#include <string>
#include <string_view>

namespace zelk::files {

// The one codec between the Windows-1252 bytes of files and the UTF-8 text in memory.
std::string Cp1252ToUtf8(std::string_view bytes);
// Characters that Windows-1252 lacks (and malformed UTF-8) become '?'.
std::string Utf8ToCp1252(std::string_view utf8);

}  // namespace zelk::files
