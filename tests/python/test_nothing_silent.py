"""What a database holds comes out as stored, or is said: each case exported with corvane-cli (and Python's
export() and read()) and read back by its real consumer: Python's csv module, a strict JSON parser, sqlite3 and
openpyxl."""

import csv
import json
import os
import sqlite3
import subprocess
import warnings

import pytest

import corvane
from conftest import CLI

openpyxl = pytest.importorskip("openpyxl")

# The texts of the "undefined-bytes" fixture (a DfW database, cp1252): the five bytes cp1252 leaves undefined
# read as the C1 controls of their numbers, so that seven stored texts stay seven texts.
TEXTS = ["AB\u0081", "AB\u008d", "AB\u008f", "AB\u0090", "AB\u009d", "AB", "AB\u00aa"]


def run(*args, env=None):
    return subprocess.run([CLI, *map(str, args)], capture_output=True, env=env)


def cli(*args, env=None):
    done = run(*args, env=env)
    assert done.returncode == 0, done.stderr
    # Labels are written as stored (cp1252 here), file names in UTF-8.
    return done.stderr.decode(errors="replace")


def strict_json(line):
    def refuse(constant):
        raise ValueError("not JSON: " + constant)

    return json.loads(line, parse_constant=refuse)


def query(path, sql):
    db = sqlite3.connect(str(path))
    try:
        return db.execute(sql).fetchall()
    finally:
        db.close()


def sheet_rows(path, sheet):
    book = openpyxl.load_workbook(path, read_only=True)
    try:
        return [list(row) for row in book[sheet].iter_rows(values_only=True)]
    finally:
        book.close()


def csv_rows(path):
    with open(path, newline="", encoding="utf-8") as f:
        return list(csv.reader(f, strict=True))


def test_bytes_a_code_page_leaves_undefined_stay_distinct_and_are_counted(fixtures, tmp_path):
    database = fixtures / "undefined-bytes"
    stderr = cli("export", database, "-o", tmp_path / "csv", "-e", "cp1252")
    assert [row[0] for row in csv_rows(tmp_path / "csv" / "Texts.csv")[1:]] == TEXTS
    warning = "Warning: form Texts: 5 texts hold a byte that cp1252 defines no character for"
    assert warning in stderr

    stderr = cli("export", database, "-F", "jsonl", "-o", tmp_path / "json")
    lines = (tmp_path / "json" / "Texts.jsonl").read_text(encoding="utf-8").splitlines()
    assert [strict_json(line)["N"] for line in lines] == TEXTS
    assert warning in stderr

    cli("export", database, "-F", "sqlite", "-o", tmp_path / "all.sqlite")
    assert [r[0] for r in query(tmp_path / "all.sqlite", 'SELECT "N" FROM "Texts" ORDER BY rowid')] == TEXTS
    assert query(tmp_path / "all.sqlite", "SELECT undefined_byte_texts FROM _forms WHERE form_name = 'Texts'") == [(5,)]

    cli("export", database, "-F", "xlsx", "-o", tmp_path / "all.xlsx")
    assert [row[0] for row in sheet_rows(tmp_path / "all.xlsx", "Texts")[1:]] == TEXTS
    forms = sheet_rows(tmp_path / "all.xlsx", "_forms")
    counts = {row[0]: row[forms[0].index("undefined_byte_texts")] for row in forms[1:]}
    assert counts["Texts"] == 5

    with corvane.open(database) as db:
        assert [r[0] for r in db.read("Texts").rows()] == TEXTS
        results = db.export(str(tmp_path / "py"), format="jsonl")
        assert [r.undefined_byte_texts for r in results if r.form == "Texts"] == [5]

    # A code page of the system's converter: cp1253 has no character for 0xAA (nor for 0x81 ... 0x9D); it
    # reads as U+00AA, which no other byte of cp1253 is.
    stderr = cli("export", database, "-F", "jsonl", "-o", tmp_path / "greek", "-e", "cp1253")
    lines = (tmp_path / "greek" / "Texts.jsonl").read_text(encoding="utf-8").splitlines()
    greek = [strict_json(line)["N"] for line in lines]
    assert greek[-1] == "AB\u00aa" and len(set(greek)) == len(greek)
    assert "6 texts hold a byte that cp1253 defines no character for" in stderr


