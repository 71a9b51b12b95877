// The platform's window headers come in, only here: their macros would
// collide with names elsewhere.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#define JUCE_CORE_INCLUDE_NATIVE_HEADERS 1

#include "WindowOnScreen.h"

namespace quillbeat
{

bool isWindowMinimised (const juce::Component& component)
{
    auto* peer = component.getPeer();

    if (peer == nullptr)
        return false;

    if (peer->isMinimised())
        return true;

   #if JUCE_LINUX || JUCE_BSD
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    const auto window = (::Window) (juce::pointer_sized_uint) peer->getNativeHandle();

    if (windowSystem == nullptr || window == 0)
        return false;

    // Unmapped (a window manager minimises the top-level window so), or
    // mapped but not viewable: a window above it, the host's, is unmapped.
    ::XWindowAttributes attributes {};
    const juce::XWindowSystemUtilities::ScopedXLock lock;

    if (juce::X11Symbols::getInstance()->xGetWindowAttributes (windowSystem->getDisplay(), window, &attributes) == 0)
        return false;

    return attributes.map_state != IsViewable;
   #elif JUCE_WINDOWS
    // A child window is never iconic itself; the host's top-level one is.
    const auto window = (HWND) peer->getNativeHandle();
    return window != nullptr && IsIconic (GetAncestor (window, GA_ROOT));
   #else
    return false;
   #endif
}

} // namespace quillbeat
