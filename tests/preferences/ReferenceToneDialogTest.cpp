// The reference-tone dialog's flow with a test's answers (choices, the ".wav" name, the overwrite
// question, the messages, what a second run remembers) and the framework's alert window answered
// by a small robot.

#include "preferences/ReferenceToneDialog.h"
#include "preferences/CalibrationPage.h"
#include "support/MainViewFixture.h"
#include "support/NeedsDisplay.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <optional>

namespace
{
/** Answers the dialog's questions as a user would and notes what was asked. */
struct ScriptedUi : ReferenceToneDialog::Ui
{
    bool askChoices (ReferenceToneDialog::Choices& c) override
    {
        shownChoices = c;
        if (answerChoices)
            c = *answerChoices;
        return ! cancelChoices;
    }
    std::optional<juce::File> askFile (const juce::File& start) override
    {
        chooserStart = start;
        ++filesAsked;
        return fileAnswer;
    }
    bool confirmOverwrite (const juce::File& file) override
    {
        overwriteAskedFor = file;
        return overwrite;
    }
    void showWarning (const juce::String& title, const juce::String& text) override
    {
        warningTitle = title;
        warningText = text;
    }

    std::optional<ReferenceToneDialog::Choices> answerChoices;
    bool cancelChoices = false;
    std::optional<juce::File> fileAnswer;
    bool overwrite = false;

    ReferenceToneDialog::Choices shownChoices;
    juce::File chooserStart, overwriteAskedFor;
    int filesAsked = 0;
    juce::String warningTitle, warningText;
};

struct WavFacts
{
    juce::int64 frames = 0;
    int channels = 0, bits = 0;
    double rate = 0;
};

std::optional<WavFacts> readFacts (const juce::File& file)
{
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return std::nullopt;
    return WavFacts{reader->lengthInSamples, (int)reader->numChannels, (int)reader->bitsPerSample, reader->sampleRate};
}

class ReferenceToneDialogTest : public testing::Test
{
protected:
    juce::TemporaryFile folderName;
    juce::File folder = folderName.getFile();
    ReferenceToneDialog::Memory memory;

    void SetUp() override { ASSERT_TRUE (folder.createDirectory()); }
    void TearDown() override { folder.deleteRecursively(); }
};
} // namespace

TEST_F (ReferenceToneDialogTest, ChoicesMapToTheWriterOptions)
{
    struct Row
    {
        ReferenceToneDialog::Choices choices;
        int level, frequency, rate, bits;
    };
    const Row rows[] = {
        {{}, -18, 1000, 48000, 16},
        {{10, 1, 0, 1}, 0, 997, 44100, 24},
        {{0, 0, 5, 0}, -23, 440, 192000, 16},
        {{-1, -1, -1, -1}, -23, 440, 44100, 16}, // a negative index counts as the first item
        {{8, 3, 4, 1}, -3, 5000, 176400, 24},
    };
    for (const auto& row : rows)
    {
        const auto options = ReferenceToneDialog::toOptions (row.choices);
        EXPECT_EQ (options.levelDb, row.level);
        EXPECT_EQ (options.frequencyHz, row.frequency);
        EXPECT_EQ (options.sampleRateHz, row.rate);
        EXPECT_EQ (options.bitsPerSample, row.bits);
    }
    EXPECT_EQ (ReferenceToneDialog::getLevels().size(), 11);
    EXPECT_STREQ (ReferenceToneDialog::getSampleRates()[2].text, "88.2 kHz");
}

TEST_F (ReferenceToneDialogTest, WritesTheChosenFileAlwaysAsWav)
{
    for (const char* name : {"tone.aif", "tone", "tone.WAV", "tone.wav"})
    {
        SCOPED_TRACE (name);
        ScriptedUi ui;
        ui.fileAnswer = folder.getChildFile (name);
        ReferenceToneDialog::run (ui, memory);

        const auto written = folder.getChildFile ("tone.wav");
        EXPECT_EQ (memory.lastToneFile, written);
        EXPECT_TRUE (ui.warningText.isEmpty()) << ui.warningText;
        const auto facts = readFacts (written);
        ASSERT_TRUE (facts.has_value());
        EXPECT_EQ (facts->frames, 480000);
        EXPECT_EQ (facts->channels, 2);
        EXPECT_EQ (facts->bits, 16);
        EXPECT_EQ (facts->rate, 48000.0);
        EXPECT_FALSE (folder.getChildFile ("tone.aif").exists());
        written.deleteFile();
    }
}

