#include "EditorFixture.h"
#include "WindowMapping.h"

// A minimised window hides the view, so the page reads itself hidden and its
// animations rest; it shows again with the window. Under Xvfb there is no
// window manager, so the test unmaps the window itself, as one does when it
// minimises a window: the editor's own, or the host's window the editor
// lives in, as in a DAW.

namespace
{
// A host's window with the editor inside it, the way plug-in wrappers embed one.
struct HostWindow
{
    explicit HostWindow (QuillbeatEditor& editor)
    {
        window.setBounds (editor.getBounds());
        window.setVisible (true);
        window.addToDesktop (0);
        editor.setVisible (true);
        editor.addToDesktop (0, window.getPeer()->getNativeHandle());
    }

    juce::Component window;
};
} // namespace

TEST (EditorWindow, AMinimisedWindowHidesThePageUntilItShowsAgain)
{
    for (const auto embedded : { false, true })
    {
        SCOPED_TRACE (embedded ? "the host's window minimised" : "the editor's own window minimised");
        installTestPage();
        QuillbeatProcessor processor;
        QuillbeatEditor editor (processor);
        std::unique_ptr<HostWindow> host;

        if (embedded)
            host = std::make_unique<HostWindow> (editor);
        else
        {
            editor.setVisible (true);
            editor.addToDesktop (0);
        }

        auto& view = *editor.getWebView();
        auto& minimised = embedded ? host->window : static_cast<juce::Component&> (editor);

        ASSERT_TRUE (pageBecomes (view, "window.__moduleReady === true && document.visibilityState === 'visible'", 15000));

        setWindowMapped (minimised, false);
        EXPECT_TRUE (pageBecomes (view, "document.visibilityState === 'hidden'", 3000));
        EXPECT_FALSE (view.isVisible());

        setWindowMapped (minimised, true);
        EXPECT_TRUE (pageBecomes (view, "document.visibilityState === 'visible'", 3000));
        EXPECT_TRUE (view.isVisible());

        editor.removeFromDesktop();
    }
}
