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
