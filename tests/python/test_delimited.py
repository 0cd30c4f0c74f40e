"""Delimited text exported by corvane-cli and read back by Python's csv module, as a spreadsheet or pandas would:
every value in its own column whatever the delimiter, every date as yyyy-mm-dd on request, each of two forms whose
names differ only in case reachable by its name, and a record count no data file can have."""

import csv
import json
import re
import sqlite3
import subprocess

import pytest

import corvane
from conftest import CLI, EXAMPLES, depath_of

HEADING = ["Paid", "Amount", "Delta", "Day", "At", "Since", "Note", "a|b", 'Say_"hi"']
ROWS = [
    ["Yes, paid", "-1234.50", "-7", "15/03/1997", "09:30:15", "15.03.2002", 'a,b"c', "x", "1"],
    ['say "hi" | x/y:z.-', "0.50", "42", "31/12/2001", "23:59:59", "", "", "y", "2"],
]
TEXT_COLUMNS = {"Note", "a|b"}
KINDS = {
    "choice": "Paid",
    "number with decimals": "Amount",
    "negative number": "Delta",
    "date": "Day",
    "time": "At",
    "day-count date": "Since",
    "heading name": 'Say_"hi"',
}
DELIMITERS = {"default": None, "slash": "/", "colon": ":", "point": ".", "minus": "-", "pipe": "|"}


