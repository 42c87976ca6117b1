#!/usr/bin/python3
"""Prints what another program's library sees in a workbook, formats
included: xlrd (formatting_info) for xls, openpyxl for xlsx (formulas as
their text). One line per merged range, "merged|sheet|first row|last row|
first column|last column" (inclusive, from 0), and per cell
"cell|sheet|row|column|kind|value|number format|bold", kind n (number),
s (text), b (boolean), e (error), d (date, xlsx only), f (formula, xlsx
only: its text, " -> " and the value it last gave), k (blank with a
format, xls only). Usage: describe_workbook.py FILE"""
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
    book = openpyxl.load_workbook(path)
    values = openpyxl.load_workbook(path, data_only=True)
    for sheet in book.worksheets:
        for rng in sorted(sheet.merged_cells.ranges, key=lambda r: (r.min_row, r.min_col)):
            lines.append("merged|%s|%d|%d|%d|%d" % (sheet.title, rng.min_row - 1, rng.max_row - 1,
                                                    rng.min_col - 1, rng.max_col - 1))
        for row in sheet.iter_rows():
            for cell in row:
                v = cell.value
                if v is None:
                    continue
                if cell.data_type == "f":
                    last = values[sheet.title].cell(cell.row, cell.column).value
                    kind, text = "f", "%s -> %s" % (v, number(last) if isinstance(last, (int, float)) else last)
                elif cell.data_type == "e":
                    kind, text = "e", str(v)
                elif isinstance(v, bool):
                    kind, text = "b", "1" if v else "0"
                elif isinstance(v, (int, float)):
                    kind, text = "n", number(v)
                elif hasattr(v, "isoformat"):
                    kind, text = "d", v.isoformat()
                else:
                    kind, text = "s", str(v)
                lines.append("cell|%s|%d|%d|%s|%s|%s|%d" % (sheet.title, cell.row - 1, cell.column - 1, kind, text,
                                                           cell.number_format, 1 if cell.font.b else 0))
else:
    import xlrd
    book = xlrd.open_workbook(path, formatting_info=True)
    for sheet in book.sheets():
        for r1, r2, c1, c2 in sorted(sheet.merged_cells):
            lines.append("merged|%s|%d|%d|%d|%d" % (sheet.name, r1, r2 - 1, c1, c2 - 1))
        for r in range(sheet.nrows):
            for c in range(sheet.ncols):
                cell = sheet.cell(r, c)
                if cell.ctype == xlrd.XL_CELL_EMPTY:
                    continue
                xf = book.xf_list[cell.xf_index]
                fmt = book.format_map[xf.format_key].format_str
                bold = book.font_list[xf.font_index].bold
                if cell.ctype == xlrd.XL_CELL_BLANK:
                    kind, text = "k", ""
                elif cell.ctype == xlrd.XL_CELL_TEXT:
                    kind, text = "s", cell.value
                elif cell.ctype == xlrd.XL_CELL_BOOLEAN:
                    kind, text = "b", "1" if cell.value else "0"
                elif cell.ctype == xlrd.XL_CELL_ERROR:
                    kind, text = "e", xlrd.error_text_from_code[cell.value]
                else:
                    kind, text = "n", number(cell.value)
                lines.append("cell|%s|%d|%d|%s|%s|%s|%d" % (sheet.name, r, c, kind, text, fmt, 1 if bold else 0))
sys.stdout.buffer.write(("\n".join(lines) + "\n").encode("utf-8"))