def test_real_field_names_keep_their_names_and_headings_are_unique(fixtures, tmp_path):
    database = fixtures / "field-names"
    # "A B" and "Date" are renamed (A_B, DATE_), the empty name made up (column_5): each gives way to the
    # field whose own name that is.
    expected = ["A_B_2", "A_B", "DATE__2", "DATE_", "column_5_2", "column_5"]
    values = ["ab1", "ab2", "d1", "d2", "e", "c5"]
    cli("export", database, "-o", tmp_path / "csv")
    with open(tmp_path / "csv" / "Names.csv", newline="", encoding="latin-1") as f:
        assert list(csv.DictReader(f)) == [dict(zip(expected, values))]

    cli("export", database, "-F", "jsonl", "-o", tmp_path / "json")
    line = (tmp_path / "json" / "Names.jsonl").read_text(encoding="utf-8").splitlines()[0]
    assert strict_json(line) == dict(zip(expected, values))

    cli("export", database, "-F", "sqlite", "-o", tmp_path / "all.sqlite")
    cursor = sqlite3.connect(str(tmp_path / "all.sqlite")).execute('SELECT * FROM "Names"')
    assert [d[0] for d in cursor.description] == expected
    assert list(cursor.fetchone()) == values

    with corvane.open(database) as db:
        table = db.read("Names")
        assert list(table.columns) == expected


def test_file_names_are_the_form_names_in_utf8_unique_without_regard_to_case(fixtures, tmp_path):
    # \xC9TAT and \xE9TAT in cp1252: ÉTAT and éTAT, one name on a disk that does not tell case apart.
    def forms_files(directory):
        return sorted(name for name in os.listdir(directory) if "TAT" in name)

    stderr = cli("export", fixtures / "accent-forms", "-o", tmp_path / "csv")
    assert forms_files(tmp_path / "csv") == sorted(["\u00c9TAT.csv", "\u00e9TAT_2.csv"])
    assert "\u00e9TAT_2.csv" in stderr
    assert [row[0] for row in csv_rows(tmp_path / "csv" / "\u00e9TAT_2.csv")[1:]] == ["Smith", "Jones"]
    cli("export", fixtures / "accent-forms", "-F", "jsonl", "-o", tmp_path / "json")
    assert forms_files(tmp_path / "json") == sorted(["\u00c9TAT.jsonl", "\u00e9TAT_2.jsonl"])


def test_fixed_point_amounts_past_fifteen_digits_are_text_cells_of_every_digit(fixtures, tmp_path):
    cli("export", fixtures / "large-amounts", "-F", "xlsx", "-o", tmp_path / "all.xlsx")
    rows = sheet_rows(tmp_path / "all.xlsx", "Amounts")
    assert rows[0] == ["Cents", "Whole", "Float"]
    assert rows[1][:2] == ["123456789012345.67", "12345678901234568"]
    assert rows[2][:2] == ["1000000000000000.50", 12]
    assert rows[3][:2] == [1234567890123.45, 123456789012345]
    # Floating numbers stay number cells.
    assert [row[2] for row in rows[1:]] == [pytest.approx(123456789012345.67), 0.5, 2.25]
    cli("export", fixtures / "large-amounts", "-o", tmp_path / "csv")
    delimited = csv_rows(tmp_path / "csv" / "Amounts.csv")
    assert [row[:2] for row in delimited[1:3]] == [["123456789012345.67", "12345678901234568"],
                                                   ["1000000000000000.50", "12"]]


def test_rejected_values_of_forms_of_one_name_name_their_files(fixtures, tmp_path):
    cli("export", fixtures / "same-names", "-F", "jsonl", "-o", tmp_path)
    listed = [strict_json(line) for line in (tmp_path / "_rejected.jsonl").read_text(encoding="utf-8").splitlines()]
    assert [(r["form_name"], r["file_name"], r["stored_text"]) for r in listed] == [
        ("SALES", "SALES.jsonl", "310299"), ("SALES", "SALES_2.jsonl", "320199")]


