#!/usr/bin/env python3
"""Writes golden_3points.ush from the ".ush" layout, independently of the C++ writer."""
headers = [
    "Centroid chn", "Centroid keV", "FWHM (keV)", "FWHM (decimal)", "Center height", "Left edge chn",
    "Left edge height", "Right edge chn", "Right edge height", "Baseline Slope (m)", "Baseline Offset (b)", "SD",
    "Peak net", "Cmpt Strt Chn", "Cmpt Strt Ht", "Cmpt End Chn", "Cmpt End Ht", "bAdder", "Nuclide",
    "energy @ yield", "keV", "yield", "Corr activity", "Units", "as dpm", "count time", "bkgd time",
    "dGrossCounts", "dGrossCpm", "dBkgdCounts", "dBkgdCpm", "dCmptnCounts", "dCmptnCpm", "dNetCounts", "dNetCpm",
    "peak eff", "Abs eff", "fwhm g", "fwhm gcpm", "fwhm bkg", "fwhm bkg cpm", "fwhm compt", "fwhm cmt cpm",
    "fwhm net", "fwhm ncpm", "FWHM peak eff", "FWHM abs eff", "HL Days", "DK Corr?", "Cert Date", "Cert Act",
]
assert len(headers) == 51

def point(chn, kev, fwhm_kev, height, nuclide, line_kev, yield_pct, act, unit, dpm, net, abs_eff, hl, cert):
    row = [""] * 51
    row[0], row[1], row[2] = chn, kev, fwhm_kev
    row[3] = repr(round(float(fwhm_kev) / float(kev), 15))
    row[4] = height
    row[5], row[6], row[7], row[8] = str(int(float(chn)) - 6), "120", str(int(float(chn)) + 6), "110"
    row[9], row[10], row[11], row[12] = "-0.5", "180", "2.1", net
    row[13], row[14], row[15], row[16], row[17] = row[5], "120", row[7], "110", "0"
    row[18], row[19], row[20], row[21] = nuclide, f"{line_kev} keV @ {yield_pct}%", line_kev, repr(float(yield_pct) / 100)
    row[22], row[23], row[24], row[25], row[26] = act, unit, dpm, "600", "0"
    row[27:35] = ["5000", "500", "0", "0", "1400", "140", "3600", "360"]
    row[35], row[36] = "0.0009", abs_eff
    row[37:45] = ["4100", "410", "0", "0", "1100", "110", "3000", "300"]
    row[47], row[48], row[49], row[50] = hl, "1", cert, act
    return row

rows = [headers,
        point("100", "59.54", "1.9", "900", "Am-241", "59.54", "35.9", "1.2", "\u00b5Ci", "2664000", "3610",
              "0.04", "157861.8", "1/15/2020 12:00:00 PM"),
        point("300", "661.66", "12.5", "640", "Cs-137", "661.66", "85.1", "0.95", "\u00b5Ci", "2109000", "3550",
              "0.02", "10975.7", "1/15/2020 12:00:00 PM"),
        point("600", "1332.49", "19.8", "310", "Co-60", "1332.49", "99.98", "40", "kBq", "2400000", "3480",
              "0.01", "1925.28", "3/1/2021 9:30:00 AM")]
rows += [[""] * 51 for _ in range(6)]
assert len(rows) == 10

def cell(text):
    return '""' if text == "" else text

with open("golden_3points.ush", "wb") as f:
    for row in rows:
        assert all("," not in c and '"' not in c for c in row)
        f.write((",".join(cell(c) for c in row) + "\r\n").encode("cp1252"))
