"""A local store's root record as the shell's store file holds it: a row per top-level key (store_rows of
the store's root in store_records), a large record under one kept a row per member (its own record in
store_records, its row without text); a store still in the layout of before (one row of JSON per store,
the table "stores") is read as well."""
import json


def _record(con, name, location, level, key):
    row = con.execute("SELECT id FROM store_records WHERE name = ? AND location = ? AND level = ? AND key = ?",
                      (name, location, level, key)).fetchone()
    return row[0] if row else None


def _rows(con, record):
    return con.execute("SELECT key, data FROM store_rows WHERE record = ? ORDER BY seq", (record,)).fetchall()


def root_record(con, name, location="/"):
    """The root record of the store (name, location) through an open sqlite3 connection; None when the
    file holds nothing of it."""
    tables = {r[0] for r in con.execute("SELECT name FROM sqlite_master WHERE type = 'table'")}
    if "store_records" in tables:
        root_id = _record(con, name, location, 0, "")
        rows = _rows(con, root_id) if root_id is not None else []
        if rows:
            root = {}
            for key, data in rows:
                if data is not None:
                    root[key] = json.loads(data)
                    continue
                member = _record(con, name, location, 1, key)
                root[key] = {k: json.loads(d) for k, d in _rows(con, member)} if member is not None else {}
            return root
    if "stores" in tables:
        row = con.execute("SELECT data FROM stores WHERE name = ? AND location = ?", (name, location)).fetchone()
        if row:
            return json.loads(row[0])
    return None


def put_record(con, name, key, value, location="/"):
    """Stores value under key of the store, in place of what the store held (the shell not running)."""
    con.execute("CREATE TABLE IF NOT EXISTS store_records (id INTEGER PRIMARY KEY, name TEXT NOT NULL,"
                " location TEXT NOT NULL, level INTEGER NOT NULL, key TEXT NOT NULL, UNIQUE (name, location, level, key))")
    con.execute("CREATE TABLE IF NOT EXISTS store_rows (record INTEGER NOT NULL, key TEXT NOT NULL,"
                " seq INTEGER NOT NULL, data TEXT, PRIMARY KEY (record, key)) WITHOUT ROWID")
    con.execute("DELETE FROM store_rows WHERE record IN (SELECT id FROM store_records WHERE name = ? AND location = ?)",
                (name, location))
    con.execute("DELETE FROM store_records WHERE name = ? AND location = ?", (name, location))
    con.execute("INSERT INTO store_records (name, location, level, key) VALUES (?, ?, 0, '')", (name, location))
    root_id = _record(con, name, location, 0, "")
    con.execute("INSERT INTO store_rows VALUES (?, ?, 1, ?)", (root_id, key, json.dumps(value)))
