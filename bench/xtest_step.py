# Input through XTest for the editor benchmark, saying when it reached the X server
# (CLOCK_MONOTONIC, milliseconds):
#   python3 bench/xtest_step.py wheel <button>   a wheel click with Ctrl held (4 up, 5 down)
#   python3 bench/xtest_step.py key <keysym>     a key press and release (Up, Down, ...)
#   python3 bench/xtest_step.py click <button>   where the pointer is; the time of the release
#   python3 bench/xtest_step.py stroke <x0> <x1> <y> <n> <period-ms>
#       button 1 down at (x0, y), n points evenly to (x1, y) at the given period, button 1 up;
#       prints {"down": t, "points": [[x, t], ...], "up": t} as one JSON line
# The other steps print the time alone. xdotool's chain of keydown, click and keyup took some
# 70 ms of its own between the steps.
import ctypes
import json
import sys
import time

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
xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
display = xlib.XOpenDisplay(None)
if not display:
    sys.exit("no display")


def now():
    return time.clock_gettime(time.CLOCK_MONOTONIC) * 1000


def sent():
    xlib.XSync(display, 0)
    return now()


def keycode(name):
    code = xlib.XKeysymToKeycode(display, xlib.XStringToKeysym(name.encode()))
    if not code:
        sys.exit(f"no key {name}")
    return code


def button(number, down):
    xtst.XTestFakeButtonEvent(display, number, 1 if down else 0, 0)


def stroke(x0, x1, y, n, period):
    xtst.XTestFakeMotionEvent(display, -1, x0, y, 0)
    sent()
    time.sleep(0.1)
    button(1, True)
    down = sent()
    points = []
    start = now()
    for i in range(1, n):
        # Each point at its own time from the start, so a late wake-up does not shift the rest.
        due = start + i * period
        while now() < due:
            time.sleep(min(0.002, max(0, (due - now()) / 1000)))
        x = round(x0 + (x1 - x0) * i / (n - 1))
        xtst.XTestFakeMotionEvent(display, -1, x, y, 0)
        points.append([x, sent()])
    time.sleep(0.05)
    button(1, False)
    return {"down": down, "points": points, "up": sent()}


kind = sys.argv[1]
if kind == "wheel":
    ctrl = keycode("Control_L")
    xtst.XTestFakeKeyEvent(display, ctrl, 1, 0)
    sent()
    time.sleep(0.03)
    button(int(sys.argv[2]), True)
    button(int(sys.argv[2]), False)
    at = sent()
    time.sleep(0.03)
    xtst.XTestFakeKeyEvent(display, ctrl, 0, 0)
    sent()
    print(at)
elif kind == "key":
    code = keycode(sys.argv[2])
    xtst.XTestFakeKeyEvent(display, code, 1, 0)
    at = sent()
    xtst.XTestFakeKeyEvent(display, code, 0, 0)
    sent()
    print(at)
elif kind == "click":
    button(int(sys.argv[2]), True)
    sent()
    button(int(sys.argv[2]), False)
    print(sent())
elif kind == "stroke":
    x0, x1, y, n = (int(v) for v in sys.argv[2:6])
    print(json.dumps(stroke(x0, x1, y, n, float(sys.argv[6]))))
else:
    sys.exit(f"unknown step {kind}")
