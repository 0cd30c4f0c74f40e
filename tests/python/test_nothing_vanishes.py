"""Nothing a database holds vanishes in silence: one table of cases (a "Configuration" data file too short for the
century cutoff or missing, slots past the dictionary's count, a field of an unknown type or past the record length,
forms that "every form" leaves out), each exported in every format and read back with its consumer (csv, json,
sqlite3, openpyxl, the PostgreSQL script's COPY text), read by Python, and checked by corvane-cli check and
db.check(), whose findings must name the case. The sample databases check clean."""

import csv
import json
import re
import sqlite3
import subprocess
import warnings

import openpyxl
import pytest

import corvane
from conftest import CLI, EXAMPLES

FORMATS = ["csv", "jsonl", "sqlite", "xlsx", "postgresql"]
CHECK_FOUND = 4  # corvane-cli check's status when something was found

CUTOFF_REASON = "the century cutoff could not be read"

# Each case: its database; the form read back and its column; what the column holds in the delimited text and
# in the typed formats; the rejected values (record, field, stored text) whose reason holds `reason`; lines the
# export's messages hold; extra export arguments; and what check must report (a function of its JSON object).
CASES = {
    "cutoff": dict(
        database="vanish-cutoff", form="Dates", column="Day",
        delimited=["Error", "Error"], typed=[None, None],
        rejected=[(1, "Day", "150397"), (2, "Day", "010105")],
        reason=[CUTOFF_REASON, "CONFIGUR.DBM"],
        messages=['the "Configuration" data file CONFIGUR.DBM could not be read (', "Read beyond end of file"],
        check=lambda c: c["century_cutoff"] is None and "CONFIGUR.DBM" in c["settings_error"]
        and form_of(c, "Dates")["rejected"] == [
            {"field": "Day", "reason": form_of(c, "Dates")["rejected"][0]["reason"], "count": 2,
             "samples": ["150397", "010105"]}]
        and CUTOFF_REASON in form_of(c, "Dates")["rejected"][0]["reason"],
    ),
    "configuration": dict(
        database="vanish-configuration", form="Dates", column="Label",
        delimited=["a"], typed=["a"],
        messages=['the "Configuration" data file CONFIGUR.DBM could not be read (', "File not found",
                  "dates are read in the order day/month/year"],
        check=lambda c: not c["date_order_read"] and c["date_order"] == "B" and c["century_cutoff"] is None
        and "File not found" in c["settings_error"],
    ),
    "past count": dict(
        database="vanish-past-count", form="Stale", column="N",
        delimited=["one", "two", "three"], typed=["one", "two", "three"],
        messages=["Warning: form Stale: the data file holds 2 whole records past the dictionary's count of 3 (1 of "
                  "them live); they were not exported; --beyond-count exports them"],
        check=lambda c: {k: form_of(c, "Stale")[k] for k in ("counted", "slots", "past_count", "past_count_live")}
        == {"counted": 3, "slots": 5, "past_count": 2, "past_count_live": 1} and form_of(c, "Stale")["finding"],
    ),
    "beyond count": dict(
        database="vanish-past-count", form="Stale", column="N", args=["--beyond-count"], python={"beyond_count": True},
        delimited=["one", "two", "three", "four"], typed=["one", "two", "three", "four"],
        messages=["they were exported (--beyond-count)"],
        check=None,
    ),
    "unknown type": dict(
        database="vanish-fields", form="Odd", column="Odd",
        delimited=["XYZ"], typed=["XYZ"],
        messages=["Warning: form Odd: field Odd (column 2) is of unknown type 6: its stored bytes are exported as text",
                  "Warning: form Odd: field Tail (column 3) is of a size that lies past the record length (9 + 6 > 12)"],
        check=lambda c: [(f["field"], f["finding"]) for f in form_of(c, "Odd")["fields"]]
        == [("Odd", False), ("Tail", True)],
    ),
    "past the record length": dict(
        database="vanish-fields", form="Odd", column="Tail",
        delimited=["tai"], typed=["tai"],
        messages=[],
        check=None,
    ),
    "left out": dict(
        database="vanish-left-out", form="Items", column="Name",
        delimited=["Smith", "Jones"], typed=["Smith", "Jones"],
        messages=["Users: left out, a system form; -f Users exports it",
                  "Invoices: left out, no definition; give the DataEase program directory (--depath DIR)",
                  "left out: Application Objects, Invoices, Users (named above)"],
        check=lambda c: sorted((f["form"], f["finding"]) for f in c["left_out"])
        == [("Application Objects", False), ("Invoices", True), ("Users", True)],
    ),
}


def form_of(check, name):
    return next(f for f in check["forms"] if f["form"] == name)


def export(database, fmt, out, args=()):
    done = subprocess.run([CLI, "export", str(database), "-F", fmt, "-o", str(out), *args], capture_output=True)
    assert done.returncode == 0, done.stderr
    return done.stderr.decode("utf-8", "replace")


def copy_blocks(script):
    """{table: (columns, rows)} of the COPY blocks of a PostgreSQL script, \\N read as None."""
    blocks, lines = {}, script.split("\n")
    for i, line in enumerate(lines):
        found = re.match(r'COPY "([^"]+)" \((.*)\) FROM stdin;$', line)
        if not found:
            continue
        columns = [c.strip().strip('"') for c in found.group(2).split(",")]
        rows = []
        for row in lines[i + 1:]:
            if row == "\\.":
                break
            rows.append([None if v == "\\N" else v.replace("\\t", "\t").replace("\\\\", "\\") for v in row.split("\t")])
        blocks[found.group(1)] = (columns, rows)
    return blocks


