"""Values that a typed column cannot hold (no calendar day, a time past 24:00:00, NaN, infinity) go in empty in
every typed format and are listed, with form, record and field, beside the data; NUL bytes inside a stored
value are blanks in every format; "_forms" tells the selection and the data file's warning of each entry."""

import datetime
import json
import math
import sqlite3
import subprocess
import warnings

import pytest

import corvane
from conftest import CLI

# The values of the "Values" form of the fixture that no date, time or number column holds.
REJECTED = [
    ("Values", 2, "Day", "310299", "no calendar day"),
    ("Values", 2, "Ratio", "NaN", "not a finite number"),
    ("Values", 3, "Day", "290201", "no calendar day"),
    ("Values", 3, "At", "250000", "no time of day"),
    ("Values", 3, "Ratio", "Infinity", "not a finite number"),
    ("Values", 4, "Day", "011399", "no calendar day"),
    ("Values", 4, "At", "12  3 ", "no time of day"),
    ("Values", 4, "Ratio", "-Infinity", "not a finite number"),
]


def cli(*args):
    done = subprocess.run([CLI, *map(str, args)], capture_output=True)
    assert done.returncode == 0, done.stderr
    return done.stderr.decode()


def query(path, sql):
    db = sqlite3.connect(str(path))
    try:
        return db.execute(sql).fetchall()
    finally:
        db.close()


def strict_json(line):
    """json.loads that refuses the NaN and Infinity that JSON does not have."""

    def refuse(name):
        raise ValueError("not JSON: " + name)

    return json.loads(line, parse_constant=refuse)


def test_sqlite_rejects_into_its_table_and_counts_them(fixtures, tmp_path):
    out = tmp_path / "r.sqlite"
    stderr = cli("export", fixtures / "rejects", "-F", "sqlite", "-o", out)
    assert query(out, 'SELECT "Label", "Day", "At", "Ratio" FROM "Values"') == [
        ("good", "1997-03-15", "09:30:15", 1.5),
        ("31 Feb", None, "24:00:00", None),
        ("29 Feb 01", None, None, None),
        ("month 13", None, None, None),
    ]
    rejected = query(out, 'SELECT form_name, record, field_name, stored_text, reason FROM "_rejected"')
    assert rejected == REJECTED
    assert query(out, 'SELECT DISTINCT table_name FROM "_rejected"') == [("Values",)]
    assert query(out, 'SELECT form_name, rejected_count FROM "_forms"') == [
        ("LongFirst", 0), ("LongSecond", 0), ("Short", 0), ("Values", 8)]
    # One warning for the form, and the count in the summary line.
    warned = [line for line in stderr.splitlines() if "went in empty" in line]
    assert warned == ["Warning: form Values: 8 values that the column's type cannot hold went in empty (the first: "
                      "record 2, field Day, no calendar day); each is listed in _rejected"]
    assert "(11 records, text from cp437, 8 values rejected)" in stderr.splitlines()[-1]


def test_jsonl_writes_null_and_lists_the_values_beside_the_forms(fixtures, tmp_path):
    out = tmp_path / "json"
    cli("export", fixtures / "rejects", "-F", "jsonl", "-o", out)
    lines = [strict_json(line) for line in (out / "Values.jsonl").read_text(encoding="utf-8").splitlines()]
    assert [(r["Day"], r["At"], r["Ratio"]) for r in lines] == [
        ("1997-03-15", "09:30:15", 1.5), (None, "24:00:00", None), (None, None, None), (None, None, None)]
    listed = [strict_json(line) for line in (out / "_rejected.jsonl").read_text(encoding="utf-8").splitlines()]
    assert [(r["form_name"], r["record"], r["field_name"], r["stored_text"], r["reason"]) for r in listed] == REJECTED
    # A later run that rejects nothing replaces the list rather than leaving the earlier run's values.
    cli("export", fixtures / "rejects", "-F", "jsonl", "-o", out, "-f", "Short")
    assert (out / "_rejected.jsonl").read_bytes() == b""


