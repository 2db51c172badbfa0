#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The notices the main view lays over its meters. Each takes its parent's whole area whenever it
    is added or the parent is resized. Message thread. */

/** Covers the meters after the audio processing failed: a black area with the notice "An internal
    error has occurred, please reload the application!" ("... the plugin!" in a plug-in host) and,
    in the standalone application, a "Close" button that ends the program. The notice fills the
    upper half in the application (the button sits centred in the lower half) and the whole
    overlay in a host; it shrinks below its height of 16 to fit a narrow overlay. */
class InternalErrorOverlay : public juce::Component, private juce::Button::Listener
{
public:
    /** The component ID by which the main view finds it among its children. */
    static constexpr const char* componentId = "internalErrorOverlay";

    /** Height of the notice's font where it fits. */
    static constexpr int textHeight = 16;

    /** isStandaloneApplication: the program runs as the standalone application (notice ends in
        "application", the button is shown). */
    explicit InternalErrorOverlay (bool isStandaloneApplication);

    static juce::String getNoticeText (bool isStandaloneApplication);

    /** The notice's font height for the current width: 16, or less when the notice is wider. */
    float getNoticeFontHeight() const;

    juce::Button& getCloseButton() noexcept { return closeButton; }

    void parentHierarchyChanged() override;
    void parentSizeChanged() override;
    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    /** Stops the message loop: the application then shuts down as it does on quitting. */
    void buttonClicked (juce::Button*) override;

    const bool isStandalone;
    juce::TextButton closeButton{"Close"};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InternalErrorOverlay)
};

/** Covers the meters while audio files are metered in a batch: black at 80 % opacity under the
    words "Disabled during file processing" in white, scaled to fill 80 % of the overlay in one
    direction and turned to read upward over a vertical meter. */
class ProcessingOverlay : public juce::Component
{
public:
    /** The component ID by which the main view finds it among its children. */
    static constexpr const char* componentId = "batchProcessingOverlay";

    explicit ProcessingOverlay (bool isVerticalMeter);

    /** Where the words are drawn, in the overlay's coordinates. */
    juce::Rectangle<float> getTextBounds() const { return textPath.getBounds(); }

    void parentHierarchyChanged() override;
    void parentSizeChanged() override;
    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void fillParent();

    const bool vertical;
    juce::Path textPath;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProcessingOverlay)
};
