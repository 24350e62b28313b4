#pragma once
// Small documents in the handheld's N42 form, built for one test each.
#include <string>

namespace zelk::testing {

struct THandheldDoc {
  std::string GroupSize = "4";
  std::string ChannelData = "1 2 3 4";
  std::string SpectrumExtra;    // more children of the spectrum element
  std::string InstrumentExtra;  // children of the instrument element
  std::string MeasurementExtra; // more children of the measurement element
  std::string Calibration = "<Calibration Type=\"Energy\" ID=\"en\" EnergyUnits=\"keV\"><Equation>"
                            "<Coefficients>1 2 0</Coefficients></Equation></Calibration>";
  std::string Prolog; // before the document element

  std::string Text() const {
    return "<?xml version=\"1.0\"?>" + Prolog + "<N42InstrumentData><Measurement><InstrumentInformation>" +
           InstrumentExtra + "</InstrumentInformation><Spectrum Type=\"PHA\"><PGT:GroupSize>" + GroupSize +
           "</PGT:GroupSize>" + SpectrumExtra + "<ChannelData>" + ChannelData + "</ChannelData></Spectrum>" +
           MeasurementExtra + "</Measurement>" + Calibration + "</N42InstrumentData>";
  }
};

} // namespace zelk::testing
