# One input step through XTest for the editor benchmark, printing when it reached the X server
# (CLOCK_MONOTONIC, milliseconds): a wheel click with Ctrl held, or a key press and release.
#   python3 bench/xtest_step.py wheel <button>   (4 up, 5 down)
#   python3 bench/xtest_step.py key <keysym>     (Up, Down, ...)
#   python3 bench/xtest_step.py click <button>   (where the pointer is; the time of the release)
# xdotool's chain of keydown, click and keyup took some 70 ms of its own between the steps.
import ctypes
import sys
import time

kind, what = sys.argv[1], sys.argv[2]
xlib = ctypes.CDLL("libX11.so.6")
xtst = ctypes.CDLL("libXtst.so.6")
xlib.XOpenDisplay.restype = ctypes.c_void_p
xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
xlib.XStringToKeysym.argtypes = [ctypes.c_char_p]
xlib.XStringToKeysym.restype = ctypes.c_ulong
xlib.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
xlib.XKeysymToKeycode.restype = ctypes.c_ubyte
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
display = xlib.XOpenDisplay(None)
if not display:
    sys.exit("no display")


def keycode(name):
    code = xlib.XKeysymToKeycode(display, xlib.XStringToKeysym(name.encode()))
    if not code:
        sys.exit(f"no key {name}")
    return code


def sent():
    xlib.XSync(display, 0)
    return time.clock_gettime(time.CLOCK_MONOTONIC) * 1000


if kind == "wheel":
    ctrl = keycode("Control_L")
    xtst.XTestFakeKeyEvent(display, ctrl, 1, 0)
    sent()
    time.sleep(0.03)
    xtst.XTestFakeButtonEvent(display, int(what), 1, 0)
    xtst.XTestFakeButtonEvent(display, int(what), 0, 0)
    at = sent()
    time.sleep(0.03)
    xtst.XTestFakeKeyEvent(display, ctrl, 0, 0)
    sent()
elif kind == "key":
    code = keycode(what)
    xtst.XTestFakeKeyEvent(display, code, 1, 0)
    at = sent()
    xtst.XTestFakeKeyEvent(display, code, 0, 0)
    sent()
elif kind == "click":
    xtst.XTestFakeButtonEvent(display, int(what), 1, 0)
    sent()
    xtst.XTestFakeButtonEvent(display, int(what), 0, 0)
    at = sent()
else:
    sys.exit(f"unknown step {kind}")
print(at)
