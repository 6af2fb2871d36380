"""Runs pelmo with the bundled game under a display-less X server: waits for the page, takes a
screenshot through the automation channel, prints where it is and quits normally."""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pelmo_client import Pelmo  # noqa: E402

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(os.path.dirname(here))
binary = sys.argv[1]
extra = sys.argv[2:]
shot = os.path.abspath(os.environ.get("PELMO_SCREENSHOT", os.path.join(root, "out", "screenshot.png")))
os.makedirs(os.path.dirname(shot), exist_ok=True)

p = Pelmo(binary, *extra, app=os.path.join(root, "package"))
try:
    c = p.connect()
    # The page is loading once the view has its address, and on screen once the view is attached.
    p.wait_for(lambda: c("state")["webView"]["url"], timeout=60)
    try:
        p.wait_for(lambda: c("state")["webView"]["attached"], timeout=15)
    except Exception:  # noqa: BLE001
        print("the page did not report ready; the screenshot shows the loading screen", file=sys.stderr)
    time.sleep(1.5)
    c("screenshot", file=shot)
    print("screenshot:", shot)
    c("quit")
    code = p.proc.wait(15)
    sys.exit(code)
except Exception as e:  # noqa: BLE001
    print("pelmo run failed:", e, file=sys.stderr)
    p.stop()
    sys.exit(1)
