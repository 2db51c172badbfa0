#pragma once

#include "settings/MeterType.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

class OvnComponent;

/** The preferences page "Calibration": the reference level of the current meter type (the level
    shown at the reference mark; for the loudness types the programme target, fixed by the standard
    except under ITU-R BS.1770-3), buttons for the usual levels, a table of the standards'
    reference marks, the mono trim of the L + R sum, and the reference-tone file writer. Every
    change is written into the settings at once and rebuilds the meters. Message thread. */
class CalibrationPage : public juce::Component,
                        public juce::ComboBox::Listener,
                        public juce::Slider::Listener,
                        public juce::Button::Listener
{
public:
    explicit CalibrationPage (OvnComponent& owner);
    ~CalibrationPage() override;

    void resized() override;
    void sliderValueChanged (juce::Slider*) override;
    void comboBoxChanged (juce::ComboBox*) override;
    void buttonClicked (juce::Button*) override;

    /** The reference-tone dialog and writer (runs modally). */
    void generateReferenceToneFiles();

    /** The loudness target a type fixes (dB); none for the types that are no loudness types and
        for ITU-R BS.1770-3, where the user chooses it. */
    static std::optional<double> getFixedReferenceLevel (MeterType type);

    /** The table of the standards' reference marks, "=" in the 39th column. */
    static juce::String getStandardsTable();

    /** Mono trim ids: -3 and -6 (dB), 1 for "none". */
    static constexpr int monoTrimNoneId = 1;

    juce::Slider& getReferenceSlider() noexcept { return referenceSlider; }
    juce::Label& getStandardsLabel() noexcept { return standardsLabel; }
    juce::Label& getResetLabel() noexcept { return resetLabel; }
    juce::TextButton& getResetButton (int index) noexcept { return *resetButtons[index]; }
    juce::ComboBox& getMonoTrimBox() noexcept { return monoTrimBox; }
    juce::TextButton& getToneFilesButton() noexcept { return toneFilesButton; }

    static constexpr int numResetButtons = 4;

private:
    OvnComponent& owner;
    juce::Slider referenceSlider{"reference level:"};
    juce::Label referenceLabel{{}, "reference level:"};
    juce::Label standardsLabel;
    juce::Label resetLabel{"resetLabel", "reset to:"};
    juce::OwnedArray<juce::TextButton> resetButtons;
    juce::ComboBox monoTrimBox{"mono trim setting:"};
    juce::Label monoTrimLabel{{}, "mono trim setting:"};
    juce::TextButton toneFilesButton{"Generate reference tone files..."};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CalibrationPage)
};