def read_back(fmt, out, form):
    """(rows as dicts, rejected values as dicts with record, field_name, stored_text, reason) of one export."""
    if fmt == "csv":
        with open(out / (form + ".csv"), newline="", encoding="latin-1") as f:
            return list(csv.DictReader(f)), []
    if fmt == "jsonl":
        rows = [json.loads(line) for line in (out / (form + ".jsonl")).read_text("utf-8").splitlines()]
        listed = out / "_rejected.jsonl"  # written when a value was rejected
        rejected = [json.loads(line) for line in listed.read_text("utf-8").splitlines()] if listed.exists() else []
        return rows, rejected
    if fmt == "sqlite":
        connection = sqlite3.connect(str(out))
        connection.row_factory = sqlite3.Row
        try:
            rows = [dict(r) for r in connection.execute(f'SELECT * FROM "{form}" ORDER BY rowid')]
            rejected = [dict(r) for r in connection.execute('SELECT * FROM "_rejected"')]
        finally:
            connection.close()
        return rows, rejected
    if fmt == "xlsx":
        book = openpyxl.load_workbook(out)

        def sheet(name):
            values = list(book[name].iter_rows(values_only=True))
            return [dict(zip(values[0], row)) for row in values[1:]]

        return sheet(form), sheet("_rejected")
    blocks = copy_blocks(out.read_text("utf-8"))
    columns, rows = blocks[form]
    rejected_columns, rejected = blocks.get("_rejected", ([], []))
    as_dicts = [dict(zip(columns, r)) for r in rows]
    for r in rejected:
        r[rejected_columns.index("record")] = int(r[rejected_columns.index("record")])
    return as_dicts, [dict(zip(rejected_columns, r)) for r in rejected]


def expect_rejected(case, rejected):
    got = [(r["record"], r["field_name"], r["stored_text"]) for r in rejected]
    assert got == case.get("rejected", [])
    for r in rejected:
        for part in case.get("reason", []):
            assert part in r["reason"]


@pytest.mark.parametrize("name", CASES)
def test_every_format_delivers_or_names_what_was_stored(name, fixtures, tmp_path):
    case = CASES[name]
    database = fixtures / case["database"]
    for fmt in FORMATS:
        out = tmp_path / fmt if fmt in ("csv", "jsonl") else tmp_path / ("out." + fmt)
        messages = export(database, fmt, out, case.get("args", []))
        for line in case["messages"]:
            assert line in messages, (fmt, messages)
        # The settings' warning is said once per run.
        assert messages.count('Warning: the "Configuration" data file') <= 1, messages
        rows, rejected = read_back(fmt, out, case["form"])
        values = [r[case["column"]] for r in rows]
        assert values == (case["delimited"] if fmt == "csv" else case["typed"]), fmt
        if fmt != "csv":
            expect_rejected(case, rejected)


@pytest.mark.parametrize("name", CASES)
def test_python_reads_and_exports_alike(name, fixtures, tmp_path):
    case = CASES[name]
    options = case.get("python", {})
    with corvane.open(fixtures / case["database"]) as db:
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            table = db.read(case["form"], **options)
            db.export(tmp_path / "out.sqlite", format="sqlite", **options)
    said = "\n".join(str(w.message) for w in caught)
    assert table.column(case["column"]) == case["typed"]
    expect_rejected(case, [{"record": r.record, "field_name": r.field, "stored_text": r.stored_text,
                            "reason": r.reason} for r in table.rejected])
    for line in case["messages"]:
        # All but the command line's summary line, which names the forms left out again.
        assert line in said or line.startswith("left out:"), (line, said)
    rows, rejected = read_back("sqlite", tmp_path / "out.sqlite", case["form"])
    assert [r[case["column"]] for r in rows] == case["typed"]


@pytest.mark.parametrize("name", [n for n in CASES if CASES[n]["check"] is not None])
def test_check_reports_each_case(name, fixtures):
    case = CASES[name]
    done = subprocess.run([CLI, "check", str(fixtures / case["database"]), "--json"], capture_output=True)
    assert done.returncode == CHECK_FOUND, done.stderr
    [found] = json.loads(done.stdout)
    assert found["findings"] > 0
    assert case["check"](found), json.dumps(found, indent=1)
    with corvane.open(fixtures / case["database"]) as db:
        assert db.check() == {k: v for k, v in found.items() if k != "database"}
    plain = subprocess.run([CLI, "check", str(fixtures / case["database"])], capture_output=True, text=True)
    assert plain.returncode == CHECK_FOUND and "found" in plain.stdout.splitlines()[-1]


def test_the_samples_check_clean():
    done = subprocess.run([CLI, "check", "-r", str(EXAMPLES), "--json"], capture_output=True)
    assert done.returncode == 0, done.stdout
    checked = json.loads(done.stdout)
    assert sorted(c["database"].split("/")[0] for c in checked) == ["v3", "v5", "v6", "v7"]
    for found in checked:
        assert found["findings"] == 0 and all(not f["finding"] for f in found["forms"])
        # The system forms are named, as information.
        assert all(not f["finding"] for f in found["left_out"])
    for sample in ("v3", "v5", "v6", "v7"):
        assert subprocess.run([CLI, "check", str(EXAMPLES / sample)], capture_output=True).returncode == 0
        with corvane.open(EXAMPLES / sample) as db:
            assert db.check()["findings"] == 0
