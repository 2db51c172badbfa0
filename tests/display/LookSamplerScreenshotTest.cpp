// A sampler of the widgets the program uses, drawn in its look at 1x and 2x: buttons, combo box,
// sliders, toggles, a list with its scroll bar, a text field, progress bars, an alert and a
// tooltip. Writes look-sampler-1x.png and look-sampler-2x.png to the screenshot folder.

#include "display/OvnLook.h"

#include "support/NeedsDisplay.h"
#include "support/Screenshots.h"

#include <gtest/gtest.h>

namespace
{
const juce::Colour panelColour (0xff555555); // the preferences dialog's background

// Component that is also its own list model: the constructor adds and configures every widget,
// sets its size and so triggers resized(), which places them at fixed coordinates within 560 by
// 420.
class LookSampler : public juce::Component, private juce::ListBoxModel
{
public:
    LookSampler()
    {
        for (auto* b : {&applyButton, &restoreButton, &disabledButton})
            addAndMakeVisible (b);
        disabledButton.setEnabled (false);

        // Item IDs start at 1, so the six names get IDs 1 to 6 and selecting 6 shows "EBU R 128
        // Loudness"; dontSendNotification keeps the preset selections from reaching any listener.
        meterType.addItemList (
            {"Digital dBFS", "Type I Nordic", "Type IIa BBC", "Type IIb EBU", "True Peak", "EBU R 128 Loudness"}, 1);
        meterType.setSelectedId (6, juce::dontSendNotification);
        addAndMakeVisible (meterType);
        disabledType.addItem ("ITU-R BS.1770-3", 1);
        disabledType.setSelectedId (1, juce::dontSendNotification);
        disabledType.setEnabled (false);
        addAndMakeVisible (disabledType);

        for (auto* s : {&peakHold, &overHold, &barSlider, &rangeSlider, &verticalSlider})
            addAndMakeVisible (s);
        peakHold.setSliderStyle (juce::Slider::LinearHorizontal);
        // The 60-pixel text box on the right leaves roughly 240 of the slider's 300 pixels for the
        // track.
        peakHold.setTextBoxStyle (juce::Slider::TextBoxRight, false, 60, 20);
        peakHold.setRange (0.0, 10.0, 0.1);
        peakHold.setValue (2.5, juce::dontSendNotification);
        peakHold.setTextValueSuffix (" s");
        overHold.setSliderStyle (juce::Slider::LinearHorizontal);
        overHold.setTextBoxStyle (juce::Slider::TextBoxRight, false, 60, 20);
        overHold.setRange (0.0, 10.0, 0.1);
        overHold.setValue (7.0, juce::dontSendNotification);
        overHold.setTextValueSuffix (" s");
        overHold.setEnabled (false);
        // A LinearBar prints its value inside the bar, so with the suffix it reads "-18 dBFS".
        barSlider.setSliderStyle (juce::Slider::LinearBar);
        barSlider.setRange (-60.0, 0.0, 0.5);
        barSlider.setValue (-18.0, juce::dontSendNotification);
        barSlider.setTextValueSuffix (" dBFS");
        // A two-value slider shows its min and max thumbs rather than a single value; with no
        // interval given, the range is continuous.
        rangeSlider.setSliderStyle (juce::Slider::TwoValueHorizontal);
        rangeSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        rangeSlider.setRange (-60.0, 0.0);
        rangeSlider.setMinAndMaxValues (-40.0, -12.0, juce::dontSendNotification);
        verticalSlider.setSliderStyle (juce::Slider::LinearVertical);
        verticalSlider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 56, 20);
        verticalSlider.setRange (0.0, 1.0, 0.01);
        verticalSlider.setValue (0.7, juce::dontSendNotification);

        for (auto* t : {&showPeaks, &alwaysOnTop, &disabledToggle})
            addAndMakeVisible (t);
        showPeaks.setToggleState (true, juce::dontSendNotification);
        disabledToggle.setToggleState (true, juce::dontSendNotification);
        disabledToggle.setEnabled (false);
        // White labels stand out against the dark grey panel the sampler paints.
        for (auto* t : {&showPeaks, &alwaysOnTop, &disabledToggle})
            t->setColour (juce::ToggleButton::textColourId, juce::Colours::white);

