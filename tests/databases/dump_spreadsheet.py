#!/usr/bin/python3
"""Prints every cell of a workbook as another program's library reads it
(xlrd for xls, openpyxl for xlsx, the values formulas last gave), one line
per cell: "sheet|row|column|kind|value", kind n (number), s (text),
b (boolean) or e (error); a first line "sheets|name|name...". Numbers that
are whole and below 1e15 are printed as integers, other numbers in Python's
shortest form. Usage: dump_spreadsheet.py FILE"""
import sys

path = sys.argv[1]
lines = []


def number(v):
    v = float(v)
    if v == int(v) and abs(v) < 1e15:
        return str(int(v))
    return repr(v)


if path.lower().endswith(".xlsx"):
    import openpyxl
    book = openpyxl.load_workbook(path, data_only=True)
    lines.append("sheets|" + "|".join(book.sheetnames))
    for sheet in book.worksheets:
        for row in sheet.iter_rows():
            for cell in row:
                v = cell.value
                if v is None:
                    continue
                if cell.data_type == "e":
                    kind, text = "e", str(v)
                elif isinstance(v, bool):
                    kind, text = "b", "1" if v else "0"
                elif isinstance(v, (int, float)):
                    kind, text = "n", number(v)
                else:
                    kind, text = "s", str(v)
                lines.append("%s|%d|%d|%s|%s" % (sheet.title, cell.row - 1, cell.column - 1, kind, text))
else:
    import xlrd
    book = xlrd.open_workbook(path)
    lines.append("sheets|" + "|".join(book.sheet_names()))
    for sheet in book.sheets():
        for r in range(sheet.nrows):
            for c in range(sheet.ncols):
                cell = sheet.cell(r, c)
                if cell.ctype in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK):
                    continue
                if cell.ctype == xlrd.XL_CELL_TEXT:
                    kind, text = "s", cell.value
                elif cell.ctype == xlrd.XL_CELL_BOOLEAN:
                    kind, text = "b", "1" if cell.value else "0"
                elif cell.ctype == xlrd.XL_CELL_ERROR:
                    kind, text = "e", xlrd.error_text_from_code[cell.value]
                else:
                    kind, text = "n", number(cell.value)
                lines.append("%s|%d|%d|%s|%s" % (sheet.name, r, c, kind, text))
sys.stdout.buffer.write(("\n".join(lines) + "\n").encode("utf-8"))
