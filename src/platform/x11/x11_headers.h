#pragma once
// Every Xlib header the back end uses, included in one place. Xlib defines `Status` as a macro,
// which would rewrite the project's own `Status`; the project's headers come first and the
// macro is removed once the Xlib prototypes have been read.
#include "base/result.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/shape.h>
#include <X11/keysym.h>

#undef Status
