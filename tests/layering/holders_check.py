#!/usr/bin/env python3
"""Every class-level field that pelmo/ defines puts itself back for each test: it is kept where it is defined
(PELMO_KEEP), its class registers its own reset in that file (PELMO_SERVICE_RESET / PELMO_RESTORE), or its
definition says why it needs neither ("// lives for the run: <why>")."""
import re
import sys
from pathlib import Path

DEFINITION = re.compile(
    r"^(?:constinit )?[A-Za-z][\w:<>, *&]* (?P<cls>[A-Z]\w*)::(?P<name>[A-Za-z_]\w*)(?: *=[^;(]*| *\{[^;]*\})?;(?P<rest>.*)$")


def check(root: Path) -> list[str]:
    faults = []
    for file in sorted((root / "pelmo").rglob("*.cpp")):
        text = file.read_text(encoding="utf-8")
        for n, line in enumerate(text.splitlines(), 1):
            m = DEFINITION.match(line)
            if not m:
                continue
            cls, name = m.group("cls"), m.group("name")
            field = f"{cls}::{name}"
            if "// lives for the run:" in m.group("rest"):
                continue
            if re.search(r"PELMO_KEEP\(" + re.escape(field) + r"\b", text):
                continue
            if re.search(r"PELMO_(SERVICE_RESET|RESTORE)\((?:\[\] \{ )?" + re.escape(cls) + r"::", text):
                continue
            faults.append(f"{file.relative_to(root)}:{n}: {field} is neither kept nor reset by its class")
    return faults


if __name__ == "__main__":
    faults = check(Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve())
    for f in faults:
        print(f)
    sys.exit(1 if faults else 0)