def test_two_databases_of_one_output_name_get_outputs_of_their_own(fixtures, tmp_path):
    for format, entries in [("csv", ["RDRRAAAA", "rdrraaaa_2"]), ("sqlite", ["RDRRAAAA.sqlite", "rdrraaaa_2.sqlite"])]:
        out = tmp_path / format
        stderr = cli("export", fixtures / "nested-outputs", "-r", "-F", format, "-o", out)
        assert sorted(os.listdir(out)) == entries
        assert f"rdrraaaa/RDRRAAAA.DBM: exported to {out}/{entries[1]}, as {out}/{entries[1].replace('_2', '')}" \
               f" is an earlier database's" in stderr
        assert "2 of 2 databases exported" in stderr and "(1 under a name made unique)" in stderr
    assert [row[0] for row in csv_rows(tmp_path / "csv" / "RDRRAAAA" / "Top.csv")[1:]] == ["Smith", "Jones"]
    assert [row[0] for row in csv_rows(tmp_path / "csv" / "rdrraaaa_2" / "Below.csv")[1:]] == ["Smith", "Jones"]


def test_a_schema_name_postgresql_would_cut_is_refused(fixtures, tmp_path):
    long_name = "s" * 64
    for command in (["export", fixtures / "field-names", "-F", "postgresql", "-o", tmp_path / "a.sql"],
                    ["schema", fixtures / "field-names"]):
        done = run(*command, "--schema", long_name)
        assert done.returncode == 2
        assert b"the schema name is 64 bytes long; PostgreSQL keeps only the first 63 bytes" in done.stderr
    assert not (tmp_path / "a.sql").exists()
    cli("export", fixtures / "field-names", "-F", "postgresql", "-o", tmp_path / "b.sql", "--schema", "s" * 63)
    with corvane.open(fixtures / "field-names") as db:
        with pytest.raises(ValueError, match="the schema name is 64 bytes long"):
            db.export(str(tmp_path / "c.sql"), format="postgresql", schema=long_name)


def test_python_export_creates_a_missing_output_folder(fixtures, tmp_path):
    with corvane.open(fixtures / "field-names") as db:
        assert [r.ok for r in db.export(str(tmp_path / "new" / "deeper"), format="csv")] == [True]
        assert [r.ok for r in db.export(str(tmp_path / "other" / "all.sqlite"), format="sqlite")] == [True]
    assert os.listdir(tmp_path / "new" / "deeper") == ["Names.csv"]
    assert os.listdir(tmp_path / "other") == ["all.sqlite"]


@pytest.mark.parametrize("locale_name, encoding, expected", [
    ("nb_NO.UTF-8", None, ["15. mars 1997", ""]),
    ("th_TH.UTF-8", None, ["15/03/2540", ""]),
    # Converted from a code page: the locale's names in that code page's bytes, or, where it has no byte for
    # them, the date in numbers.
    ("ar_SA.UTF-8", "cp1256", ["\u0627\u0644\u0633\u0628\u062a 15 \u0645\u0627\u0631\u0633 1997", ""]),
    ("ar_SA.UTF-8", "cp437", ["1997-03-15", ""]),
])
def test_day_counts_follow_every_directive_of_the_locale(fixtures, tmp_path, locale_name, encoding, expected):
    if subprocess.run(["locale", "-a"], capture_output=True, text=True).stdout.lower().find(
            locale_name.lower().replace("utf-8", "utf8")) < 0:
        pytest.fail(f"{locale_name} is not installed (the package locales-all has it)")
    env = dict(os.environ, LC_ALL=locale_name)
    cli("export", fixtures / "nested-outputs", "-o", tmp_path, *(["-e", encoding] if encoding else []), env=env)
    assert [row[2] for row in csv_rows(tmp_path / "Top.csv")[1:]] == expected