        // The list asks the sampler for its rows; selecting row 2 highlights the third row, "3
        // C".
        list.setModel (this);
        // Fourteen rows of 18 pixels need 252 pixels, more than the 196 the list gets in
        // resized(), so the list shows its scroll bar.
        list.setRowHeight (18);
        list.selectRow (2);
        addAndMakeVisible (list);

        editor.setText ("Program 1 - Stereo");
        addAndMakeVisible (editor);

        addAndMakeVisible (progress);
        addAndMakeVisible (indeterminate);

        // setSize comes last so that resized() runs with every child already added; the test also
        // reads this size to lay out its sheet.
        setSize (560, 420);
    }

    void paint (juce::Graphics& g) override { g.fillAll (panelColour); }

    void resized() override
    {
        // The left-hand widgets stay inside x = 386; the list and editor take the right-hand
        // column from 400 to 544.
        applyButton.setBounds (16, 16, 90, 26);
        restoreButton.setBounds (114, 16, 130, 26);
        disabledButton.setBounds (252, 16, 90, 26);
        meterType.setBounds (16, 56, 210, 22);
        disabledType.setBounds (236, 56, 150, 22);
        peakHold.setBounds (16, 92, 300, 22);
        overHold.setBounds (16, 120, 300, 22);
        barSlider.setBounds (16, 152, 300, 20);
        rangeSlider.setBounds (16, 180, 300, 24);
        verticalSlider.setBounds (330, 92, 56, 150);
        showPeaks.setBounds (16, 214, 200, 22);
        alwaysOnTop.setBounds (16, 238, 200, 22);
        disabledToggle.setBounds (16, 262, 200, 22);
        list.setBounds (400, 16, 144, 196);
        editor.setBounds (400, 226, 144, 24);
        progress.setBounds (16, 300, 370, 22);
        indeterminate.setBounds (16, 332, 370, 22);
    }

private:
    // Must not exceed the 14 entries of the names table in paintListBoxItem.
    int getNumRows() override { return 14; }

    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool isSelected) override
    {
        if (isSelected)
            g.fillAll (findColour (juce::PopupMenu::highlightedBackgroundColourId));
        g.setColour (juce::Colours::black);
        g.setFont (13.0f);
        const char* const names[] = {"L",   "R",   "C",   "LFE", "Ls",  "Rs", "Lrs",
                                     "Rrs", "Ltf", "Rtf", "Ltr", "Rtr", "M",  "S"};
        // Rows are numbered from 1, and the modulo keeps the index inside the table if the row
        // count grows.
        g.drawText (juce::String (row + 1) + "  " + names[row % 14], 6, 0, width - 12, height,
                    juce::Justification::centredLeft, true);
    }

    juce::TextButton applyButton{"Apply"}, restoreButton{"Restore Defaults"}, disabledButton{"Disabled"};
    juce::ComboBox meterType, disabledType;
    juce::Slider peakHold, overHold, barSlider, rangeSlider, verticalSlider;
    juce::ToggleButton showPeaks{"Show peak needles"}, alwaysOnTop{"Always on top"}, disabledToggle{"Locked option"};
    juce::ListBox list{"channels"};
    juce::TextEditor editor;
    // Declared before the bars because each ProgressBar keeps a reference to its double; 0.6 shows
    // as a 60 % bar.
    double progressValue = 0.6, indeterminateValue = 1.0; // from 1 on the bar is indeterminate
    juce::ProgressBar progress{progressValue}, indeterminate{indeterminateValue};
};

// The image is the component's size times scale, e.g. 1120 by 840 for the sampler at 2x, and it
// includes the children.
juce::Image snapshot (juce::Component& c, float scale)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, scale);
}
} // namespace

