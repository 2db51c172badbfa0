/*
 * Opens file dialogs for open or save and returns the chosen files. The desktop's own dialog is
 * used when available; otherwise the framework's file browser is shown in a dialog box that takes
 * its desktop scale from the owner component. That scale is updated while the dialog is open, and
 * keyboard focus is handed back afterwards.
 */
#include "preferences/ScaledFileChooser.h"

#include "display/WindowScale.h"

namespace
{
/** The framework's file dialog at the scale of its owner, followed while it is open. */
class ScaledFileChooserBox : public juce::FileChooserDialogBox
{
public:
    // No instruction text, no overwrite warning and no parent component; the background takes the
    // browser's alert-window colour.
    ScaledFileChooserBox (const juce::String& title, juce::FileBrowserComponent& browser, juce::Component* owner)
        : juce::FileChooserDialogBox (title, {}, browser, false,
                                      browser.findColour (juce::AlertWindow::backgroundColourId), nullptr),
          windowScale (owner,
                       [this]
                       {
                           // When the owner's scale changes, the box is resized at the new scale
                           // around its current centre, but only once it is on the desktop.
                           if (isOnDesktop())
                               WindowScale::setBoundsAtCurrentScale (*this,
                                                                     WindowScale::keepingCentreOnDesktop (*this));
                       })
    {
    }

    float getDesktopScaleFactor() const override { return windowScale.getScale(); }

private:
    FollowedWindowScale windowScale;
};

/** The chosen files (empty when cancelled), as the framework's chooser would give them. */
juce::Array<juce::File> browse (const juce::String& title, const juce::File& start, const juce::String& filters,
                                int flags, juce::Component* owner)
{
    // A blank filter becomes "*", so every file is listed.
    const auto filterText = filters.containsNonWhitespaceChars() ? filters : juce::String ("*");
    if (juce::FileChooser::isPlatformDialogAvailable())
    {
        juce::FileChooser chooser (title, start, filterText);
        // False here turns off the chooser's own overwrite question.
        const bool chosen = (flags & juce::FileBrowserComponent::saveMode) != 0
                                ? chooser.browseForFileToSave (false)
                                : chooser.browseForMultipleFilesToOpen();
        return chosen ? chooser.getResults() : juce::Array<juce::File>();
    }

    // What the framework's own chooser does, with a dialog of this scale.
    const juce::Component::SafePointer<juce::Component> focused (juce::Component::getCurrentlyFocusedComponent());
    juce::WildcardFileFilter filter (filterText, {}, {});
    juce::FileBrowserComponent browser (flags, start, &filter, nullptr);
    ScaledFileChooserBox box (title, browser, owner);
    box.centreWithDefaultSize (owner != nullptr ? owner->getTopLevelComponent() : nullptr);

    juce::Array<juce::File> chosen;
    if (box.runModalLoop() != 0)
        for (int i = 0; i < browser.getNumSelectedFiles(); ++i)
            chosen.add (browser.getSelectedFile (i));
    // Hidden before focus is restored, so the returned focus is not taken back by the box.
    box.setVisible (false);

    if (focused != nullptr && focused->isShowing())
        focused->grabKeyboardFocus();
    return chosen;
}
} // namespace

namespace ScaledFileChooser
{
juce::Array<juce::File> browseForMultipleFilesToOpen (const juce::String& title, const juce::File& start,
                                                      const juce::String& filters, juce::Component* owner)
{
    return browse (title, start, filters,
                   juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles |
                       juce::FileBrowserComponent::canSelectMultipleItems,
                   owner);
}

std::optional<juce::File> browseForFileToSave (const juce::String& title, const juce::File& start,
                                               const juce::String& filters, juce::Component* owner)
{
    const auto chosen =
        browse (title, start, filters,
                juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles, owner);
    if (chosen.isEmpty())
        return std::nullopt;
    // Only the first file counts for saving.
    return chosen.getFirst();
}
} // namespace ScaledFileChooser
