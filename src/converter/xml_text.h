#pragma once
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace zelk::converter {

// Blanks, tabs and line breaks removed from both ends.
std::string_view Trim(std::string_view text);
// The text content of an element: all its text below it, in document order ("" for no element).
std::string TextContent(pugi::xml_node node);
// The value of the attribute at a position ("" when there is none).
std::string AttributeAt(pugi::xml_node node, int position);
// The child node at a position (comments and processing instructions count; blank text does not).
pugi::xml_node ChildAt(pugi::xml_node node, int position);
// Lines of a text split at CR LF, CR or LF.
std::vector<std::string> SplitLines(std::string_view text);
// The element name without its namespace prefix.
std::string_view LocalName(pugi::xml_node node);
// The first child element whose name without prefix is the given one.
pugi::xml_node ChildLocal(pugi::xml_node node, std::string_view localName);

} // namespace zelk::converter