TEST (LookSamplerScreenshot, WidgetsAlertAndTooltipAt1xAnd2x)
{
    SKIP_WITHOUT_DISPLAY();

    const auto look = OvnLook::getSharedInstance();
    LookSampler sampler;

    // The alerts are never shown; they are only laid out so that they can be snapshotted. The last
    // argument of addTextEditor makes the field a password box.
    std::unique_ptr<juce::AlertWindow> warning (look->createAlertWindow (
        "Enter Password!", "Access to the preference panel is password protected. Please enter the password below.",
        "OK", "CANCEL", {}, juce::MessageBoxIconType::WarningIcon, 2, nullptr));
    warning->addTextEditor ("PW", {}, {}, true);
    std::unique_ptr<juce::AlertWindow> info (look->createAlertWindow (
        "Failed to write to file...",
        "An error occurred trying to write to that file - is it write-protected or in use by another application?",
        "OK", {}, {}, juce::MessageBoxIconType::InfoIcon, 1, nullptr));
    std::unique_ptr<juce::AlertWindow> question (
        look->createAlertWindow ("Quit", "Save the meter settings before quitting?", "Yes", "No", "Cancel",
                                 juce::MessageBoxIconType::QuestionIcon, 3, nullptr));

    const juce::String tip ("Start/Pause Measurement");
    // Only the size of this rectangle is used: the tooltip is drawn at the sheet's own position
    // further down.
    const auto tipSize = look->getTooltipBounds (tip, {100, 100}, {});

    const auto gap = 16;
    // 560 + 16 = 576, the left edge of the column of alerts.
    const auto rightX = sampler.getWidth() + gap;
    const auto rightWidth = juce::jmax (warning->getWidth(), info->getWidth(), question->getWidth());
    const auto width = rightX + rightWidth + gap;
    // The right column stacks the three alerts and the tooltip with 16-pixel gaps above, between
    // and below them; the sheet is as tall as whichever is taller, that column or the sampler.
    const auto height = juce::jmax (sampler.getHeight(), gap + warning->getHeight() + gap + info->getHeight() + gap +
                                                             question->getHeight() + gap + tipSize.getHeight() + gap);

    for (const auto scale : {1.0f, 2.0f})
    {
        SCOPED_TRACE (scale);
        // The sheet is cleared to transparent, then filled; its size is rounded after scaling so
        // that every part fits at 2x.
        juce::Image sheet (juce::Image::ARGB, juce::roundToInt ((float)width * scale),
                           juce::roundToInt ((float)height * scale), true);
        {
            // The Graphics lives in an inner block so that its drawing is finished before the
            // sheet's pixels are read and written out.
            juce::Graphics g (sheet);
            g.fillAll (juce::Colour (0xff3a3a3a));
            // Each snapshot is already at the sheet's pixel scale, so it is drawn without a
            // transform.
            g.drawImageAt (snapshot (sampler, scale), 0, 0);

            auto y = gap;
            for (auto* alert : {warning.get(), info.get(), question.get()})
            {
                // The context has no transform yet, so the unscaled positions are multiplied by
                // the scale here.
                g.drawImageAt (snapshot (*alert, scale), juce::roundToInt ((float)rightX * scale),
                               juce::roundToInt ((float)y * scale));
                // After the loop, y is the unscaled top of the free space below the last alert,
                // where the tooltip is drawn.
                y += alert->getHeight() + gap;
            }

            // The tooltip, drawn as its window draws it, at the sheet's scale.
            juce::Graphics::ScopedSaveState state (g);
            // Scaling and moving the context lets drawTooltip paint in its own unscaled
            // coordinates from (0, 0).
            g.addTransform (juce::AffineTransform::scale (scale).translated ((float)rightX * scale, (float)y * scale));
            // The clip, in the transformed coordinates, keeps the tooltip inside its own bounds.
            g.reduceClipRegion (tipSize.withZeroOrigin());
            look->drawTooltip (g, tip, tipSize.getWidth(), tipSize.getHeight());
        }

        // Pixel (2, 2) lies inside the sampler's snapshot at both scales, where paint() fills the
        // panel colour.
        EXPECT_EQ (sheet.getPixelAt (2, 2), panelColour); // the sampler's panel fills its corner
        writeScreenshot (sheet, scale > 1.0f ? "look-sampler-2x.png" : "look-sampler-1x.png");
    }
}
