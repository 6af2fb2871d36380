#!/usr/bin/env python3
"""The include rules of docs/ARCHITECTURE.md, held against the tree.

Every folder's row in the doc's "Include rules" table lists what its files may include; anything else is
refused (deny by default). A file follows the row of the longest folder that holds it. Standard C++
headers (<vector>, <cstdio>) are open to every folder. No library folder holds a main().
"""
import re
import sys
from pathlib import Path

LIBRARY_ROOTS = ("runtime", "platform", "pelmo", "app")
SOURCES = (".cpp", ".h", ".c")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
MAIN = re.compile(r"^\s*int\s+main\s*\(")


def read_rules(doc: Path):
    """{folder: (tree prefixes, outside prefixes)} from the table under '## Include rules'."""
    rules, inside = {}, False
    for line in doc.read_text(encoding="utf-8").splitlines():
        if line.startswith("## "):
            inside = line.strip() == "## Include rules"
            continue
        if not inside or not line.startswith("| `"):
            continue
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) != 3:
            raise SystemExit(f"{doc}: a rule row needs three cells: {line}")
        folder, tree, outside = (re.findall(r"`([^`]+)`", c) for c in cells)
        rules[folder[0].rstrip("/")] = (tree, outside)
    if not rules:
        raise SystemExit(f"{doc}: no '## Include rules' table")
    return rules


def row_for(path: str, rules):
    best = None
    for folder in rules:
        if path == folder or path.startswith(folder + "/"):
            if best is None or len(folder) > len(best):
                best = folder
    return best


def allowed(target: str, prefixes) -> bool:
    return any(target == p or (p.endswith("/") and target.startswith(p)) for p in prefixes)


def standard_header(name: str) -> bool:
    return "/" not in name and "." not in name


def check(root: Path) -> list[str]:
    rules = read_rules(root / "docs" / "ARCHITECTURE.md")
    faults = []
    for top in LIBRARY_ROOTS:
        for file in sorted((root / top).rglob("*")):
            if file.suffix not in SOURCES or not file.is_file():
                continue
            rel = file.relative_to(root).as_posix()
            folder = row_for(rel, rules)
            if folder is None:
                faults.append(f"{rel}: its folder has no row in the include rules")
                continue
            tree, outside = rules[folder]
            is_program = "/tools/" in rel or rel.startswith("app/")
            own = folder + "/"
            for n, line in enumerate(file.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
                if not is_program and MAIN.match(line):
                    faults.append(f"{rel}:{n}: a main() in a library folder")
                m = INCLUDE.match(line)
                if not m:
                    continue
                quoted, target = m.group(1) == '"', m.group(2)
                if quoted:
                    if target.split("/", 1)[0] not in LIBRARY_ROOTS:
                        faults.append(f"{rel}:{n}: \"{target}\" does not name its layer from the repository root")
                    elif not (target.startswith(own) or allowed(target, tree)):
                        faults.append(f"{rel}:{n}: {folder}/ may not include \"{target}\"")
                elif not (standard_header(target) or allowed(target, outside)):
                    faults.append(f"{rel}:{n}: {folder}/ may not include <{target}>")
    return faults


def main() -> int:
    root = Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    faults = check(root)
    for f in faults:
        print(f)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
