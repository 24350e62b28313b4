#!/usr/bin/env python3
"""Writes the report golden files from the header wording and the rich-text layout, independently of the C++
writers: the common header of a report made before any save, in the ZELK-II and the BRIX edition, followed by
a body with µ, ±, ², a character outside Windows-1252 (Ω), a tab, braces and a backslash."""
import os

HERE = os.path.dirname(os.path.abspath(__file__))

BODY = [
    ("Activity = 5.2 \u00b5Ci \u00b1 0.3 in 2\u00b2 m", False, 10),
    ("Peak\t662 keV", False, 10),
    ("Set {A} and C:\\Reports\\", True, 10),
    ("Omega \u03a9 is not in the code page", False, 8),
    ("", False, 10),
    ("End of Report", True, 12),
]


def header(title, serial_label):
    lines = [
        (title, True, 12),
        ("", False, 10),
        ("Spectrum File: (spectrum not saved)", False, 10),
        ("Background File: (no background was subtracted)", False, 10),
        ("Sample Description:  Soil sample 7", False, 10),
        ("Sample Quantity:  None", False, 10),
        ("", False, 10),
        (serial_label + "10231", False, 10),
        ("Detector s/n 2K-114, NaI 3x3 well, 10 ft. cable", False, 10),
        ("Operating Voltage = 1000V", False, 10),
        ("Coarse Gain = 15", False, 10),
        ("Fine Gain = 0.500", False, 10),
        ("Overall Gain = 7.500", False, 10),
        ("Threshold = 50 mV", False, 10),
        ("Acquisition Time = 600 seconds = 10 minutes", False, 10),
    ]
    return lines


def rtf_text(text):
    out = ""
    for ch in text:
        if ch in "\\{}":
            out += "\\" + ch
        elif ch == "\t":
            out += "\\tab "
        elif ord(ch) < 0x80:
            out += ch
        else:
            try:
                out += "\\'%02x" % ch.encode("cp1252")[0]
            except UnicodeEncodeError:
                out += "\\u%d?" % ord(ch)  # below U+8000 here
    return out


def rtf(paragraphs):
    out = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}}\r\n"
    out += "\\margl1440\\margr1440\\margt1440\\margb1440\\uc1\r\n"
    bold = False
    for text, b, size in paragraphs:
        out += "\\pard"
        if b != bold:
            out += "\\b" if b else "\\b0"
            bold = b
        out += "\\fs%d" % (2 * size)
        if text:
            out += " " + rtf_text(text)
        out += "\\par\r\n"
    out += "}\r\n"
    return out.encode("ascii")


def text(paragraphs):
    return b"".join(t.encode("cp1252", errors="replace") + b"\r\n" for t, _, _ in paragraphs)


for name, title, label in [
    ("header_zelk", "ZELK-II MCA:  Simple ROI Count Report", "ZELK-II s/n "),
    ("header_brix", "BRIX MCA:  Simple ROI Count Report", "Model 615 s/n "),
]:
    doc = header(title, label) + BODY
    with open(os.path.join(HERE, name + ".rtf"), "wb") as f:
        f.write(rtf(doc))
    with open(os.path.join(HERE, name + ".txt"), "wb") as f:
        f.write(text(doc))
