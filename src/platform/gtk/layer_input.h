#pragma once

namespace quor::platform::gtk {

struct GtkWindowRecord;

// An empty input shape lets every pointer event through to the window below. It
// goes on the window itself and on what the X server stacks in its place: the
// frame a reparenting window manager puts around it.
void set_input_passthrough(GtkWindowRecord& r, bool passthrough);

// Gives the frame the window's input region, then reads it back: a frame that still
// takes the pointer is reported.
void shape_frame(GtkWindowRecord& r);

// A layer over the screen that takes the pointer (its calibration, say) takes the
// keys too: unmanaged and never focused by the window manager, it holds the
// keyboard while it is on screen and lets go once it passes the pointer through
// again. The X server ends the hold by itself when the layer leaves the screen.
void hold_keys(GtkWindowRecord& r);

// A layer that took the pointer and the keys gives them back: the pointer passes
// through it again and the keyboard is let go. Answers whether it held them.
bool let_input_through(GtkWindowRecord& r);

}  // namespace quor::platform::gtk
