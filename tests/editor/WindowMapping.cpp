// The X headers come in only here: their macros would collide with names
// in the test framework and elsewhere in JUCE.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "WindowMapping.h"

void setWindowMapped (juce::Component& onDesktop, bool mapped)
{
    auto* peer = onDesktop.getPeer();
    if (peer == nullptr)
        return;

    auto* x = juce::XWindowSystem::getInstance();
    x->setVisible ((::Window) (juce::pointer_sized_uint) peer->getNativeHandle(), mapped);
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    juce::X11Symbols::getInstance()->xFlush (x->getDisplay());
}
