// Whether a view is on the screen: showing in a window that the X server shows. A window embedded
// in another program's window (a plug-in's editor in its host's) stays mapped when the window
// around it is hidden: the framework still takes its components for showing, the server does not
// show them. Run under xvfb-run.

#include "display/ScreenPresence.h"
#include "support/NeedsDisplay.h"

#include <gtest/gtest.h>

TEST (ScreenPresence, AnEmbeddedWindowLeavesTheScreenWithTheWindowAroundIt)
{
    SKIP_WITHOUT_DISPLAY();
    juce::Component host, editor;
    host.setBounds (0, 0, 200, 100);
    host.addToDesktop (0);
    host.setVisible (true);
    editor.setBounds (0, 0, 100, 50);
    editor.addToDesktop (0, host.getWindowHandle());
    editor.setVisible (true);
    EXPECT_TRUE (isOnScreen (host));
    EXPECT_TRUE (isOnScreen (editor));

    host.setVisible (false);
    EXPECT_TRUE (editor.isShowing());
    EXPECT_FALSE (isOnScreen (editor));
    EXPECT_FALSE (isOnScreen (host));

    host.setVisible (true);
    EXPECT_TRUE (isOnScreen (editor));

    // Hidden itself, or off the desktop: not on the screen either.
    editor.setVisible (false);
    EXPECT_FALSE (isOnScreen (editor));
    editor.setVisible (true);
    editor.removeFromDesktop();
    EXPECT_FALSE (isOnScreen (editor));
}
