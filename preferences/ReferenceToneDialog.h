#pragma once

#include "preferences/ReferenceToneWriter.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

/** The dialog around the reference-tone writer: asks for level, frequency, sample rate and bit
    depth, then for the file (always named ".wav"), asks before it replaces an existing file, writes
    the tone and reports a file that could not be written. The choices and the last file are
    remembered for the process (not saved). Message thread; the asking runs modally.

    The steps that talk to the user go through Ui, so the flow runs the same with the framework's
    windows (WindowUi) and with a test's answers. */
class ReferenceToneDialog
{
public:
    /** The item lists, in list order: texts and the values they stand for. */
    struct Item
    {
        const char* text;
        int value;
    };
    static const juce::Array<Item>& getLevels();
    static const juce::Array<Item>& getFrequencies();
    static const juce::Array<Item>& getSampleRates();
    static const juce::Array<Item>& getBitDepths();

    /** Chosen item indexes of "level", "frequency", "sample rate" and "bit-depth". */
    struct Choices
    {
        int level = 3;      ///< "-18 dBFS"
        int frequency = 2;  ///< "1000 Hz"
        int sampleRate = 1; ///< "48 kHz"
        int bitDepth = 0;   ///< "16-bit"
    };

    /** What the process remembers between runs. */
    struct Memory
    {
        Choices choices;
        juce::File lastToneFile;
    };
    static Memory& getMemory();

    /** The writer's options for choices (a negative index counts as 0; other indexes outside a
        list are clamped to it). */
    static ReferenceToneWriter::Options toOptions (const Choices& choices);

    /** The file a chosen file names: the same path with the extension ".wav". */
    static juce::File withWavExtension (const juce::File& chosen);

    class Ui
    {
    public:
        virtual ~Ui() = default;
        /** Shows the choices (starting from those given); false when cancelled. */
        virtual bool askChoices (Choices& choices) = 0;
        /** The file to write, starting at start; nothing when cancelled. */
        virtual std::optional<juce::File> askFile (const juce::File& start) = 0;
        /** The overwrite question; true to replace. */
        virtual bool confirmOverwrite (const juce::File& file) = 0;
        virtual void showWarning (const juce::String& title, const juce::String& text) = 0;
    };

    /** The program's alert window with four combo boxes, the file chooser (ScaledFileChooser) and
        message boxes, associated with (styled as, and at the scale of) the given component. */
    class WindowUi : public Ui
    {
    public:
        explicit WindowUi (juce::Component* associated) : associatedComponent (associated) {}
        bool askChoices (Choices& choices) override;
        std::optional<juce::File> askFile (const juce::File& start) override;
        bool confirmOverwrite (const juce::File& file) override;
        void showWarning (const juce::String& title, const juce::String& text) override;

    private:
        juce::Component* associatedComponent;
    };

    static constexpr const char* dialogTitle = "Generate reference tone files";
    static constexpr const char* dialogMessage =
        "This will create a stereo wave file containing a sine signal at a fixed reference level.\n\n"
        "Select the level, frequency and format, then click \"render\" to choose a file.";
    static constexpr const char* chooserTitle = "Select the wave file to create...";

    /** One whole run: choices, file, overwrite question, writing, report. */
    static void run (Ui& ui, Memory& memory = getMemory());

    /** The overwrite question's text. */
    static juce::String overwriteQuestion (const juce::File& file);
};
