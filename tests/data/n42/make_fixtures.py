#!/usr/bin/env python3
"""Writes the handheld-form N42 fixtures of tests/converter (run from this folder)."""

N = 1024
counts = [77] + [(k * 13) % 500 for k in range(1, N)]


def channel_text(values, per_line=16):
    rows = [" ".join(str(v) for v in values[i:i + per_line]) for i in range(0, len(values), per_line)]
    return "\n        " + "\n        ".join(rows) + "\n      "


def handheld(points):
    pts = "".join(f"\n      <Point><X>{x}</X><Y>{y}</Y></Point>" for x, y in points)
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<N42InstrumentData xmlns:PGT="urn:example:handheld">
  <Measurement>
    <InstrumentInformation>
      <InstrumentType>RadionuclideIdentifier</InstrumentType>
      <Manufacturer>QRB</Manufacturer>
      <InstrumentModel>KT360</InstrumentModel>
      <InstrumentID>36-0412</InstrumentID>
      <ProbeType>KT360 NaI</ProbeType>
    </InstrumentInformation>
    <MeasuredItemInformation>
      <MeasurementLocation>
        <Coordinates> 45.5017 -73.5673 </Coordinates>
      </MeasurementLocation>
    </MeasuredItemInformation>
    <Spectrum Type="PHA">
      <StartTime>2026-01-03T07:55:00Z</StartTime>
      <RealTime>PT302.25S</RealTime>
      <LiveTime>PT300.4S</LiveTime>
      <PGT:GroupSize>{N}</PGT:GroupSize>
      <PGT:Bias>700</PGT:Bias>
      <PGT:CoarseGain>2</PGT:CoarseGain>
      <PGT:FineGain>0.273</PGT:FineGain>
      <PGT:LLD>20</PGT:LLD>
      <PGT:ULD>1000</PGT:ULD>
      <PGT:Zero>0</PGT:Zero>
      <ChannelData>{channel_text(counts)}</ChannelData>
    </Spectrum>
    <CountDoseData DetectorType="gamma">
      <RealTime>PT302.25S</RealTime>
      <LiveTime>PT300.4S</LiveTime>
      <CountRate Units="cps">842.7</CountRate>
      <Total>{sum(counts)}</Total>
      <DoseRate Units="uSv">0.12</DoseRate>
    </CountDoseData>
    <CountDoseData DetectorType="neutron">
      <RealTime>PT302.25S</RealTime>
      <LiveTime>PT300.4S</LiveTime>
      <CountRate Units="cps">0.1</CountRate>
      <Total>31</Total>
      <DoseRate Units="urem">25</DoseRate>
    </CountDoseData>
    <AnalysisResults>
      <ThreatDescription>
        Medical isotope
        Keep distance
      </ThreatDescription>
      <NuclideAnalysis>
        <Nuclide>
          <NuclideName>Tc-99m</NuclideName>
          <NuclideType>Medical</NuclideType>
          <NuclideIDConfidenceIndication>9</NuclideIDConfidenceIndication>
          <NuclideIDConfidenceDescription>High</NuclideIDConfidenceDescription>
          <PGT:DoseRate Units="uSv">0.05</PGT:DoseRate>
        </Nuclide>
        <Nuclide>
          <NuclideName>Cs-137</NuclideName>
          <NuclideIDConfidenceDescription>Not present</NuclideIDConfidenceDescription>
        </Nuclide>
      </NuclideAnalysis>
    </AnalysisResults>
  </Measurement>
  <Calibration Type="Energy" ID="en" EnergyUnits="keV">
    <ArrayXY>{pts}
    </ArrayXY>
  </Calibration>
</N42InstrumentData>
"""


# keV = 1.5 + 0.55 ch + 2e-5 ch^2: channels 50/150/250 give 29.05, 84.45 and 140.25 keV.
points = [("0ch", "0ke"), ("100ch", "56.7ke"), ("500ch", "281.5ke"), ("1000ch", "571.5ke")]
with open("handheld_1024.n42", "w", newline="\n") as f:
    f.write(handheld(points))
