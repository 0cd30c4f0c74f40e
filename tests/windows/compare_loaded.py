"""Every table of an SQLite export (the forms' tables, "_forms", "_rejected") against the same tables loaded into
a PostgreSQL database, cell by cell. Usage: compare_loaded.py SOCKET_DIR DATABASE SQLITE_FILE"""

import json
import math
import sqlite3
import subprocess
import sys


def quoted(name):
    return '"' + name.replace('"', '""') + '"'


def main(home, database, sqlite_file):
    lite = sqlite3.connect(sqlite_file)

    def loaded(sql):
        out = subprocess.run(["psql", "-X", "-q", "-A", "-t", "-h", home, "-U", "corvane", "-d", database, "-c", sql],
                             capture_output=True, text=True, check=True).stdout
        return [json.loads(line) for line in out.split("\n") if line]

    tables = [r[0] for r in lite.execute('SELECT table_name FROM "_forms" WHERE table_name IS NOT NULL')]
    tables += ["_forms", "_rejected"]
    cells = 0
    for table in tables:
        names = [r[1] for r in lite.execute("PRAGMA table_info(%s)" % quoted(table))]
        rows = lite.execute("SELECT %s FROM %s ORDER BY rowid" % (", ".join(quoted(n) for n in names),
                                                                  quoted(table))).fetchall()
        got = loaded("SELECT json_build_array(%s)::text FROM %s" % (", ".join(quoted(n) for n in names),
                                                                    quoted(table)))
        if len(rows) != len(got):
            sys.exit("%s: %d rows loaded, %d exported" % (table, len(got), len(rows)))
        for row, (expected, actual) in enumerate(zip(rows, got)):
            for name, x, y in zip(names, expected, actual):
                cells += 1
                if x is None or y is None:
                    same = x is None and y is None
                elif isinstance(x, (int, float)):
                    same = math.isclose(float(y), x, rel_tol=1e-12)
                else:
                    same = str(y) == x
                if not same:
                    sys.exit("%s row %d %s: loaded %r, exported %r" % (table, row + 1, name, y, x))
    print("%s: %d tables, %d cells equal to the SQLite export" % (database, len(tables), cells))


if __name__ == "__main__":
    main(*sys.argv[1:])
