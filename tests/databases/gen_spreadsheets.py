#!/usr/bin/python3
"""Makes the spreadsheet fixtures of the database tests with other programs'
libraries: openpyxl (inline strings), XlsxWriter (shared strings, formatted
runs), xlwt (BIFF8 workbooks) and gnumeric's ssconvert (formulas with the
values they last gave, in both formats). Usage: gen_spreadsheets.py
OUTPUT_FOLDER"""
import datetime
import os
import subprocess
import sys
import zipfile

import openpyxl
import xlsxwriter
import xlwt

out = sys.argv[1]
os.makedirs(out, exist_ok=True)

LONG = ("Длинный текст " * 800)[:11000]   # wide characters across SST CONTINUE records

# openpyxl: two sheets, a gap between cells and an empty row, numbers,
# booleans, inline strings, a sheet name with ";".
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Data"
ws.append(["name", "value", "flag"])
ws.append(["alpha", 42, True])
ws.append(["beta", 2.5, False])
ws["A4"] = "gap"
ws["C4"] = "end"
ws["A6"] = -7
ws["B6"] = 12345678901
other = wb.create_sheet("a;b")
other["A1"] = "x;y"
wb.save(os.path.join(out, "openpyxl.xlsx"))

# XlsxWriter: shared strings (one used twice), a string of formatted runs,
# and sheets whose parts are swapped below, so that only the workbook's
# relationships tell which part is which sheet.
path = os.path.join(out, "xlsxwriter_plain.xlsx")
wb = xlsxwriter.Workbook(path)
first = wb.add_worksheet("First")
second = wb.add_worksheet("Second")
bold = wb.add_format({"bold": True})
italic = wb.add_format({"italic": True})
first.write_string(0, 0, "shared")
first.write_rich_string(0, 1, bold, "Hello ", italic, "world")
first.write_string(1, 0, "shared")
first.write_number(1, 1, 3.25)
first.write_number(1, 2, 10)
first.write_string(2, 0, "Ünïcødé ☃ Кириллица")
first.write_boolean(2, 1, True)
second.write_string(0, 0, "second sheet")
second.write_number(2, 1, 99)
wb.close()

swapped = os.path.join(out, "xlsxwriter.xlsx")
with zipfile.ZipFile(path) as src, zipfile.ZipFile(swapped, "w", zipfile.ZIP_DEFLATED) as dst:
    for item in src.infolist():
        data = src.read(item.filename)
        name = item.filename
        if name == "xl/worksheets/sheet1.xml":
            name = "xl/worksheets/sheet2.xml"
        elif name == "xl/worksheets/sheet2.xml":
            name = "xl/worksheets/sheet1.xml"
        elif name == "xl/_rels/workbook.xml.rels":
            text = data.decode("utf-8")
            text = text.replace("worksheets/sheet1.xml", "worksheets/TMP.xml")
            text = text.replace("worksheets/sheet2.xml", "worksheets/sheet1.xml")
            text = text.replace("worksheets/TMP.xml", "worksheets/sheet2.xml")
            data = text.encode("utf-8")
        dst.writestr(name, data)
os.remove(path)

# xlwt: an Excel 97-2003 workbook with a Cyrillic sheet name, a sheet name
# with ";", integers (RK), doubles, booleans and a text longer than one
# record.
wb = xlwt.Workbook(encoding="utf-8")
ws = wb.add_sheet("Лист1")
ws.write(0, 0, "text")
ws.write(0, 1, 7)
ws.write(0, 2, 2.5)
ws.write(0, 3, True)
ws.write(1, 0, LONG)
ws.write(2, 0, -123456789)
ws.write(3, 0, 1234567890123)
ws.write(3, 1, 0.1)
ws.write(5, 4, "far")
other = wb.add_sheet("semi;colon")
other.write(0, 0, "x")
wb.save(os.path.join(out, "xlwt.xls"))

# xlwt: a user's workbook with what a save must keep: a merged and bold
# title, a date-formatted cell, a formula over another cell, bold text, a
# column width, and a second sheet.
wb = xlwt.Workbook(encoding="utf-8")
ws = wb.add_sheet("Report")
bold = xlwt.easyxf("font: bold on")
date = xlwt.easyxf(num_format_str="yyyy-mm-dd hh:mm")
ws.write_merge(0, 0, 0, 3, "Quarterly report", bold)
ws.write(1, 0, 21)
ws.write(1, 1, xlwt.Formula("A2*2"))
ws.write(2, 0, datetime.datetime(2024, 2, 28, 12, 30), date)
ws.write(3, 0, "bold text", bold)
ws.write(3, 1, "plain")
ws.col(0).width = 6000
notes = wb.add_sheet("Notes")
notes.write(0, 0, "untouched", bold)
notes.write(1, 0, 0.1)
wb.save(os.path.join(out, "kept.xls"))

# xlwt: a sheet whose last row is the 65,536th an xls sheet holds, and a
# workbook that counts its dates from 1904 (a date cell in A2).
wb = xlwt.Workbook(encoding="utf-8")
ws = wb.add_sheet("Full")
ws.write(0, 0, "name")
ws.write(65535, 0, "last")
wb.save(os.path.join(out, "full.xls"))
wb = xlwt.Workbook(encoding="utf-8")
wb.dates_1904 = True
ws = wb.add_sheet("Dates")
ws.write(0, 0, "when")
ws.write(1, 0, datetime.datetime(2000, 1, 1), xlwt.easyxf(num_format_str="yyyy-mm-dd"))
wb.save(os.path.join(out, "dates1904.xls"))

# gnumeric: formulas whose last values are a number, a text, a boolean and an
# error, written by ssconvert as an xls workbook (FORMULA and STRING records)
# and as an xlsx package (pretty-printed parts, cached values). openpyxl
# writes the formulas without values; ssconvert computes them.
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Calc"
ws["A1"] = 2
ws["A2"] = 3
ws["B1"] = "=A1*A2"
ws["B2"] = '=CONCATENATE("ab","cd")'
ws["B3"] = "=A1>1"
ws["B4"] = "=1/0"
ws["C1"] = "plain"
ws["C3"] = 0.1
ws["D5"] = -2.5e-7
other = wb.create_sheet("Zweite")
other["B2"] = "Ж"
source = os.path.join(out, "formulas_source.xlsx")
wb.save(source)
for target in ("gnumeric.xls", "gnumeric.xlsx"):
    subprocess.run(["ssconvert", source, os.path.join(out, target)], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
os.remove(source)
