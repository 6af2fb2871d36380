"""The automation screenshot shows the page where the attached web view covers the window, with the page's
current pixels, while the page repaints every frame."""
import os
import shutil
import struct
import tempfile
import time
import unittest
import zlib

from pelmo_client import Pelmo

BIN = os.environ.get("PELMO_BIN", "pelmo")
SOLID = os.path.join(os.path.dirname(os.path.abspath(__file__)), "packages", "solid")

PAGE_RGB = (0xC8, 0x33, 0x6E)  # the solid page's colour (it alternates with one step more blue)


def read_png(path):
    """(width, height, rows of (r, g, b) tuples) of an 8-bit RGB or RGBA, non-interlaced PNG."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    pos, idat = 8, b""
    while pos < len(data):
        (n,) = struct.unpack(">I", data[pos:pos + 4])
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + n]
        pos += 12 + n
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or colour not in (2, 6) or interlace:
                raise ValueError("unsupported PNG kind")
        elif kind == b"IDAT":
            idat += body
    bpp = 3 if colour == 2 else 4
    stride = width * bpp
    raw = zlib.decompress(idat)
    rows, prev = [], bytearray(stride)
    for y in range(height):
        at = y * (stride + 1)
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        if kind == 1:
            for x in range(bpp, stride):
                line[x] = (line[x] + line[x - bpp]) & 255
        elif kind == 2:
            for x in range(stride):
                line[x] = (line[x] + prev[x]) & 255
        elif kind == 3:
            for x in range(stride):
                left = line[x - bpp] if x >= bpp else 0
                line[x] = (line[x] + ((left + prev[x]) >> 1)) & 255
        elif kind == 4:
            for x in range(stride):
                a = line[x - bpp] if x >= bpp else 0
                b, c = prev[x], prev[x - bpp] if x >= bpp else 0
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[x:x + 3]) for x in range(0, stride, bpp)])
        prev = line
    return width, height, rows


class Screenshot(unittest.TestCase):
    def start(self):
        # A copy of the package: the shell writes beside the package's www folder.
        app = tempfile.mkdtemp(prefix="pelmo-solid-")
        self.addCleanup(shutil.rmtree, app, True)
        app = os.path.join(app, "solid")
        shutil.copytree(SOLID, app)
        p = Pelmo(BIN, app=app)
        self.addCleanup(p.stop)
        c = p.connect()
        p.wait_for(lambda: c("state")["webView"]["attached"], timeout=60)
        time.sleep(2.5)  # the loading screen goes; the page keeps repainting
        return p, c

    def assert_page_covers(self, path, rgb, tolerance):
        width, height, rows = read_png(path)
        self.assertGreater(width, 100)
        self.assertGreater(height, 100)
        # A grid over the window, a few pixels in from the edges the scaled stage may leave.
        off = []
        for y in range(3, height - 3, max(1, (height - 6) // 24)):
            for x in range(3, width - 3, max(1, (width - 6) // 16)):
                got = rows[y][x]
                if any(abs(got[i] - rgb[i]) > tolerance for i in range(3)):
                    off.append(((x, y), got))
        self.assertEqual(off[:5], [], "%d grid pixels are not the page's colour %r" % (len(off), rgb))

    def test_screenshot_shows_the_attached_page(self):
        p, c = self.start()
        # Several in a row: each must catch the page, whatever frame the window is in.
        for i in range(3):
            shot = os.path.join(p.dir, "shot%d.png" % i)
            self.assertEqual(c("screenshot", file=shot), shot)
            self.assert_page_covers(shot, PAGE_RGB, 2)

    def test_screenshot_has_the_pages_current_pixels(self):
        p, c = self.start()
        c("eval", script="window.colours = ['#1e90ff', '#1e90fe']; true")
        time.sleep(0.5)
        shot = os.path.join(p.dir, "shot.png")
        c("screenshot", file=shot)
        self.assert_page_covers(shot, (0x1E, 0x90, 0xFF), 2)


if __name__ == "__main__":
    unittest.main()
