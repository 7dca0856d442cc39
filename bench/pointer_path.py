# Drives a pen stroke through XTest and says when each point was sent, for the editor benchmark:
# button 1 down at (x0, y), n points evenly to (x1, y) at the given period, button 1 up.
# Prints one JSON line: {"down": t, "points": [[x, t], ...], "up": t}, times from CLOCK_MONOTONIC
# in milliseconds.
#   python3 bench/pointer_path.py <x0> <x1> <y> <n> <period-ms>
import ctypes
import json
import sys
import time

x0, x1, y, n, period = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), float(sys.argv[5])
xlib = ctypes.CDLL("libX11.so.6")
xtst = ctypes.CDLL("libXtst.so.6")
xlib.XOpenDisplay.restype = ctypes.c_void_p
xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
xlib.XFlush.argtypes = [ctypes.c_void_p]
xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
display = xlib.XOpenDisplay(None)
if not display:
    sys.exit("no display")
now = lambda: time.clock_gettime(time.CLOCK_MONOTONIC) * 1000


def send():
    xlib.XSync(display, 0)
    return now()


xtst.XTestFakeMotionEvent(display, -1, x0, y, 0)
send()
time.sleep(0.1)
xtst.XTestFakeButtonEvent(display, 1, 1, 0)
down = send()
points = []
start = now()
for i in range(1, n):
    # Each point at its own time from the start, so a late wake-up does not shift the rest.
    due = start + i * period
    while now() < due:
        time.sleep(min(0.002, max(0, (due - now()) / 1000)))
    x = round(x0 + (x1 - x0) * i / (n - 1))
    xtst.XTestFakeMotionEvent(display, -1, x, y, 0)
    points.append([x, send()])
time.sleep(0.05)
xtst.XTestFakeButtonEvent(display, 1, 0, 0)
up = send()
print(json.dumps({"down": down, "points": points, "up": up}))
