// A GTK module that leaves a marker as soon as a program loads it.
#include "leave_marker.h"

[[maybe_unused]] static const bool kMarked = (velmo::test::leaveMarker("gtk-module"), true);

// What GTK calls once it has loaded a module; the marker is left by then.
extern "C" void gtk_module_init(int*, char***)
{
}
