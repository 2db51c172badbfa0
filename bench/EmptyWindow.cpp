// A JUCE application whose only window shows nothing and never changes: what the framework itself
// costs a program with one window on the same X display, the floor under the live bench's idle row.
// live_bench.sh runs it beside the program and x42-meter.
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace
{
struct BlankContent : juce::Component
{
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
};

struct BlankWindow : juce::DocumentWindow
{
    BlankWindow() : DocumentWindow ("Empty window", juce::Colours::black, allButtons)
    {
        setUsingNativeTitleBar (true);
        setContentOwned (new BlankContent(), false);
        centreWithSize (510, 150); // the program's window with a new user's settings
        setVisible (true);
    }

    void closeButtonPressed() override { juce::JUCEApplication::quit(); }
};

struct EmptyWindowApplication : juce::JUCEApplication
{
    const juce::String getApplicationName() override { return "empty_window"; }
    const juce::String getApplicationVersion() override { return "1"; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void initialise (const juce::String&) override { window = std::make_unique<BlankWindow>(); }
    void shutdown() override { window.reset(); }

    std::unique_ptr<BlankWindow> window;
};
} // namespace

START_JUCE_APPLICATION (EmptyWindowApplication)
