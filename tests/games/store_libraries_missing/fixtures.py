# A store an earlier run left: the local store's table with one item, written with SQLite itself.
import os
import sqlite3
import sys

db = sqlite3.connect(os.path.join(sys.argv[1], "earlier.sqlite"))
db.execute("CREATE TABLE data(key TEXT PRIMARY KEY, value TEXT)")
db.execute("INSERT INTO data VALUES ('kept', 'from an earlier run')")
db.commit()
db.close()
