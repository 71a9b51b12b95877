#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Maps or unmaps the X window of a component on the desktop, leaving the
// component's own visibility alone, as a window manager does when it
// minimises a window. Under Xvfb there is no window manager to ask, so the
// bench does its part itself.
void setTopLevelWindowMapped (juce::Component& onDesktop, bool mapped);
