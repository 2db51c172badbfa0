#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

/** The file dialogs the preferences open, modal, belonging to a component (a page).

    Where the desktop has a file dialog of its own (zenity or kdialog), the framework's chooser runs
    it, as it always did: that program draws itself at the desktop's scale. Otherwise the
    framework's own file dialog is shown, here at the scale of the component it belongs to
    (WindowScale; in a plug-in, the host's scale of the editor, where the framework would draw it at
    scale 1), followed while it is open, and centred on the component's window.

    Message thread; each call returns when the dialog has closed. */
namespace ScaledFileChooser
{
/** Files to open (several may be chosen); empty when cancelled. */
juce::Array<juce::File> browseForMultipleFilesToOpen (const juce::String& title, const juce::File& start,
                                                      const juce::String& filters, juce::Component* owner);

/** The file to save to (no question about replacing one); nothing when cancelled. */
std::optional<juce::File> browseForFileToSave (const juce::String& title, const juce::File& start,
                                               const juce::String& filters, juce::Component* owner);
} // namespace ScaledFileChooser
