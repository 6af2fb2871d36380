#!/usr/bin/env python3
"""The include checker refuses what the rules leave out: each row plants one include into a copy of a
small tree that follows the real docs/ARCHITECTURE.md table."""
import shutil
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).parent))
import check  # noqa: E402

ROOT = Path(sys.argv[1]).resolve()
PLANTS = [
    # (file, planted line, part of the fault expected; None: allowed)
    ("platform/sim/sim_clock.cpp", '#include "platform/desktop/window.h"', 'may not include "platform/desktop/'),
    ("platform/common/charset.cpp", '#include "platform/sim/sim_app.h"', 'may not include "platform/sim/'),
    ("runtime/value/value.cpp", '#include "runtime/display/stage.h"', 'may not include "runtime/display/'),
    ("runtime/events/event.cpp", '#include "pelmo/Pelmo.h"', 'may not include "pelmo/'),
    ("pelmo/Pelmo.cpp", "#include <webkit/webkit.h>", "may not include <webkit/"),
    ("pelmo/bridge/Base64.cpp", '#include "value/value.h"', "does not name its layer"),
    ("platform/render/render.cpp", "int main() { return 0; }", "a main() in a library folder"),
    ("platform/desktop/window.cpp", '#include "platform/render/renderer.h"', None),
    ("pelmo/Pelmo.cpp", "#include <vector>", None),
]


def main() -> int:
    failures = 0
    for rel, line, expected in PLANTS:
        with tempfile.TemporaryDirectory() as tmp:
            tree = Path(tmp)
            (tree / "docs").mkdir()
            shutil.copy(ROOT / "docs" / "ARCHITECTURE.md", tree / "docs")
            target = tree / rel
            target.parent.mkdir(parents=True)
            target.write_text(line + "\n")
            faults = check.check(tree)
            ok = (not faults) if expected is None else any(expected in f for f in faults)
            if not ok:
                failures += 1
                print(f"{rel} with {line!r}: expected {expected!r}, got {faults}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
