#include "preferences/AboutPage.h"

#include "ProductVersion.h"
#include "resources/BuiltInPictures.h"

#include <ctime>

AboutPage::AboutPage (OvnComponent& o) : owner (o)
{
    versionLabel.setText (getVersionText(), juce::dontSendNotification);
    copyrightLabel.setText (getCopyrightText (getBuildYear()), juce::dontSendNotification);

    for (auto* label : {&versionLabel, &copyrightLabel})
    {
        label->setFont (juce::Font (13.0f, juce::Font::bold));
        label->setJustificationType (juce::Justification::centred);
        label->setEditable (false);
        label->setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
        label->setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);
        addAndMakeVisible (label);
    }
    versionLabel.setColour (juce::Label::textColourId, juce::Colour (0xffffffff));
    copyrightLabel.setColour (juce::Label::textColourId, juce::Colour (0xffd3d3d3));
}

juce::String AboutPage::getVersionText()
{
#if defined(__aarch64__) || defined(__arm64__)
    return juce::String (ProductVersion::text) + " Apple Silicon";
#else
    return juce::String (ProductVersion::text) + " 64Bit";
#endif
}

int AboutPage::parseBuildYear (const juce::String& date, const juce::String& time)
{
    juce::StringArray parts;
    // Spaces, tabs and line breaks split the date, and a double quote counts as a quote mark, so a
    // quoted date still yields its month, day and year.
    parts.addTokens (date, " \t\r\n", "\"");
    parts.removeEmptyStrings();

    const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    int month = 0;
    for (int i = 0; i < 12; ++i)
        if (parts[0].equalsIgnoreCase (months[i]))
        {
            month = i;
            break;
        }

    juce::StringArray clock;
    // An out-of-range index of a StringArray yields an empty string, whose integer value is 0; so
    // a short date or time gives 0 for the missing field.
    clock.addTokens (time, ":", {});

    std::tm fields{};
    fields.tm_mon = month;
    fields.tm_mday = parts[1].getIntValue();
    fields.tm_year = parts[2].getIntValue() - 1900;
    fields.tm_hour = clock[0].getIntValue();
    fields.tm_min = clock[1].getIntValue();
    fields.tm_sec = 0;
    fields.tm_isdst = -1; // daylight saving as the system knows it

    // The round trip through mktime and localtime_r normalises the fields: a day 0 in January
    // rolls back to 31 December, so the year returned is one less than the one parsed.
    const std::time_t stamp = std::mktime (&fields);
    std::tm normalised{};
    if (stamp == static_cast<std::time_t> (-1) || localtime_r (&stamp, &normalised) == nullptr)
        return 1900;
    return normalised.tm_year + 1900;
}

int AboutPage::getBuildYear()
{
    static const int year = parseBuildYear (__DATE__, __TIME__);
    return year;
}

juce::String AboutPage::getCopyrightText (int buildYear)
{
    return juce::String (juce::CharPointer_UTF8 ("Copyright \xc2\xa9 2011-")) + juce::String (buildYear) +
           " tenvar audio software.\nAll rights reserved.";
}

void AboutPage::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (backgroundColour));

    // The pictures are drawn at the display's scale and placed in the page's own units.
    const float scale = juce::jmax (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    const auto picture = BuiltInPictures::get (BuiltInPicture::aboutPicture, scale);
    const auto logo = BuiltInPictures::get (BuiltInPicture::aboutLogo, scale);
    // Without a valid picture neither image is drawn, because the logo's place is worked out from
    // the picture's width.
    if (! picture.isValid())
        return;

    const float pictureWidth = (float)picture.getWidth() / scale;
    const float pictureHeight = (float)picture.getHeight() / scale;
    const int left = (getWidth() - juce::roundToInt (pictureWidth)) / 2;
    g.drawImage (picture, juce::Rectangle<float> ((float)left, 25.0f, pictureWidth, pictureHeight));

    // This is set only after the picture is drawn, so only the logo is resampled at high quality.
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    if (! logo.isValid())
        return;
    const float logoWidth = (float)logo.getWidth() / scale;
    const float logoHeight = (float)logo.getHeight() / scale;
    // The logo keeps its aspect ratio and fits both the picture's width and a height of 55 units.
    // A 300 by 110 logo under a 400-wide picture gets s = min(1.33, 0.5) = 0.5, which makes it 150
    // by 55, centred horizontally.
    const float s = juce::jmin (pictureWidth / logoWidth, 55.0f / logoHeight);
    const float w = logoWidth * s;
    g.drawImage (logo, juce::Rectangle<float> ((float)left + (pictureWidth - w) / 2.0f, 52.0f, w, logoHeight * s));
}

void AboutPage::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    // Both labels are 450 wide and centred. On a page narrower than that, their left edge goes
    // negative.
    versionLabel.setBounds ((w - 450) / 2, h - 340, 450, 20);
    copyrightLabel.setBounds ((w - 450) / 2, h - 115, 450, 50);
}
