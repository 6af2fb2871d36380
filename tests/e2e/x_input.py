"""A person's key press on the X server of $DISPLAY, through the XTEST extension (libXtst, beside libX11):
input that reaches the window the way a keyboard's does, below the automation channel."""
import ctypes

_x11 = ctypes.CDLL("libX11.so.6")
_xtst = ctypes.CDLL("libXtst.so.6")
_x11.XOpenDisplay.restype = ctypes.c_void_p
_x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x11.XFlush.argtypes = [ctypes.c_void_p]
_x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
_x11.XStringToKeysym.restype = ctypes.c_ulong
_x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
_x11.XKeysymToKeycode.restype = ctypes.c_ubyte
_x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
_xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]


def press_key(name="a"):
    """Presses and releases the key of the keysym `name` in the window that has the focus."""
    display = _x11.XOpenDisplay(None)
    if not display:
        raise OSError("no X display")
    try:
        code = _x11.XKeysymToKeycode(display, _x11.XStringToKeysym(name.encode()))
        _xtst.XTestFakeKeyEvent(display, code, 1, 0)
        _xtst.XTestFakeKeyEvent(display, code, 0, 0)
        _x11.XFlush(display)
    finally:
        _x11.XCloseDisplay(display)
