// The X headers come in only here: their macros would collide with names
// elsewhere in the bench.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "TopLevelWindow.h"

namespace
{
::Window windowOf (juce::Component& onDesktop)
{
    auto* peer = onDesktop.getPeer();
    return peer != nullptr ? (::Window) (juce::pointer_sized_uint) peer->getNativeHandle() : 0;
}

std::vector<::Window> childrenOf (::Display* display, ::Window parent)
{
    ::Window root = 0, parentOfParent = 0, *children = nullptr;
    unsigned int count = 0;
    std::vector<::Window> found;

    if (juce::X11Symbols::getInstance()->xQueryTree (display, parent, &root, &parentOfParent, &children, &count) != 0)
    {
        found.assign (children, children + count);
        if (children != nullptr)
            juce::X11Symbols::getInstance()->xFree (children);
    }

    return found;
}
} // namespace

void setTopLevelWindowMapped (juce::Component& onDesktop, bool mapped)
{
    if (const auto window = windowOf (onDesktop))
    {
        juce::XWindowSystem::getInstance()->setVisible (window, mapped);
        const juce::XWindowSystemUtilities::ScopedXLock lock;
        juce::X11Symbols::getInstance()->xFlush (juce::XWindowSystem::getInstance()->getDisplay());
    }
}

void setEmbeddedWindowsMapped (juce::Component& onDesktop, bool mapped)
{
    const auto window = windowOf (onDesktop);
    if (window == 0)
        return;

    // The embedding component keeps a host window of its own under the
    // top-level one; the engine's window is that host window's child.
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    auto* x = juce::X11Symbols::getInstance();

    for (const auto host : childrenOf (display, window))
        for (const auto embedded : childrenOf (display, host))
            mapped ? x->xMapWindow (display, embedded) : x->xUnmapWindow (display, embedded);

    x->xFlush (display);
}
