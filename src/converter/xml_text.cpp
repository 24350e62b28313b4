/*
 * Small helpers over pugixml nodes and plain text: trimming blanks, gathering an element's text,
 * picking an attribute or child by position, splitting text into lines and matching element names
 * while ignoring a namespace prefix. None of them keeps state between calls.
 */
#include "converter/xml_text.h"

namespace zelk::converter {

std::string_view Trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && blank(text.back()))
    text.remove_suffix(1);
  return text;
}

namespace {
void AppendText(pugi::xml_node node, std::string& out) {
  for (pugi::xml_node child : node.children()) {
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
      out += child.value();
    else if (child.type() == pugi::node_element)
      AppendText(child, out);
  }
}
} // namespace

// A text or CDATA node gives its own value, and an element with a single plain-text child returns
// that child's value directly. Otherwise AppendText recurses through child elements, appending
// text and CDATA in document order and skipping comments and other node kinds.
std::string TextContent(pugi::xml_node node) {
  if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata)
    return node.value();
  // The usual element holds one piece of text: no concatenation needed.
  const pugi::xml_node first = node.first_child();
  if (first && !first.next_sibling() && first.type() == pugi::node_pcdata)
    return first.value();
  std::string out;
  AppendText(node, out);
  return out;
}

std::string AttributeAt(pugi::xml_node node, int position) {
  pugi::xml_attribute a = node.first_attribute();
  for (int i = 0; a && i < position; ++i)
    a = a.next_attribute();
  return a ? a.value() : "";
}

pugi::xml_node ChildAt(pugi::xml_node node, int position) {
  pugi::xml_node c = node.first_child();
  for (int i = 0; c && i < position; ++i)
    c = c.next_sibling();
  return c;
}

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // The loop runs up to and including text.size(), so the last line is emitted even without a
  // final break. For example, "a\n" gives "a" and "", and empty text gives one empty line.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\r' || text[i] == '\n') {
      lines.emplace_back(text.substr(start, i - start));
      // CR LF is a single break: skipping its LF keeps "a\r\nb" at two lines, "a" and "b", with no
      // empty line between them.
      if (i + 1 < text.size() && text[i] == '\r' && text[i + 1] == '\n')
        ++i;
      start = i + 1;
    }
  }
  return lines;
}

std::string_view LocalName(pugi::xml_node node) {
  std::string_view name = node.name();
  const size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

pugi::xml_node ChildLocal(pugi::xml_node node, std::string_view localName) {
  for (pugi::xml_node c : node.children())
    if (c.type() == pugi::node_element && LocalName(c) == localName)
      return c;
  return {};
}

} // namespace zelk::converter
