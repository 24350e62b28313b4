#pragma once
#include <pugixml.hpp>
#include <string>
#include <string_view>

#include "converter/n42_reading.h"

namespace zelk::converter {

// The standard forms: N42InstrumentData (2006) and RadInstrumentData (2011), names matched without prefix.
bool IsStandardN42(const pugi::xml_document& doc);
Result<TN42File> ReadStandardN42(const pugi::xml_document& doc);

// Shared with the handheld's reader.
std::string Tab(std::string_view label, std::string_view value);
std::string StartTimeText(std::string text);
TPane InstrumentPaneOf(const TN42Reading& r);

} // namespace zelk::converter
