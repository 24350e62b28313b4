#!/usr/bin/env python3
"""Writes the USF fixtures of tests/usf from the file's line table, independently of the C++ writer.

The record values are those of tests/usf/usf_test_support.h (GoldenWorkstation). Run from this folder:
    python3 make_fixtures.py
Every line of the output has been checked by hand against the layout; see README.md.
"""

COUNTS_256 = [(k * 37) % 1000 + (k % 4) * 0.125 for k in range(256)]
COUNTS_256_SECOND = [(k % 7) * 1.5 for k in range(256)]

INPUT_TEXTS = ["Input 1, Negative Polarity", "Input 1, Positive Polarity", "Input 2, Negative Polarity",
               "Input 2, Positive Polarity", "Shaped Input, Positive Polarity"]
SHAPING_TEXTS = ["0.25 \u00b5S", "0.50 \u00b5S", "1.0 \u00b5S", "2.0 \u00b5S", "4.0 \u00b5S", "6.0 \u00b5S",
                 "8.0 \u00b5S", "10.0 \u00b5S"]
COARSE = [2, 4, 15, 35, 125, 250]


def cell(text):
    """The grid writer: empty -> "", a comma -> quoted, else unchanged (no fixture text holds a quote)."""
    assert '"' not in text
    if text == "":
        return '""'
    if "," in text:
        return '"' + text + '"'
    return text


def grouped(value):
    return "{:,}".format(int(round(value)))


def write(name, rows, empty_as_nothing=False):
    out = []
    for fields in rows:
        if empty_as_nothing:
            out.append(",".join(('"' + f + '"') if "," in f else f for f in fields))
        else:
            out.append(",".join(cell(f) for f in fields))
    data = "".join(line + "\r\n" for line in out).encode("cp1252")
    with open(name, "wb") as f:
        f.write(data)


def zelk_rows(bare=False, dual=False, weather=False):
    n = 256
    rows = [["", "", ""] + (["", ""] if dual else []) for _ in range(n)]

    def put(line, label, value, always_label=False):
        rows[line][1] = "" if (bare and line <= 70 and not always_label) else label
        rows[line][2] = value

    def values(line, f2, f3):
        rows[line][1] = f2
        rows[line][2] = f3

    put(0, "Spectrum Saved:", "2026-01-02 10:20:30")
    put(1, "Detector:", "Bicron 3M3/3")
    put(2, "Detector Serial Number:", "SN-4471")
    put(3, "Detector Description:", "Lab 2, shelf A")
    put(4, "Cable Length:", "1.5")
    put(5, "Cable Length Units:", "m")
    put(6, "Input and Polarity:", "1" if bare else INPUT_TEXTS[1])
    put(7, "High Voltage:", "750")
    put(8, "Not-to-Exceed Voltage:", "1000")
    put(9, "Coarse Gain:", "15")
    put(10, "Fine Gain:", "0.500")           # (127 + 1) / 256
    put(11, "Overall Gain:", "7.500")        # 15 x 0.5
    put(12, "Shaping Time:", SHAPING_TEXTS[3])
    put(13, "Threshold (mV):", "50")
    put(14, "ZELK-II MCA Version:", "1.0.0")
    put(15, "Counting Time (sec):", "300")   # 299.6 s shown as whole seconds
    # In dual-analyser mode the spectrum of field 1 is the sum of both analysers.
    put(16, "Total Counts:", grouped(sum(COUNTS_256) + (sum(COUNTS_256_SECOND) if dual else 0)))
    put(17, "Sample Description:", "Soil, site 4")
    put(18, "Sample Quantity:", "12.5")
    put(19, "Sample Units:", "g")
    put(20, "Acquisition Started:", "2026-01-02 10:15:00")
    put(21, "Acquisition Stopped:", "2026-01-02 10:20:00")
    put(22, "ZELK-II Serial Number:", "210042")
    put(23, "<RESERVED>", "")
    put(24, "Sqrt-to-FWHM Multiplier:", "1")       # empty column 44 -> "1"
    put(25, "FWHM-to-Peak Multiplier:", "2.35")    # empty column 45 -> "2.35"
    put(30, "Average % Dead Time:", "12.30")       # (1000 - 877) x 100 / 1000
    put(31, "Dead-Time Corrected?", "Y")
    put(36, "Ramp HV:", "1")
    put(37, "HV Ramp Value:", "10")
    put(38, "Zero HV:", "0")
    put(39, "Number of Channels:", "256")          # ADC code 4
    put(40, "Energy Cal Data", "quadratic")
    put(41, "Channel", "keV")
    for k, (ch, kev) in enumerate([("20", "32.89"), ("95", "661.7"), ("205", "1460.8")]):
        values(42 + k, ch, kev)
    put(56, "Linear Factors", "Quadratic Factors")
    values(57, "1.25", "0.75")
    values(58, "0.5", "0.5")
    values(59, "", "0.0001")
    put(60, "ROI File:", "Soil.roi")
    put(61, "Eff Cal File:", "")
    if dual:
        second = [("2nd ZELK-II Serial Number:", "210043"), ("2nd Detector:", "Ortec HPGe"),
                  ("2nd Detector Serial Number:", "P-1234"), ("2nd Detector Description:", "Well"),
                  ("2nd Cable Length:", "2"), ("2nd Cable Length Units:", "ft."),
                  ("2nd Input and Polarity:", INPUT_TEXTS[3]), ("2nd High Voltage:", "2500"),
                  ("2nd Not-to-Exceed Voltage:", "3000"), ("2nd Coarse Gain:", "250"),
                  ("2nd Fine Gain:", "1.000"), ("2nd Overall Gain:", "250.000"),
                  ("2nd Shaping Time:", SHAPING_TEXTS[7]), ("2nd Threshold (mV):", "30")]
        for i, (label, value) in enumerate(second):
            put(71 + i, label, value, always_label=True)
    if weather:
        labels = ["Start Latitude", "Start Northing", "Start Longitude", "Start Latitude",
                  "Start Quality Indicator", "Start Num Sats", "Start HDOP", "Start Altitude",
                  "Start Baro (in Hg)", "Start Baro (Bar)", "Start Air Temp", "Start Rel Humidity",
                  "Start Dew Point", "Start Wind Direction (True)", "Start Wind Direction (Mag)",
                  "Start Wind Speed (Knots)", "Start Wind Speed (MPS)"]
        start = ["101500", "4807.038", "N", "1131", "E", "1", "8", "0.9", "545.4", "29.92", "1.013", "21.5",
                 "40", "7.3", "270", "268", "5.2", "2.7"]
        end = ["102000", "4807.04", "N", "1131.001", "E", "1", "9", "1", "545.6", "29.91", "1.0128", "21.75",
               "41", "7.5", "275", "273", "4.8", "2.5"]
        put(86, "Start UTC", start[0], always_label=True)
        for i, label in enumerate(labels):
            put(87 + i, label, start[i + 1], always_label=True)
        put(104, "End UTC", end[0], always_label=True)
        for i, label in enumerate(labels):
            put(105 + i, label, end[i + 1], always_label=True)
    for k in range(n):
        if dual:
            a, b = COUNTS_256[k], COUNTS_256_SECOND[k]
            rows[k][0] = "%.4f" % (a + b)
            rows[k][3] = "%.4f" % a
            rows[k][4] = "%.4f" % b
        else:
            rows[k][0] = "%.4f" % COUNTS_256[k]
    return rows


