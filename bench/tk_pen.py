# A bare pen for the editor benchmark: a red line follows the pointer while button 1 is held,
# over a picture (Ctrl+Z takes the last line away), in a window of the given size and place.
#   python3 bench/tk_pen.py <width> <height> <x> <y> <picture.png>
import sys
import tkinter as tk

w, h, x, y, picture = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
root = tk.Tk()
root.title("tk_pen")
root.geometry(f"{w}x{h}+{x}+{y}")
canvas = tk.Canvas(root, width=w, height=h, highlightthickness=0, background="#404040")
canvas.pack()
image = tk.PhotoImage(file=picture)
canvas.create_image(0, 0, image=image, anchor="nw")
last = None
strokes = []


def down(event):
    global last
    last = (event.x, event.y)
    strokes.append([])


def move(event):
    global last
    if last:
        strokes[-1].append(canvas.create_line(*last, event.x, event.y, fill="#ff2020", width=6, capstyle="round"))
        last = (event.x, event.y)


def up(event):
    global last
    last = None


def undo(event):
    if strokes:
        for item in strokes.pop():
            canvas.delete(item)


canvas.bind("<ButtonPress-1>", down)
canvas.bind("<B1-Motion>", move)
canvas.bind("<ButtonRelease-1>", up)
root.bind("<Control-z>", undo)
root.mainloop()
