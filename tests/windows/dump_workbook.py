#!/usr/bin/env python3
"""Prints what a workbook holds, one line per fact, so that two workbooks compare with diff: each sheet's name,
frozen panes and autofilter, then every cell with its value (by type), number format and boldness. The bytes
of the file (zip timestamps, XML layout) are left out: only what a reader of the workbook sees."""
import sys

import openpyxl


def main(path):
    book = openpyxl.load_workbook(path)
    for sheet in book.worksheets:
        print(f"sheet {sheet.title!r} freeze={sheet.freeze_panes} filter={sheet.auto_filter.ref}")
        for row in sheet.iter_rows():
            for cell in row:
                if cell.value is None and not cell.font.b:
                    continue
                print(f"  {cell.coordinate} {type(cell.value).__name__} {cell.value!r} "
                      f"format={cell.number_format!r} bold={bool(cell.font.b)}")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: dump_workbook.py WORKBOOK")
    main(sys.argv[1])
