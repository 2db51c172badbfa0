#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class OvnComponent;

/** The preferences page "About": the about picture with the logo banner, the product version
    with the processor family of the build, and the copyright notice, whose span of years ends with
    the build year. Message thread. */
class AboutPage : public juce::Component
{
public:
    explicit AboutPage (OvnComponent& owner);

    void paint (juce::Graphics&) override;
    void resized() override;

    /** The version text (ProductVersion::text) and " 64Bit" (x86_64 build) or " Apple Silicon" (arm64 build). */
    static juce::String getVersionText();

    /** The year of a build date ("Mmm dd yyyy", as the compiler writes it) and time ("hh:mm:ss"):
        the parts make a local calendar time that the system calendar normalises (a day 0 is the
        last day of the month before); an unknown month counts as January and a missing part as 0;
        1900 when the system cannot convert the time. */
    static int parseBuildYear (const juce::String& date, const juce::String& time);

    /** The year this program was built. */
    static int getBuildYear();

    static juce::String getCopyrightText (int buildYear);

    juce::Label& getVersionLabel() noexcept { return versionLabel; }
    juce::Label& getCopyrightLabel() noexcept { return copyrightLabel; }

    static constexpr juce::uint32 backgroundColour = 0xff555555;

private:
    OvnComponent& owner;
    juce::Label versionLabel{"VersionLabel"};
    juce::Label copyrightLabel{"CopyrightLabel"};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutPage)
};
