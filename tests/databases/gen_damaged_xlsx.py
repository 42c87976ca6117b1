#!/usr/bin/python3
"""Makes xlsx packages whose first sheet part is damaged, from a sound
package made by openpyxl: cut.xlsx (the part's XML ends in the middle),
missing.xlsx (the part is gone, the relationships still name it),
bomb.xlsx (the part inflates to 257 MiB of blanks), nested.xlsx (100,000
rows nested in each other), past.xlsx (a cell names a shared string past
the table) and notindex.xlsx (a cell's shared-string index is no number).
Usage: gen_damaged_xlsx.py OUTPUT_FOLDER"""
import os
import sys
import zipfile

import openpyxl

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
sound = os.path.join(out, "sound.xlsx")
wb = openpyxl.Workbook()
wb.active.title = "Data"
wb.active["A1"] = "kept"
wb.save(sound)
SHEET = "xl/worksheets/sheet1.xml"


def rewrite(name, part):
    """Copies the sound package with the sheet part replaced: part is its
    new bytes, a function that writes them into an open entry, or None to
    leave it out."""
    with zipfile.ZipFile(sound) as src, zipfile.ZipFile(os.path.join(out, name), "w", zipfile.ZIP_DEFLATED) as dst:
        for item in src.infolist():
            if item.filename != SHEET:
                dst.writestr(item.filename, src.read(item.filename))
            elif isinstance(part, bytes):
                dst.writestr(SHEET, part)
            elif part is not None:
                with dst.open(SHEET, "w", force_zip64=True) as entry:
                    part(entry)


with zipfile.ZipFile(sound) as src:
    whole = src.read(SHEET)
rewrite("cut.xlsx", whole[:len(whole) // 2])
rewrite("missing.xlsx", None)


def blanks(entry):
    head = b'<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>'
    entry.write(head)
    chunk = b" " * (1 << 20)
    for _ in range(257):
        entry.write(chunk)
    entry.write(b"</sheetData></worksheet>")


rewrite("bomb.xlsx", blanks)
depth = 100000
rewrite("nested.xlsx", b'<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>' +
        b"<row>" * depth + b"</row>" * depth + b"</sheetData></worksheet>")

# Cells naming shared strings of a table of two: one past it (B2), and one
# by no index at all (A1).
SST = "xl/sharedStrings.xml"


def with_strings(name, rows):
    sheet = ('<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>' + rows +
             '</sheetData></worksheet>')
    strings = ('<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="2" uniqueCount="2">'
               '<si><t>zero</t></si><si><t>one</t></si></sst>')
    with zipfile.ZipFile(sound) as src, zipfile.ZipFile(os.path.join(out, name), "w", zipfile.ZIP_DEFLATED) as dst:
        names = src.namelist()
        for item in src.infolist():
            data = src.read(item.filename)
            if item.filename == SHEET:
                data = sheet.encode("utf-8")
            elif item.filename == SST:
                data = strings.encode("utf-8")
            elif item.filename == "[Content_Types].xml" and SST not in names:
                data = data.replace(b"</Types>", b'<Override PartName="/' + SST.encode() + b'" ContentType='
                                    b'"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>'
                                    b"</Types>")
            elif item.filename == "xl/_rels/workbook.xml.rels" and SST not in names:
                data = data.replace(b"</Relationships>", b'<Relationship Id="rIdSst" Type="http://schemas.'
                                    b'openxmlformats.org/officeDocument/2006/relationships/sharedStrings" '
                                    b'Target="sharedStrings.xml"/></Relationships>')
            dst.writestr(item.filename, data)
        if SST not in names:
            dst.writestr(SST, strings)


with_strings("past.xlsx", '<row r="1"><c r="A1" t="s"><v>0</v></c></row>'
             '<row r="2"><c r="A2" t="s"><v>1</v></c><c r="B2" t="s"><v>7</v></c></row>')
with_strings("notindex.xlsx", '<row r="1"><c r="A1" t="s"><v>x1</v></c></row>')
os.remove(sound)
