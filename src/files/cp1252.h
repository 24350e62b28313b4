#pragma once
#include <string>
#include <string_view>

namespace zelk::files {

// The one codec between the Windows-1252 bytes of files and the UTF-8 text in memory.
// The five bytes the code page leaves undefined (0x81 0x8D 0x8F 0x90 0x9D) map to U+0081 .. U+009D
// and back, so every byte sequence survives reading and writing unchanged.
std::string Cp1252ToUtf8(std::string_view bytes);
// Characters that Windows-1252 lacks (and malformed UTF-8) become '?'.
std::string Utf8ToCp1252(std::string_view utf8);

// The same conversions appending to an existing string (no temporary per cell).
void AppendCp1252AsUtf8(std::string& out, std::string_view bytes);
void AppendUtf8AsCp1252(std::string& out, std::string_view utf8);

} // namespace zelk::files
