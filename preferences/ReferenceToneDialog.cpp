/*
 * Holds the fixed lists of labelled levels, frequencies, sample rates and bit depths, and drives
 * one tone-writing run through a Ui: the choices are edited as list indexes, the file is asked for
 * and forced to ".wav", an existing file needs confirmation, and only then does the writer run.
 * Indexes, not values, are kept in a process-wide Memory, so each run starts from the previous
 * answers and file, and toOptions turns the indexes into writer values. WindowUi answers the Ui
 * calls with the program's alert window, the scaled file chooser and message boxes.
 */
#include "preferences/ReferenceToneDialog.h"

#include "display/OvnAlertWindow.h"
#include "preferences/ScaledFileChooser.h"

namespace
{
juce::Array<ReferenceToneDialog::Item> makeItems (std::initializer_list<ReferenceToneDialog::Item> items)
{
    return juce::Array<ReferenceToneDialog::Item> (items);
}

int valueAt (const juce::Array<ReferenceToneDialog::Item>& items, int index)
{
    // Clamps into the list, so an index of -1 gives the first item and 7 in the four frequencies
    // gives the last, 5000. An empty list would leave no valid index.
    return items[juce::jlimit (0, items.size() - 1, index)].value;
}

// Both the combo boxes' names and their labels, in the same order as the lists and index pointers
// built in askChoices.
const char* const listNames[] = {"level", "frequency", "sample rate", "bit-depth"};
} // namespace

// Each list is built once, on first use, and kept for the process.
const juce::Array<ReferenceToneDialog::Item>& ReferenceToneDialog::getLevels()
{
    static const auto items = makeItems ({{"-23 dBFS", -23},
                                          {"-22 dBFS", -22},
                                          {"-20 dBFS", -20},
                                          {"-18 dBFS", -18},
                                          {"-16 dBFS", -16},
                                          {"-12 dBFS", -12},
                                          {"-8 dBFS", -8},
                                          {"-4 dBFS", -4},
                                          {"-3 dBFS", -3},
                                          {"-1 dBFS", -1},
                                          {"0 dBFS", 0}});
    return items;
}

const juce::Array<ReferenceToneDialog::Item>& ReferenceToneDialog::getFrequencies()
{
    static const auto items = makeItems ({{"440 Hz", 440}, {"997 Hz", 997}, {"1000 Hz", 1000}, {"5000 Hz", 5000}});
    return items;
}

const juce::Array<ReferenceToneDialog::Item>& ReferenceToneDialog::getSampleRates()
{
    static const auto items = makeItems ({{"44.1 kHz", 44100},
                                          {"48 kHz", 48000},
                                          {"88.2 kHz", 88200},
                                          {"96 kHz", 96000},
                                          {"176.4 kHz", 176400},
                                          {"192 kHz", 192000}});
    return items;
}

const juce::Array<ReferenceToneDialog::Item>& ReferenceToneDialog::getBitDepths()
{
    static const auto items = makeItems ({{"16-bit", 16}, {"24-bit", 24}});
    return items;
}

ReferenceToneDialog::Memory& ReferenceToneDialog::getMemory()
{
    static Memory memory;
    return memory;
}

// With the default Choices {3, 2, 1, 0} this traces to -18 dB, 1000 Hz, 48000 Hz and 16 bits.
ReferenceToneWriter::Options ReferenceToneDialog::toOptions (const Choices& c)
{
    ReferenceToneWriter::Options options;
    options.levelDb = valueAt (getLevels(), c.level);
    options.frequencyHz = valueAt (getFrequencies(), c.frequency);
    options.sampleRateHz = valueAt (getSampleRates(), c.sampleRate);
    options.bitsPerSample = valueAt (getBitDepths(), c.bitDepth);
    return options;
}

juce::File ReferenceToneDialog::withWavExtension (const juce::File& chosen)
{
    return chosen.withFileExtension (".wav");
}

juce::String ReferenceToneDialog::overwriteQuestion (const juce::File& file)
{
    return "The file\n\n" + file.getFullPathName() + "\n\nalready exists - do you want to overwrite it?";
}

void ReferenceToneDialog::run (Ui& ui, Memory& memory)
{
    Choices choices = memory.choices;
    if (! ui.askChoices (choices))
        return;
    // Stored before anything else is asked, so the choices are remembered even when the file
    // question is then cancelled.
    memory.choices = choices;
    // A bit-depth index past the list, such as 2 with two entries, ends the run before a file is
    // asked for.
    if (choices.bitDepth > getBitDepths().size() - 1)
        return;

    const auto chosen = ui.askFile (memory.lastToneFile);
    if (! chosen.has_value())
        return;
    const auto file = withWavExtension (*chosen);
    // Remembered before the overwrite question, so declining still starts the next chooser at this
    // file.
    memory.lastToneFile = file;

    // The old file is replaced only by the writer's final rename, so a write that fails keeps it.
    if (file.exists() && ! ui.confirmOverwrite (file))
        return;

    const auto result = ReferenceToneWriter::write (file, toOptions (choices));
    if (! result.wasWritten())
        ui.showWarning (ReferenceToneWriter::messageTitle, result.getMessageText());
}

//==============================================================================
bool ReferenceToneDialog::WindowUi::askChoices (Choices& choices)
{
    // The component's look and feel is applied only when a component was given.
    OvnAlertWindow window (dialogTitle, dialogMessage, juce::MessageBoxIconType::NoIcon, associatedComponent);
    if (associatedComponent != nullptr)
        window.setLookAndFeel (&associatedComponent->getLookAndFeel());

    const juce::Array<Item>* lists[] = {&getLevels(), &getFrequencies(), &getSampleRates(), &getBitDepths()};
    int* indexes[] = {&choices.level, &choices.frequency, &choices.sampleRate, &choices.bitDepth};
    // The four names, lists and index pointers line up, so each box starts at the remembered index
    // for its list.
    for (int i = 0; i < 4; ++i)
    {
        juce::StringArray texts;
        for (const auto& item : *lists[i])
            texts.add (item.text);
        window.addComboBox (listNames[i], texts, listNames[i]);
        window.getComboBoxComponent (listNames[i])->setSelectedItemIndex (*indexes[i], juce::dontSendNotification);
    }

    window.addButton ("Render", 1);
    window.addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    // The Cancel button and the escape key both return 0.
    if (window.runModalLoop() == 0)
        return false;

    for (int i = 0; i < 4; ++i)
        *indexes[i] = window.getComboBoxComponent (listNames[i])->getSelectedItemIndex();
    return true;
}

std::optional<juce::File> ReferenceToneDialog::WindowUi::askFile (const juce::File& start)
{
    return ScaledFileChooser::browseForFileToSave (chooserTitle, start, "*.wav", associatedComponent);
}

bool ReferenceToneDialog::WindowUi::confirmOverwrite (const juce::File& file)
{
    // True only when the button labelled "overwrite" is pressed.
    return juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::WarningIcon, ReferenceToneWriter::messageTitle,
                                               overwriteQuestion (file), "overwrite", {}, associatedComponent);
}

void ReferenceToneDialog::WindowUi::showWarning (const juce::String& title, const juce::String& text)
{
    juce::AlertWindow::showMessageBox (juce::MessageBoxIconType::WarningIcon, title, text, {}, associatedComponent);
}
