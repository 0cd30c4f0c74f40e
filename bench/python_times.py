"""One timed run of the Python side of scripts/bench, on the benchmark's form.

    python_times.py --db DATABASE_DIR --csv CSV_FILE

Prints two numbers on one line: the seconds of corvane's read().to_pandas() of the form, and of
pandas.read_csv of the CSV export of the same form (which scripts/bench has just written). The imports
are done before either clock starts.
"""

import argparse
import time

FORM = "Customers"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--db", required=True)
    parser.add_argument("--csv", required=True)
    args = parser.parse_args()

    import pandas as pd

    import corvane

    start = time.perf_counter()
    with corvane.open(args.db) as db:
        frame = db.read(FORM).to_pandas()
    t_read = time.perf_counter() - start
    del frame

    start = time.perf_counter()
    frame = pd.read_csv(args.csv)
    t_csv = time.perf_counter() - start
    del frame
    print(f"{t_read:.6f} {t_csv:.6f}")


if __name__ == "__main__":
    main()
