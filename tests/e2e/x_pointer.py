"""A person's mouse on the test's X server, through the X test extension (libXtst, called with ctypes): the
press reaches whatever window lies under the pointer, as a real mouse's does, and goes through the same
GTK input paths."""
import ctypes
import ctypes.util
import os


class Unavailable(Exception):
    pass


def _libraries():
    x11, xtst = ctypes.util.find_library("X11"), ctypes.util.find_library("Xtst")
    if not x11 or not xtst or not os.environ.get("DISPLAY"):
        raise Unavailable("libX11, libXtst or a display is missing")
    x11, xtst = ctypes.CDLL(x11), ctypes.CDLL(xtst)
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    ulong_p, int_p, uint_p = ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_uint)
    x11.XQueryPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ulong_p, ulong_p, int_p, int_p, int_p, int_p, uint_p]
    xtst.XTestQueryExtension.argtypes = [ctypes.c_void_p, int_p, int_p, int_p, int_p]
    xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
    xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
    return x11, xtst


class Pointer:
    def __init__(self):
        self.x11, self.xtst = _libraries()
        self.display = self.x11.XOpenDisplay(None)
        if not self.display:
            raise Unavailable("cannot open the display")
        codes = [ctypes.c_int() for _ in range(4)]
        if not self.xtst.XTestQueryExtension(self.display, *(ctypes.byref(c) for c in codes)):
            self.close()
            raise Unavailable("the X server has no XTEST extension")

    def move(self, x, y):
        """Moves the pointer to (x, y) of the screen; answers whether a window lies under it there."""
        self.xtst.XTestFakeMotionEvent(self.display, -1, x, y, 0)
        self.x11.XSync(self.display, 0)
        root, child = ctypes.c_ulong(), ctypes.c_ulong()
        ints = [ctypes.c_int() for _ in range(4)]
        mask = ctypes.c_uint()
        self.x11.XQueryPointer(self.display, self.x11.XDefaultRootWindow(self.display), ctypes.byref(root),
                               ctypes.byref(child), *(ctypes.byref(i) for i in ints), ctypes.byref(mask))
        return child.value != 0

    def click(self, button):
        """Press and release of a mouse button where the pointer is."""
        self.xtst.XTestFakeButtonEvent(self.display, button, 1, 0)
        self.xtst.XTestFakeButtonEvent(self.display, button, 0, 0)
        self.x11.XFlush(self.display)

    def close(self):
        if self.display:
            self.x11.XCloseDisplay(self.display)
            self.display = None