def export(database, out, *options):
    command = [CLI, "export", str(database), "--out", str(out), "--short-date-format", "%d.%m.%Y", *options]
    done = subprocess.run(command, capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    return done


def read_csv(path, delimiter=None):
    with open(path, newline="", encoding="latin-1") as f:
        return list(csv.reader(f, delimiter=delimiter or ",", strict=True))


def column(value, delimiter, always):
    """A column as the export writes it: quoted, its quotes doubled, when it must be (or always, for texts)."""
    if always or any(c in value for c in (delimiter, '"', "\r", "\n")):
        return '"' + value.replace('"', '""') + '"'
    return value


def delimiter_options(delimiter):
    return ["--delimiter", delimiter] if delimiter else []


@pytest.mark.parametrize("kind", list(KINDS))
@pytest.mark.parametrize("delimiter", list(DELIMITERS))
def test_every_kind_of_value_reads_back_in_its_column(fixtures, tmp_path, delimiter, kind):
    d = DELIMITERS[delimiter]
    export(fixtures / "delimited-values", tmp_path, *delimiter_options(d))
    lines = read_csv(tmp_path / "Values.csv", d)
    assert [len(line) for line in lines] == [len(HEADING)] * (1 + len(ROWS))
    i = HEADING.index(KINDS[kind])
    assert [line[i] for line in lines] == [HEADING[i]] + [row[i] for row in ROWS]


@pytest.mark.parametrize("quote_headings", [False, True], ids=["bare headings", "quoted headings"])
@pytest.mark.parametrize("delimiter", list(DELIMITERS))
def test_values_are_quoted_exactly_when_they_must_be(fixtures, tmp_path, delimiter, quote_headings):
    d = DELIMITERS[delimiter]
    options = delimiter_options(d) + (["--quote-headings"] if quote_headings else [])
    export(fixtures / "delimited-values", tmp_path, *options)
    sep = d or ","
    expected = sep.join(column(name, sep, quote_headings) for name in HEADING) + "\r\n"
    for row in ROWS:
        expected += sep.join(column(v, sep, name in TEXT_COLUMNS) for name, v in zip(HEADING, row)) + "\r\n"
    assert (tmp_path / "Values.csv").read_bytes().decode("latin-1") == expected


def date_columns(database, depath):
    """{form name: [names of its date fields]} from the tool's own listing."""
    extra = ["--depath", depath] if depath else []
    forms = json.loads(subprocess.run([CLI, "forms", str(database), "--json"] + extra, capture_output=True,
                                      text=True, check=True).stdout)
    found = {}
    for form in forms:
        fields = json.loads(subprocess.run([CLI, "fields", str(database), "-f", form["name"], "--json"] + extra,
                                           capture_output=True, text=True, check=True).stdout)
        found[form["name"]] = [f["name"] for f in fields if f["field_type"] == 4]
    return found


@pytest.mark.parametrize("version", ["v3", "v5", "v6", "v7"])
def test_dates_iso_writes_every_date_as_year_month_day(tmp_path, version):
    database = EXAMPLES / version
    depath = depath_of(database)
    export(database, tmp_path, "--dates", "iso", "--records", "all", *(["--depath", depath] if depath else []))
    checked = 0
    for form, dates in date_columns(database, depath).items():
        if not dates:
            continue
        lines = read_csv(tmp_path / (form.replace("/", "") + ".csv"))
        for name in dates:
            i = lines[0].index("DATE_" if name.upper() == "DATE" else name.replace(" ", "_"))
            for line in lines[1:]:
                assert line[i] == "" or re.fullmatch(r"\d{4}-\d{2}-\d{2}", line[i]), (form, name, line[i])
                checked += line[i] != ""
    assert checked > 0


def test_dates_iso_for_both_kinds_of_date_in_text_json_and_sqlite(fixtures, tmp_path):
    database = fixtures / "delimited-values"
    export(database, tmp_path / "csv", "--dates", "iso")
    lines = read_csv(tmp_path / "csv" / "Values.csv")
    assert [(line[3], line[5]) for line in lines[1:]] == [("1997-03-15", "2002-03-15"), ("2001-12-31", "")]

    export(database, tmp_path / "jsonl", "--dates", "iso", "--format", "jsonl")
    with open(tmp_path / "jsonl" / "Values.jsonl", encoding="utf-8") as f:
        records = [json.loads(line) for line in f]
    assert [(r["Day"], r["Since"]) for r in records] == [("1997-03-15", "2002-03-15"), ("2001-12-31", None)]

    export(database, tmp_path / "values.sqlite", "--dates", "iso", "--format", "sqlite")
    with sqlite3.connect(tmp_path / "values.sqlite") as connection:
        rows = connection.execute('SELECT "Day", "Since" FROM "Values" ORDER BY rowid').fetchall()
    assert rows == [("1997-03-15", "2002-03-15"), ("2001-12-31", None)]


def test_the_module_writes_iso_dates_as_the_tool_does(fixtures, tmp_path):
    database = fixtures / "delimited-values"
    export(database, tmp_path / "cli", "--dates", "iso")
    (tmp_path / "py").mkdir()
    with corvane.open(database) as db:
        (result,) = db.export(tmp_path / "py", dates="iso", short_date_format="%d.%m.%Y")
    assert result.ok
    assert (tmp_path / "py" / "Values.csv").read_bytes() == (tmp_path / "cli" / "Values.csv").read_bytes()


@pytest.mark.parametrize(
    "entry, file, names",
    [
        ("SHEET", "SHEET.csv", ["upper", "UPPER"]),
        ("Sheet", "Sheet.csv", ["lower"]),
        ("sheet", "sheet.csv", ["lower"]),  # no exact name: the first form of that name without regard to case
        ("SHEET=A", "SHEET.csv", ["upper", "UPPER"]),
    ],
)
def test_an_exact_form_name_wins_on_the_command_line(fixtures, tmp_path, entry, file, names):
    export(fixtures / "case-forms", tmp_path, "-f", entry)
    lines = read_csv(tmp_path / file)
    assert [line[0] for line in lines[1:]] == names


def test_both_forms_of_one_name_without_case_export_side_by_side(fixtures, tmp_path):
    export(fixtures / "case-forms", tmp_path, "-f", "SHEET", "-f", "Sheet")
    assert [line[0] for line in read_csv(tmp_path / "SHEET.csv")[1:]] == ["upper", "UPPER"]
    assert [line[0] for line in read_csv(tmp_path / "Sheet_2.csv")[1:]] == ["lower"]


def test_an_exact_form_name_wins_in_the_module(fixtures):
    with corvane.open(fixtures / "case-forms") as db:
        assert [r[0] for r in db.read("SHEET").rows()] == ["upper", "UPPER"]
        assert [r[0] for r in db.read(b"SHEET").rows()] == ["upper", "UPPER"]
        assert [r[0] for r in db.read("Sheet").rows()] == ["lower"]
        assert [r[0] for r in db.read("sheet").rows()] == ["lower"]


def test_a_negative_record_count_warns_and_takes_what_the_file_holds(fixtures, tmp_path):
    database = fixtures / "negative-count"
    warning = "Warning: form Customers: the data file holds 2 whole records of -5 in the catalogue"
    done = export(database, tmp_path / "csv")
    assert warning in done.stderr
    assert [line[0] for line in read_csv(tmp_path / "csv" / "Customers.csv")] == ["Name", "Smith", "Jones"]

    done = export(database, tmp_path / "customers.sqlite", "--format", "sqlite")
    assert warning in done.stderr
    with sqlite3.connect(tmp_path / "customers.sqlite") as connection:
        names = [r[0] for r in connection.execute('SELECT "Name" FROM "Customers" ORDER BY rowid')]
    assert names == ["Smith", "Jones"]
