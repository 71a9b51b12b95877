#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Maps or unmaps the X window of a component on the desktop, leaving the
// component's own visibility alone, as a window manager does when it
// minimises or restores a window (Xvfb has no window manager to ask).
void setWindowMapped (juce::Component& onDesktop, bool mapped);
