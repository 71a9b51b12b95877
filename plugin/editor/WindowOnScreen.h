#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace quillbeat
{

// Whether a component on the desktop is out of sight because its window, or
// a window it lives in, is minimised. A plug-in editor's window is a child of
// the host's, so the host's window being minimised tells it nothing directly:
// on X11 its own window then stays mapped but is no longer viewable (a window
// of its own is unmapped), and on Windows the minimised window is the
// top-level one above it.
bool isWindowMinimised (const juce::Component&);

} // namespace quillbeat