def converter_rows():
    """A file as Nuxport writes it: 1024 lines, integer counts."""
    n = 1024
    counts = [77] + [(k * 13) % 500 for k in range(1, n)]
    rows = [[str(counts[k]), "", ""] for k in range(n)]
    fixed = {
        0: ("Spectrum Saved:", "2026-01-03 08:00:00"),
        1: ("Detector:", "KT360 NaI"),
        2: ("Detector Serial Number:", "none"),
        3: ("Detector Description:", "none"),
        4: ("Cable Length:", "0"),
        5: ("Cable Length Units:", "in."),
        6: ("Input and Polarity:", INPUT_TEXTS[0]),
        7: ("High Voltage:", "700"),
        8: ("Not-to-Exceed Voltage:", "1000"),
        9: ("Coarse Gain:", "2"),
        10: ("Fine Gain:", "0.273"),
        11: ("Overall Gain:", "0.273"),
        12: ("Shaping Time:", SHAPING_TEXTS[2]),
        13: ("Threshold (mV):", "20"),
        14: ("ZELK-II MCA Version:", "0.0.0"),
        15: ("Counting Time (sec):", "300"),
        16: ("Total Counts:", str(sum(counts))),
        17: ("Sample Description:", ""),
        18: ("Sample Quantity:", "0"),
        19: ("Sample Units:", "g"),
        20: ("Acquisition Started:", "2026-01-03 07:55:00"),
        21: ("Acquisition Stopped:", "2026-01-03 07:55:00"),
        22: ("ZELK-II Serial Number:", "210000"),
        23: ("<RESERVED>", ""),
        24: ("Sqrt-to-FWHM Multiplier:", "1"),
        25: ("FWHM-to-Peak Multiplier:", "2.35"),
        36: ("Ramp HV:", "0"),
        37: ("HV Ramp Value:", "6"),
        38: ("Zero HV:", "0"),
        39: ("Number of Channels:", "1024"),
        40: ("Energy Cal Data", "quadratic"),
        41: ("Channel", "keV"),
        42: ("50", "29.05"),    # keV = 1.5 + 0.55 ch + 0.00002 ch²
        43: ("150", "84.45"),
        44: ("250", "140.25"),
    }
    for line, (f2, f3) in fixed.items():
        rows[line][1] = f2
        rows[line][2] = f3
    return rows


if __name__ == "__main__":
    write("golden_256_labelled.usf", zelk_rows())
    write("golden_256_sec.usf", zelk_rows(bare=True))
    write("golden_256_dual_weather.usf", zelk_rows(dual=True, weather=True))
    write("converter_1024.usf", converter_rows(), empty_as_nothing=True)
