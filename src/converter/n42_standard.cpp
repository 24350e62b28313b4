#include "converter/n42_standard.h"

#include "converter/xml_text.h"

namespace zelk::converter {

bool IsStandardN42(const pugi::xml_document&) { return false; }

Result<TN42File> ReadStandardN42(const pugi::xml_document&) {
  return Result<TN42File>::Failure(kNoGroupSize);
}

}  // namespace zelk::converter