def test_python_reads_none_and_keeps_the_values(fixtures):
    with corvane.open(fixtures / "rejects") as db:
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            table = db.read("Values")
            batches = list(db.iter_records("Values", batch=2))
        frame = table.to_pandas()
    # One warning for the form, read whole or in batches.
    assert [str(w.message) for w in caught if issubclass(w.category, corvane.RejectedValueWarning)] == [
        "form Values: 9 values that the column's type cannot hold became None; Table.rejected lists them"] * 2
    assert table.column("Day") == [datetime.date(1997, 3, 15), None, None, None]
    # datetime.time ends at 23:59:59, so the end of a day is rejected here alone.
    assert table.column("At") == [datetime.time(9, 30, 15), None, None, None]
    assert str(frame["Day"].dtype) == "datetime64[ns]"
    assert frame["Ratio"].isna().tolist() == [False, True, True, True]
    assert frame["Amount"].tolist() == [1234.5, 99999.99, -0.13, 0.0]
    got = [(r.record, r.field, r.stored_text, r.reason) for r in table.rejected]
    assert got == [(2, "Day", "310299", "no calendar day"), (2, "At", "240000", "no time of day")] + \
        [r[1:] for r in REJECTED[1:]]
    assert [r for batch in batches for r in batch.rejected] == table.rejected


def test_nul_inside_a_value_is_a_blank_in_every_format(fixtures, tmp_path):
    cli("export", fixtures / "rejects", "-o", tmp_path / "csv", "-f", "Values")
    csv = (tmp_path / "csv" / "Values.csv").read_bytes()
    assert b"\0" not in csv
    assert csv.split(b"\r\n")[4].split(b",")[2] == b"12:  :3 "
    cli("export", fixtures / "rejects", "-F", "sqlite", "-o", tmp_path / "r.sqlite", "-f", "Values")
    assert ("12  3 ",) in query(tmp_path / "r.sqlite", 'SELECT stored_text FROM "_rejected"')
    with corvane.open(fixtures / "rejects") as db:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            assert ("12  3 " in [r.stored_text for r in db.read("Values").rejected])


def test_forms_table_tells_selection_and_short_data_file(fixtures, tmp_path):
    out = tmp_path / "s.sqlite"
    cli("export", fixtures / "rejects", "-F", "sqlite", "-o", out, "-f", "Short", "-f", "Short=D", "-f",
        "Short=A")
    rows = query(out, 'SELECT form_name, table_name, record_count, selection, warning FROM "_forms"')
    warning = ("Warning: form Short: the data file holds 2 whole records of 5 in the catalogue; only those were "
               "exported.")
    assert rows == [("Short", "Short", 1, "live", warning), ("Short", "Short_2", 1, "deleted", warning),
                    ("Short", "Short_3", 2, "all", warning)]


@pytest.mark.parametrize("value", [math.nan, math.inf])
def test_strict_json_refuses_what_json_has_not(value):
    # The check above means something: Python's own writer would write these.
    with pytest.raises(ValueError):
        strict_json(json.dumps({"v": value}))


# The rejected values of the "many-rejects" fixture, as read() lists them: in record order, Day before At.
def many_rejects(records):
    expected = []
    for i in range(60000):
        deleted = i % 10 == 9
        if (records == "live" and deleted) or (records == "deleted" and not deleted):
            continue
        if i % 997 == 5:
            expected.append((i + 1, "Day", "310299", "no calendar day"))
        if i % 1499 == 7:
            expected.append((i + 1, "At", "250000", "no time of day"))
    return expected


@pytest.mark.parametrize("records", ["live", "all", "deleted"])
def test_rejected_values_of_a_large_form_keep_their_records_in_every_batch(records, fixtures):
    expected = many_rejects(records)
    with corvane.open(fixtures / "many-rejects") as db:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", corvane.RejectedValueWarning)
            whole = db.read("Many", records=records)
            streamed = [t for t in db.iter_records("Many", records=records, batch=5000)]
    assert [tuple(r) for r in whole.rejected] == expected
    assert [tuple(r) for t in streamed for r in t.rejected] == expected
    # Each rejected value is None in its own row.
    numbers = whole.columns.index("N")
    rows = {row[numbers] + 1: row for row in whole.rows()}
    for record, field, _, _ in expected:
        assert rows[record][whole.columns.index(field)] is None
