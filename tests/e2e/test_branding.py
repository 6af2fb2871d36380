"""A package's own loading picture, texts and window class, as a player of the installed game meets them."""
import json
import os
import shutil
import struct
import subprocess
import tempfile
import unittest
import zlib

from pelmo_client import Pelmo, find
from test_screenshot import read_png

BIN = os.environ.get("PELMO_BIN", "pelmo")
ART = (40, 160, 90)  # the package's loading picture, one colour

# A page that never reports ready: the loading screen stays in view.
WAITING_PAGE = ("<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>"
                "<script>window.onload = function () {};</script></body></html>")


def write_png(path, width, height, rgb):
    raw = b"".join(b"\x00" + bytes(rgb) * width for _ in range(height))
    chunk = lambda kind, body: (struct.pack(">I", len(body)) + kind + body +
                                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


class Branding(unittest.TestCase):
    def package(self, descriptor):
        root = tempfile.mkdtemp(prefix="pelmo-brand-")
        self.addCleanup(shutil.rmtree, root, True)
        os.makedirs(os.path.join(root, "www"))
        os.makedirs(os.path.join(root, "art"))
        with open(os.path.join(root, "www", "index.html"), "w") as f:
            f.write(WAITING_PAGE)
        write_png(os.path.join(root, "art", "splash.png"), 64, 96, ART)
        with open(os.path.join(root, "application.json"), "w", encoding="utf-8") as f:
            json.dump(descriptor, f, ensure_ascii=False)
        return root

    def test_a_branded_package_shows_its_loading_screen_exit_dialog_and_window_class(self):
        app = self.package({"id": "org.example.tap", "name": "Tap", "version": "2.0.0", "loading": "art/splash.png",
                            "texts": {"loading": "Loading Tap…", "exitTitle": "Leave Tap",
                                      "exitQuestion": "Really leave?", "exitYes": "Leave", "exitNo": "Stay"}})
        p = Pelmo(BIN, app=app)
        self.addCleanup(p.stop)
        c = p.connect()
        text = p.wait_for(lambda: (find(c("tree"), "txt") or {}).get("text"))
        self.assertEqual(text, "Loading Tap…")
        shot = os.path.join(p.dir, "loading.png")
        c("screenshot", file=shot)
        width, height, rows = read_png(shot)
        # The picture covers the window; the text band at the bottom is the only other thing drawn.
        for x, y in ((width // 2, height // 2), (5, 5), (width - 5, height // 4)):
            self.assertTrue(all(abs(a - b) <= 2 for a, b in zip(rows[y][x], ART)), (x, y, rows[y][x]))

        c("key", key="back")
        dialogs = p.wait_for(lambda: c("dialogs"), timeout=15)
        self.assertEqual(dialogs, [{"title": "Leave Tap", "message": "Really leave?", "buttons": ["Stay", "Leave"]}])

        # The window's class is the package's id: its desktop entry's StartupWMClass.
        wm = subprocess.run(["xprop", "-name", "Tap", "WM_CLASS"], capture_output=True, text=True, timeout=10)
        self.assertEqual(wm.stdout.strip(), 'WM_CLASS(STRING) = "org.example.tap", "org.example.tap"', wm.stderr)
        c("answer", accept=True)
        self.assertEqual(p.proc.wait(20), 0)

    def test_without_branding_the_shell_keeps_its_own_texts_under_the_packages_name(self):
        app = self.package({"id": "org.example.plain", "name": "Plain", "version": "1.0.0"})
        p = Pelmo(BIN, app=app)
        self.addCleanup(p.stop)
        c = p.connect()
        self.assertEqual(p.wait_for(lambda: (find(c("tree"), "txt") or {}).get("text")), "正在初始化游戏，请稍候...")
        c("key", key="back")
        self.assertEqual(p.wait_for(lambda: c("dialogs"), timeout=15),
                         [{"title": "Plain", "message": "确定退出吗？", "buttons": ["取消", "确定"]}])


if __name__ == "__main__":
    unittest.main()
