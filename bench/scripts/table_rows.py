# 100,000 rows (an int, a text, a double) written to a table of an SQLite
# file through Python's sqlite3 and committed, then the file opened again
# and every value read back; shown as the script shows it
import os
import sqlite3

if os.path.exists("bench.sqlite"):
    os.remove("bench.sqlite")
con = sqlite3.connect("bench.sqlite")
con.execute("CREATE TABLE rows (id INTEGER, name TEXT, value REAL)")
for i in range(100000):
    con.execute("INSERT INTO rows VALUES (?, ?, ?)", (i, "row " + str(i), i * 0.5))
con.commit()
con.close()
con = sqlite3.connect("bench.sqlite")
ids = 0
chars = 0
values = 0.0
for row in con.execute("SELECT id, name, value FROM rows"):
    ids = ids + row[0]
    chars = chars + len(row[1])
    values = values + row[2]
count = con.execute("SELECT COUNT(*) FROM rows").fetchone()[0]
print("%d rows: ids %d, characters %d, values / 10^6 %r" % (count, ids, chars, values / 1000000))
con.execute("DROP TABLE rows")
con.commit()
con.close()
