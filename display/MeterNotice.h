#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A notice laid over the meters while they cannot show what they should: the audio device has
    stopped, or the loudness measurement cannot start. The meters show dimmed behind it, the
    notice's heading (its first line) in amber and the rest in light grey in the middle, in the
    largest size up to 15 px that fits (not below 8 px; what still does not fit is cut). It takes no
    mouse clicks, so the meters' menu, the double click and the buttons stay usable. The main view
    sets its bounds. Message thread. */
class MeterNotice : public juce::Component
{
public:
    /** The component ID by which the main view finds it among its children. */
    static constexpr const char* componentId = "meterNotice";

    static constexpr float largestTextHeight = 15.0f;
    static constexpr float smallestTextHeight = 8.0f;

    MeterNotice();

    /** The notice: its first line is the heading; further lines follow below it. */
    void setText (const juce::String& text);
    const juce::String& getText() const noexcept { return text; }

    /** The text height the notice is drawn with at its current size. */
    float getTextHeight() const;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    juce::TextLayout layOut (float height, float width) const;
    void updateLayout();

    juce::String text;
    juce::TextLayout layout;
    float textHeight = largestTextHeight;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MeterNotice)
};
