#pragma once
#include <pugixml.hpp>

#include "converter/n42_reading.h"

namespace zelk::converter {

// The standard forms: N42InstrumentData (2006) and RadInstrumentData (2011), names matched without prefix.
bool IsStandardN42(const pugi::xml_document& doc);
Result<TN42File> ReadStandardN42(const pugi::xml_document& doc);

}  // namespace zelk::converter
