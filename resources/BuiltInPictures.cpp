#include "resources/BuiltInPictures.h"
#include "resources/BrandPictures.h"
#include "resources/BuiltInFonts.h"
#include "resources/LampPictures.h"
#include "resources/TabIconPictures.h"

#include <juce_events/juce_events.h>

#include <map>

namespace
{
constexpr float smallestScale = 0.25f;
constexpr float largestScale = 8.0f;

/** The pictures drawn so far, by picture and scale (in hundredths), and the fonts they letter
    with. Deleted at the framework's shutdown, before the font engine goes. */
class PictureStore : private juce::DeletedAtShutdown
{
public:
    PictureStore() = default;
    ~PictureStore() override { clearSingletonInstance(); }

    const PictureStyle::Fonts& getFonts()
    {
        const juce::ScopedLock sl (lock);
        if (! fontsLoaded)
        {
            fonts.sans = loadBuiltInFont (BuiltInFont::sans);
            fonts.sansBold = loadBuiltInFont (BuiltInFont::sansBold);
            fontsLoaded = true;
        }
        return fonts;
    }

    juce::Image get (BuiltInPicture picture, float scale)
    {
        const juce::ScopedLock sl (lock);
        const auto key = std::make_pair ((int)picture, juce::roundToInt (scale * 100.0f));
        auto found = images.find (key);
        if (found != images.end())
            return found->second;

        const auto size = BuiltInPictures::getSize (picture);
        const auto width = juce::jmax (1, juce::roundToInt ((float)size.x * scale));
        const auto height = juce::jmax (1, juce::roundToInt ((float)size.y * scale));
        juce::Image image (juce::Image::ARGB, width, height, true);
        {
            juce::Graphics g (image);
            BuiltInPictures::draw (g, picture, image.getBounds().toFloat());
        }
        images.emplace (key, image);
        return image;
    }

    JUCE_DECLARE_SINGLETON (PictureStore, false)

private:
    juce::CriticalSection lock;
    PictureStyle::Fonts fonts;
    bool fontsLoaded = false;
    std::map<std::pair<int, int>, juce::Image> images;

    JUCE_DECLARE_NON_COPYABLE (PictureStore)
};

JUCE_IMPLEMENT_SINGLETON (PictureStore)

bool isBarLamp (BuiltInPicture p)
{
    return p >= BuiltInPicture::overLampOff && p <= BuiltInPicture::phaseLampNow;
}

bool isNeedleLamp (BuiltInPicture p)
{
    return p >= BuiltInPicture::redLampOff && p <= BuiltInPicture::amberLampOn;
}

bool isTab (BuiltInPicture p)
{
    return p >= BuiltInPicture::typeTab && p <= BuiltInPicture::helpTabHighlighted;
}

int offsetFrom (BuiltInPicture p, BuiltInPicture first)
{
    return (int)p - (int)first;
}
} // namespace

juce::Image BuiltInPictures::get (BuiltInPicture picture, float scale)
{
    return PictureStore::getInstance()->get (picture, juce::jlimit (smallestScale, largestScale, scale));
}

juce::Point<int> BuiltInPictures::getSize (BuiltInPicture picture)
{
    if (isBarLamp (picture))
        return {132, 51};
    if (isNeedleLamp (picture))
        return {38, 38};
    if (isTab (picture))
        return {60, 60};

    switch (picture)
    {
    case BuiltInPicture::typePageBanner:
        return {760, 90};
    case BuiltInPicture::aboutPicture:
        return {495, 443};
    case BuiltInPicture::aboutLogo:
        return {420, 90};
    default:
        break;
    }
    jassertfalse;
    return {1, 1};
}

juce::String BuiltInPictures::getName (BuiltInPicture picture)
{
    static const char* const names[] = {
        "overLampOff",    "overLampHeld",          "overLampNow",    "phaseLampOff",
        "phaseLampHeld",  "phaseLampNow",          "redLampOff",     "redLampOn",
        "amberLampOff",   "amberLampOn",           "typeTab",        "typeTabHighlighted",
        "displayTab",     "displayTabHighlighted", "calibrationTab", "calibrationTabHighlighted",
        "peakLogTab",     "peakLogTabHighlighted", "audioTab",       "audioTabHighlighted",
        "aboutTab",       "aboutTabHighlighted",   "helpTab",        "helpTabHighlighted",
        "typePageBanner", "aboutPicture",          "aboutLogo",
    };
    static_assert (sizeof (names) / sizeof (names[0]) == (size_t)numPictures, "one name per picture");

    const auto index = (int)picture;
    return juce::isPositiveAndBelow (index, numPictures) ? juce::String (names[index]) : juce::String();
}

BuiltInPicture BuiltInPictures::tabPicture (int tabIndex, bool isHighlighted)
{
    constexpr int numTabs = 7;
    jassert (juce::isPositiveAndBelow (tabIndex, numTabs));
    const auto index = juce::jlimit (0, numTabs - 1, tabIndex);
    return (BuiltInPicture)((int)BuiltInPicture::typeTab + 2 * index + (isHighlighted ? 1 : 0));
}

void BuiltInPictures::draw (juce::Graphics& g, BuiltInPicture picture, juce::Rectangle<float> area)
{
    const auto& fonts = PictureStore::getInstance()->getFonts();

    if (isBarLamp (picture))
    {
        const auto offset = offsetFrom (picture, BuiltInPicture::overLampOff);
        const LampPictures::State states[] = {LampPictures::State::off, LampPictures::State::held,
                                              LampPictures::State::now};
        LampPictures::drawBarLamp (g, fonts, area, offset < 3 ? LampPictures::Colour::red : LampPictures::Colour::amber,
                                   states[offset % 3]);
        return;
    }

    if (isNeedleLamp (picture))
    {
        const auto offset = offsetFrom (picture, BuiltInPicture::redLampOff);
        LampPictures::drawNeedleLamp (g, area, offset < 2 ? LampPictures::Colour::red : LampPictures::Colour::amber,
                                      offset % 2 == 1);
        return;
    }

    if (isTab (picture))
    {
        const auto offset = offsetFrom (picture, BuiltInPicture::typeTab);
        TabIconPictures::drawTabIcon (g, fonts, area, (TabIconPictures::Icon) (offset / 2), offset % 2 == 1);
        return;
    }

    switch (picture)
    {
    case BuiltInPicture::typePageBanner:
        BrandPictures::drawTypePageBanner (g, fonts, area);
        break;
    case BuiltInPicture::aboutPicture:
        BrandPictures::drawAboutPicture (g, fonts, area);
        break;
    case BuiltInPicture::aboutLogo:
        BrandPictures::drawLogo (g, fonts, area);
        break;
    default:
        break;
    }
}
