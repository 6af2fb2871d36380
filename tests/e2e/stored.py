"""A local store's root record as the shell's store file holds it: a row per top-level key, a large record
under one kept a row per member (its own row without text); a store still in the layout of before (one
row of JSON per store) is read as well."""
import json


def root_record(con, name, location="/"):
    """The root record of the store (name, location) through an open sqlite3 connection; None when the
    file holds nothing of it."""
    tables = {r[0] for r in con.execute("SELECT name FROM sqlite_master WHERE type = 'table'")}
    if "store_rows" in tables:
        rows = con.execute("SELECT root, level, sub, data FROM store_rows WHERE name = ? AND location = ?"
                           " ORDER BY level, seq", (name, location)).fetchall()
        if rows:
            root = {}
            for key, level, sub, data in rows:
                if level == 0:
                    root[key] = {} if data is None else json.loads(data)
                else:
                    root[key][sub] = json.loads(data)
            return root
    if "stores" in tables:
        row = con.execute("SELECT data FROM stores WHERE name = ? AND location = ?", (name, location)).fetchone()
        if row:
            return json.loads(row[0])
    return None


def put_record(con, name, key, value, location="/"):
    """Stores value under key of the store, in place of what the store held (the shell not running)."""
    con.execute("CREATE TABLE IF NOT EXISTS store_rows (name TEXT NOT NULL, location TEXT NOT NULL,"
                " root TEXT NOT NULL, level INTEGER NOT NULL, sub TEXT NOT NULL, seq INTEGER NOT NULL, data TEXT,"
                " PRIMARY KEY (name, location, root, level, sub)) WITHOUT ROWID")
    con.execute("DELETE FROM store_rows WHERE name = ? AND location = ?", (name, location))
    con.execute("INSERT INTO store_rows VALUES (?, ?, ?, 0, '', 1, ?)", (name, location, key, json.dumps(value)))
