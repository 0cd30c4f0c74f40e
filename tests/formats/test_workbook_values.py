"""Every value of a workbook arrives as DataEase holds it: databases written by the test-support writer, exported
by corvane-cli, read back with openpyxl and with an XML parser of the unzipped workbook (openpyxl renames sheets
whose names clash and does not decode escaped characters, so the XML shows what a spreadsheet reads)."""

import csv
import os
import re
import subprocess
import zipfile
import xml.etree.ElementTree as ET

import openpyxl
import pytest

CLI = os.environ.get("CORVANE_CLI", "")
TOOL = os.environ.get("CORVANE_WRITE_FORMATS", "")
MAIN = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}"
RELS = "{http://schemas.openxmlformats.org/package/2006/relationships}"
REL_ID = "{http://schemas.openxmlformats.org/officeDocument/2006/relationships}id"


def export(tmp_path, name, *options, format="xlsx"):
    database = tmp_path / name
    subprocess.run([TOOL, "--write-database", name, "--into", str(database)], check=True)
    out = tmp_path / ("book.xlsx" if format == "xlsx" else "csv")
    result = subprocess.run([CLI, "export", str(database), "--format", format, "--out", str(out), "--quiet"]
                            + list(options), capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    return out


def decoded(text):
    """The text as a spreadsheet reads it: each run _xHHHH_ is the character U+HHHH."""
    return re.sub("_x([0-9A-Fa-f]{4})_", lambda m: chr(int(m.group(1), 16)), text)


class Parts:
    """The workbook's sheet list, defined names and the cell texts of each sheet, from its XML."""

    def __init__(self, book):
        with zipfile.ZipFile(book) as z:
            workbook = ET.fromstring(z.read("xl/workbook.xml"))
            rels = ET.fromstring(z.read("xl/_rels/workbook.xml.rels"))
            targets = {r.get("Id"): r.get("Target") for r in rels.iter(RELS + "Relationship")}
            shared = []
            if "xl/sharedStrings.xml" in z.namelist():
                strings = ET.fromstring(z.read("xl/sharedStrings.xml"))
                shared = ["".join(t.text or "" for t in si.iter(MAIN + "t")) for si in strings.iter(MAIN + "si")]
            self.sheets = [s.get("name") for s in workbook.iter(MAIN + "sheet")]
            self.defined = [(d.get("name"), int(d.get("localSheetId")), d.text)
                            for d in workbook.iter(MAIN + "definedName")]
            self.rows = {}
            for sheet in workbook.iter(MAIN + "sheet"):
                xml = ET.fromstring(z.read("xl/" + targets[sheet.get(REL_ID)].lstrip("/").replace("xl/", "", 1)))
                rows = []
                for row in xml.iter(MAIN + "row"):
                    cells = []
                    for c in row.iter(MAIN + "c"):
                        if c.get("t") == "inlineStr":
                            cells.append("".join(t.text or "" for t in c.iter(MAIN + "t")))
                        elif c.get("t") == "s":
                            cells.append(shared[int(c.find(MAIN + "v").text)])
                        else:
                            v = c.find(MAIN + "v")
                            cells.append(None if v is None else ("number", v.text))
                    rows.append(cells)
                self.rows[sheet.get("name")] = rows


def test_whole_numbers_past_fifteen_digits_or_2_53_are_text_of_every_digit(tmp_path):
    book = openpyxl.load_workbook(export(tmp_path, "long-numbers"))
    rows = {note: big for big, note in book["Numbers"].iter_rows(min_row=2, values_only=True)}
    expected = {
        "15 nines": 999999999999999, "-15 nines": -999999999999999, "10^15": 10 ** 15,
        "15 significant": 1234567890123450,
        "16 digits": "1234567890123456", "-16 digits": "-1234567890123456", "2^53": "9007199254740992",
        "2^53+2": "9007199254740994", "10^17": "100000000000000000", "2^63": "9223372036854775808",
        "-2^63": "-9223372036854775808", "2^64": "18446744073709551616",
    }
    assert rows == expected
    assert all(type(rows[k]) is type(v) for k, v in expected.items())
    # The digits are those of the delimited export.
    with open(export(tmp_path, "long-numbers", format="csv") / "Numbers.csv", newline="") as f:
        lines = list(csv.reader(f))[1:]
    assert {note: big for big, note in lines} == {k: str(v) for k, v in expected.items()}


@pytest.mark.parametrize("database, encoding, forms", [
    ("case-cp1252", "cp1252", ["Other", "ŠKODA", "šKODA"]),
    ("case-cp1251", "cp1251", ["КЛИЕНТЫ", "клиенты"]),
])
def test_sheet_names_differ_in_more_than_the_case_of_any_letter(tmp_path, database, encoding, forms):
    book_path = export(tmp_path, database, "--encoding", encoding)
    parts = Parts(book_path)
    names = [name.upper() for name in parts.sheets]
    assert len(set(names)) == len(names), parts.sheets
    book = openpyxl.load_workbook(book_path)
    assert book.sheetnames == parts.sheets  # openpyxl renamed nothing
    listed = [row for row in book["_forms"].iter_rows(min_row=2, values_only=True)]
    assert [row[0] for row in listed] == forms
    for form, sheet, _, data_file, *_ in listed:
        assert sheet in parts.sheets
        assert parts.rows[sheet][1] == ["in " + data_file], (form, sheet)
    assert listed[-1][1] == forms[-1] + "_2"


def test_formulas_quote_the_sheet_names_they_would_misread(tmp_path):
    book_path = export(tmp_path, "reference-names")
    parts = Parts(book_path)
    references = {parts.sheets[sheet]: text for name, sheet, text in parts.defined
                  if name == "_xlnm._FilterDatabase"}
    assert references == {
        "A1": "'A1'!$A$1:$A$2", "R1C1": "'R1C1'!$A$1:$A$2", "1Q": "'1Q'!$A$1:$A$2", "TRUE": "'TRUE'!$A$1:$A$2",
        "rc": "'rc'!$A$1:$A$2", "XFD1048576": "'XFD1048576'!$A$1:$A$2", "O'Brien": "'O''Brien'!$A$1:$A$2",
        "Customers": "Customers!$A$1:$A$2", "_forms": "_forms!$A$1:$L$9",
        "_rejected": "_rejected!$A$1:$F$1",
    }
    book = openpyxl.load_workbook(book_path)
    for name in references:
        if not name.startswith("_"):
            assert book[name].auto_filter.ref == "A1:A2"
            assert book[name]["A2"].value.startswith("in ")


def test_texts_that_look_like_escaped_characters_read_back_as_written(tmp_path):
    parts = Parts(export(tmp_path, "escape-runs"))
    rows = parts.rows["_x0041_"]
    assert decoded(rows[0][0]) == "_x0042_"
    assert [decoded(row[0]) for row in rows[1:]] == ["_x0041_", "_x005F_", "a_x00e9_b", "_x0041_x0042_",
                                                      "_X0041_", "x_y", "\x01"]
    assert rows[1][0] == "_x005F_x0041_"
    assert decoded(parts.rows["_forms"][1][0]) == "_x0041_"