TEST_F (ReferenceToneDialogTest, AsksBeforeReplacingAndKeepsTheFileWhenRefused)
{
    const auto existing = folder.getChildFile ("tone.wav");
    ASSERT_TRUE (existing.replaceWithText ("keep me"));

    ScriptedUi refusing;
    refusing.fileAnswer = folder.getChildFile ("tone.aif");
    ReferenceToneDialog::run (refusing, memory);
    EXPECT_EQ (refusing.overwriteAskedFor, existing);
    EXPECT_EQ (existing.loadFileAsString(), "keep me");
    EXPECT_EQ (ReferenceToneDialog::overwriteQuestion (existing),
               "The file\n\n" + existing.getFullPathName() + "\n\nalready exists - do you want to overwrite it?");

    ScriptedUi replacing;
    replacing.fileAnswer = existing;
    replacing.overwrite = true;
    replacing.answerChoices = ReferenceToneDialog::Choices{10, 2, 0, 1};
    ReferenceToneDialog::run (replacing, memory);
    const auto facts = readFacts (existing);
    ASSERT_TRUE (facts.has_value());
    EXPECT_EQ (facts->frames, 441000);
    EXPECT_EQ (facts->bits, 24);

    // A new file is written without a question.
    ScriptedUi fresh;
    fresh.fileAnswer = folder.getChildFile ("other.wav");
    ReferenceToneDialog::run (fresh, memory);
    EXPECT_EQ (fresh.overwriteAskedFor, juce::File());
    EXPECT_TRUE (folder.getChildFile ("other.wav").existsAsFile());
}

TEST_F (ReferenceToneDialogTest, UnwritableFolderIsReported)
{
    const auto blocker = folder.getChildFile ("plain");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    for (const auto& target : {folder.getChildFile ("missing/tone.wav"), blocker.getChildFile ("tone.wav")})
    {
        SCOPED_TRACE (target.getFullPathName());
        ScriptedUi ui;
        ui.fileAnswer = target;
        ReferenceToneDialog::run (ui, memory);
        EXPECT_EQ (ui.warningTitle, "Create Reference Tones");
        EXPECT_TRUE (ui.warningText.startsWith (
            "Couldn't write to that file...\n\nCheck that it's not read-only or being used by an application"))
            << ui.warningText;
        EXPECT_FALSE (target.exists());
    }
}

TEST_F (ReferenceToneDialogTest, CancellingEndsSilentlyAndASecondRunStartsFromTheFirst)
{
    ScriptedUi cancelled;
    cancelled.cancelChoices = true;
    ReferenceToneDialog::run (cancelled, memory);
    EXPECT_EQ (cancelled.filesAsked, 0);

    ScriptedUi noFile;
    noFile.answerChoices = ReferenceToneDialog::Choices{0, 1, 3, 1};
    ReferenceToneDialog::run (noFile, memory);
    EXPECT_EQ (noFile.filesAsked, 1);
    EXPECT_TRUE (noFile.warningText.isEmpty());
    EXPECT_EQ (memory.lastToneFile, juce::File());

    ScriptedUi first;
    first.fileAnswer = folder.getChildFile ("first.wav");
    ReferenceToneDialog::run (first, memory);
    EXPECT_EQ (first.shownChoices.level, 0); // remembered from the run without a file
    EXPECT_EQ (first.shownChoices.sampleRate, 3);

    ScriptedUi second;
    second.cancelChoices = false;
    ReferenceToneDialog::run (second, memory);
    EXPECT_EQ (second.chooserStart, folder.getChildFile ("first.wav"));
    EXPECT_EQ (second.shownChoices.frequency, 1);

    // A bit-depth index past the list ends the run before the file is asked for.
    ScriptedUi badDepth;
    badDepth.answerChoices = ReferenceToneDialog::Choices{3, 2, 1, 2};
    ReferenceToneDialog::run (badDepth, memory);
    EXPECT_EQ (badDepth.filesAsked, 0);
}

TEST_F (ReferenceToneDialogTest, AlertWindowOffersTheListsAndRemembersTheChoice)
{
    SKIP_WITHOUT_DISPLAY();

    // The robot waits for the modal window, checks it, picks "0 dBFS" and "24-bit" and renders.
    struct Robot : juce::Timer
    {
        void timerCallback() override
        {
            auto* window = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
            if (window == nullptr)
                return;
            stopTimer();
            title = window->getName();
            for (const char* name : {"level", "frequency", "sample rate", "bit-depth"})
                if (auto* box = window->getComboBoxComponent (name))
                    selected.add (box->getText());
            window->getComboBoxComponent ("level")->setSelectedItemIndex (10);
            window->getComboBoxComponent ("bit-depth")->setSelectedItemIndex (1);
            window->exitModalState (1);
        }
        juce::String title;
        juce::StringArray selected;
    } robot;
    robot.startTimer (10);

    mainviewtest::MainView main;
    CalibrationPage page (main.view());
    ReferenceToneDialog::WindowUi ui (&page);
    ReferenceToneDialog::Choices choices;
    ASSERT_TRUE (ui.askChoices (choices));
    EXPECT_EQ (robot.title, "Generate reference tone files");
    EXPECT_EQ (robot.selected, juce::StringArray ({"-18 dBFS", "1000 Hz", "48 kHz", "16-bit"}));
    EXPECT_EQ (choices.level, 10);
    EXPECT_EQ (choices.bitDepth, 1);
    EXPECT_EQ (choices.frequency, 2);
}
