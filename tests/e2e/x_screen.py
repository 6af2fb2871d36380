"""The test's X server as a person meets it, through Xlib and the X test extension (libX11 and libXtst, called
with ctypes): the mouse presses whatever window lies under the pointer, through the same GTK input paths as
a real mouse, and the screen's pixels are what the server shows, not a picture the shell composes itself.
Without a window manager a window sits at the screen's top-left corner."""
import ctypes
import ctypes.util
import os


class Unavailable(Exception):
    pass


class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
                ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong)]


def _libraries():
    x11, xtst = ctypes.util.find_library("X11"), ctypes.util.find_library("Xtst")
    if not x11 or not xtst or not os.environ.get("DISPLAY"):
        raise Unavailable("libX11, libXtst or a display is missing")
    x11, xtst = ctypes.CDLL(x11), ctypes.CDLL(xtst)
    vp, ul, i, u = ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_uint
    ulp, ip, up = ctypes.POINTER(ul), ctypes.POINTER(i), ctypes.POINTER(u)
    x11.XOpenDisplay.restype = vp
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XCloseDisplay.argtypes = [vp]
    x11.XFlush.argtypes = [vp]
    x11.XSync.argtypes = [vp, i]
    x11.XFree.argtypes = [vp]
    x11.XDefaultRootWindow.argtypes = [vp]
    x11.XDefaultRootWindow.restype = ul
    x11.XQueryPointer.argtypes = [vp, ul, ulp, ulp, ip, ip, ip, ip, up]
    x11.XGetImage.argtypes = [vp, ul, i, i, u, u, ul, i]
    x11.XGetImage.restype = ctypes.POINTER(_XImage)
    xtst.XTestQueryExtension.argtypes = [vp, ip, ip, ip, ip]
    xtst.XTestFakeMotionEvent.argtypes = [vp, i, i, i, ul]
    xtst.XTestFakeButtonEvent.argtypes = [vp, u, i, ul]
    return x11, xtst


class XScreen:
    def __init__(self):
        self.x11, self.xtst = _libraries()
        self.display = self.x11.XOpenDisplay(None)
        if not self.display:
            raise Unavailable("cannot open the display")
        codes = [ctypes.c_int() for _ in range(4)]
        if not self.xtst.XTestQueryExtension(self.display, *(ctypes.byref(c) for c in codes)):
            self.close()
            raise Unavailable("the X server has no XTEST extension")
        self.root = self.x11.XDefaultRootWindow(self.display)

    def move(self, x, y):
        """Moves the pointer to (x, y) of the screen; answers whether a window lies under it there."""
        self.xtst.XTestFakeMotionEvent(self.display, -1, int(x), int(y), 0)
        self.x11.XSync(self.display, 0)
        root, child = ctypes.c_ulong(), ctypes.c_ulong()
        ints = [ctypes.c_int() for _ in range(4)]
        mask = ctypes.c_uint()
        self.x11.XQueryPointer(self.display, self.root, ctypes.byref(root), ctypes.byref(child),
                               *(ctypes.byref(i) for i in ints), ctypes.byref(mask))
        return child.value != 0

    def click(self, button=1):
        """Press and release of a mouse button where the pointer is."""
        self.xtst.XTestFakeButtonEvent(self.display, button, 1, 0)
        self.xtst.XTestFakeButtonEvent(self.display, button, 0, 0)
        self.x11.XFlush(self.display)

    def pixel(self, x, y):
        """(r, g, b) the screen shows at (x, y)."""
        image = self.x11.XGetImage(self.display, self.root, int(x), int(y), 1, 1, ~0 & 0xFFFFFFFFFFFFFFFF, 2)
        if not image:
            raise Unavailable("XGetImage failed")
        im = image.contents
        if im.bits_per_pixel != 32:
            raise Unavailable("a screen of %d bits per pixel" % im.bits_per_pixel)
        px = [im.data[k] for k in range(4)]
        b, g, r = px[:3] if im.byte_order == 0 else px[3:0:-1]  # 32-bit TrueColor, 0x00RRGGBB
        self.x11.XFree(ctypes.cast(im.data, ctypes.c_void_p))
        self.x11.XFree(ctypes.cast(image, ctypes.c_void_p))
        return r, g, b

    def close(self):
        if self.display:
            self.x11.XCloseDisplay(self.display)
            self.display = None
