// The built-in pictures: their sizes at every scale, their looks told apart by measurement, the
// store, and the contact sheet of all of them at 1x and 2x (resource-pictures-1x.png / -2x.png).

#include "resources/BuiltInPictures.h"

#include "support/Screenshots.h"

#include <gtest/gtest.h>

namespace
{
std::vector<BuiltInPicture> allPictures()
{
    std::vector<BuiltInPicture> pictures;
    for (int i = 0; i < BuiltInPictures::numPictures; ++i)
        pictures.push_back ((BuiltInPicture)i);
    return pictures;
}

struct Measure
{
    float coverage = 0.0f;                       // share of pixels with any alpha
    float red = 0.0f, green = 0.0f, blue = 0.0f; // mean channels of covered pixels, weighted by alpha
    float brightness = 0.0f;                     // mean perceived brightness, weighted by alpha
};

Measure measure (const juce::Image& image, juce::Rectangle<int> area)
{
    Measure m;
    float weight = 0.0f;
    int covered = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            const auto a = c.getFloatAlpha();
            if (a <= 0.0f)
                continue;
            ++covered;
            weight += a;
            m.red += a * c.getFloatRed();
            m.green += a * c.getFloatGreen();
            m.blue += a * c.getFloatBlue();
            m.brightness += a * c.getPerceivedBrightness();
        }
    m.coverage = (float)covered / (float)(area.getWidth() * area.getHeight());
    if (weight > 0.0f)
    {
        m.red /= weight;
        m.green /= weight;
        m.blue /= weight;
        m.brightness /= weight;
    }
    return m;
}

/** A patch of a lamp's lens away from its lettering and its highlight: the left end of a bar
    lamp's lens, the lower middle of a needle lamp's dome. In picture units, scaled. */
juce::Rectangle<int> lensPatchOf (BuiltInPicture picture, float scale)
{
    const auto isBarLamp = BuiltInPictures::getSize (picture).x == 132;
    const auto patch = isBarLamp ? juce::Rectangle<float> (7.0f, 18.0f, 8.0f, 15.0f)
                                 : juce::Rectangle<float> (15.0f, 21.0f, 8.0f, 6.0f);
    return (patch * scale).getSmallestIntegerContainer();
}
} // namespace

TEST (BuiltInPictures, SizesAtEveryScale)
{
    struct Row
    {
        BuiltInPicture first, last;
        int width, height;
    };
    const Row rows[] = {
        {BuiltInPicture::overLampOff, BuiltInPicture::phaseLampNow, 132, 51},
        {BuiltInPicture::redLampOff, BuiltInPicture::amberLampOn, 38, 38},
        {BuiltInPicture::typeTab, BuiltInPicture::helpTabHighlighted, 60, 60},
        {BuiltInPicture::typePageBanner, BuiltInPicture::typePageBanner, 760, 90},
        {BuiltInPicture::aboutPicture, BuiltInPicture::aboutPicture, 495, 443},
        {BuiltInPicture::aboutLogo, BuiltInPicture::aboutLogo, 420, 90},
    };

    for (const auto& row : rows)
        for (auto p = (int)row.first; p <= (int)row.last; ++p)
        {
            const auto picture = (BuiltInPicture)p;
            SCOPED_TRACE (BuiltInPictures::getName (picture));
            EXPECT_EQ (BuiltInPictures::getSize (picture), juce::Point<int> (row.width, row.height));

            for (const auto scale : {1.0f, 1.5f, 2.0f})
            {
                const auto image = BuiltInPictures::get (picture, scale);
                EXPECT_EQ (image.getFormat(), juce::Image::ARGB);
                EXPECT_EQ (image.getWidth(), juce::roundToInt ((float)row.width * scale));
                EXPECT_EQ (image.getHeight(), juce::roundToInt ((float)row.height * scale));
            }
        }

    // A scale out of reason is kept within 0.25 to 8.
    EXPECT_EQ (BuiltInPictures::get (BuiltInPicture::redLampOff, 0.0f).getWidth(), juce::roundToInt (38 * 0.25f));
    EXPECT_EQ (BuiltInPictures::get (BuiltInPicture::redLampOff, 100.0f).getWidth(), 38 * 8);
}

TEST (BuiltInPictures, EveryPictureHasContentAndANameOfItsOwn)
{
    juce::StringArray names;
    for (const auto picture : allPictures())
    {
        const auto name = BuiltInPictures::getName (picture);
        SCOPED_TRACE (name);
        EXPECT_TRUE (name.isNotEmpty());
        names.addIfNotAlreadyThere (name);

        const auto image = BuiltInPictures::get (picture);
        EXPECT_GT (measure (image, image.getBounds()).coverage, 0.25f);
    }
    EXPECT_EQ (names.size(), BuiltInPictures::numPictures);
}

TEST (BuiltInPictures, LampsLightUpInTheirColours)
{
    struct Row
    {
        const char* name;
        BuiltInPicture off, held, now; // held == now for the needle lamps, which have one lit state
        bool isAmber;
    };
    const Row rows[] = {
        {"OVER", BuiltInPicture::overLampOff, BuiltInPicture::overLampHeld, BuiltInPicture::overLampNow, false},
        {"PHASE", BuiltInPicture::phaseLampOff, BuiltInPicture::phaseLampHeld, BuiltInPicture::phaseLampNow, true},
        {"red needle lamp", BuiltInPicture::redLampOff, BuiltInPicture::redLampOn, BuiltInPicture::redLampOn, false},
        {"amber needle lamp", BuiltInPicture::amberLampOff, BuiltInPicture::amberLampOn, BuiltInPicture::amberLampOn,
         true},
    };

    for (const auto scale : {1.0f, 2.0f})
        for (const auto& row : rows)
        {
            SCOPED_TRACE (juce::String (row.name) + " at " + juce::String (scale));
            const auto lensArea = lensPatchOf (row.off, scale);
            const auto offLens = measure (BuiltInPictures::get (row.off, scale), lensArea);
            const auto heldLens = measure (BuiltInPictures::get (row.held, scale), lensArea);
            const auto nowLens = measure (BuiltInPictures::get (row.now, scale), lensArea);

            // Unlit lenses are dark, lit ones bright; an over in progress at least as bright as a held one.
            EXPECT_LT (offLens.brightness, 0.3f);
            EXPECT_GT (heldLens.brightness, 2.0f * offLens.brightness);
            EXPECT_GE (nowLens.brightness, heldLens.brightness);

            // Red lamps are red; amber lamps carry green as well, and little blue.
            for (const auto& lens : {offLens, heldLens, nowLens})
            {
                SCOPED_TRACE ("mean colour " + juce::String (lens.red) + ", " + juce::String (lens.green) + ", " +
                              juce::String (lens.blue));
                EXPECT_GT (lens.red, 2.0f * lens.blue);
                if (row.isAmber)
                    EXPECT_GT (lens.green, 2.0f * lens.blue);
                else
                    EXPECT_GT (lens.red, 2.0f * lens.green);
            }
        }
}

TEST (BuiltInPictures, NeedleLampsAreRoundAndOnlyTheLitOnesGlowPastTheBezel)
{
    for (const auto scale : {1.0f, 2.0f})
    {
        SCOPED_TRACE (scale);
        const auto off = BuiltInPictures::get (BuiltInPicture::redLampOff, scale);
        const auto on = BuiltInPictures::get (BuiltInPicture::redLampOn, scale);
        const auto size = off.getWidth();

        // The corners stay clear, the centre is covered.
        EXPECT_EQ (off.getPixelAt (0, 0).getAlpha(), 0);
        EXPECT_EQ (on.getPixelAt (0, size - 1).getAlpha(), 0);
        EXPECT_EQ (off.getPixelAt (size / 2, size / 2).getAlpha(), 255);

        // Just outside the bezel ring the lit lamp glows, the unlit one shows nothing.
        const auto edge = juce::roundToInt (1.5f * scale);
        EXPECT_EQ (off.getPixelAt (size / 2, edge).getAlpha(), 0);
        EXPECT_GT (on.getPixelAt (size / 2, edge).getAlpha(), 20);
    }
}

TEST (BuiltInPictures, HighlightedTabsAreBrighterThanTheirRestingForm)
{
    for (int tab = 0; tab < 7; ++tab)
    {
        const auto normal = BuiltInPictures::tabPicture (tab, false);
        const auto highlighted = BuiltInPictures::tabPicture (tab, true);
        SCOPED_TRACE (BuiltInPictures::getName (normal));
        EXPECT_EQ ((int)highlighted, (int)normal + 1);

        const auto glyphArea = juce::Rectangle<int> (14, 14, 32, 32);
        EXPECT_GT (measure (BuiltInPictures::get (highlighted), glyphArea).brightness,
                   measure (BuiltInPictures::get (normal), glyphArea).brightness);
    }
    EXPECT_EQ (BuiltInPictures::tabPicture (0, false), BuiltInPicture::typeTab);
    EXPECT_EQ (BuiltInPictures::tabPicture (6, true), BuiltInPicture::helpTabHighlighted);
}

TEST (BuiltInPictures, TheStoreDrawsEachPictureOnceAndTheDrawingIsTheSameEveryTime)
{
    const auto first = BuiltInPictures::get (BuiltInPicture::overLampNow, 2.0f);
    const auto again = BuiltInPictures::get (BuiltInPicture::overLampNow, 2.0f);
    EXPECT_EQ (first.getPixelData(), again.getPixelData());
    EXPECT_NE (first.getPixelData(), BuiltInPictures::get (BuiltInPicture::overLampNow, 1.0f).getPixelData());

    juce::Image fresh (juce::Image::ARGB, first.getWidth(), first.getHeight(), true);
    {
        juce::Graphics g (fresh);
        BuiltInPictures::draw (g, BuiltInPicture::overLampNow, fresh.getBounds().toFloat());
    }
    for (int y = 0; y < fresh.getHeight(); y += 3)
        for (int x = 0; x < fresh.getWidth(); x += 3)
            ASSERT_EQ (fresh.getPixelAt (x, y), first.getPixelAt (x, y)) << x << ", " << y;
}

TEST (BuiltInPictures, ContactSheetAt1xAnd2x)
{
    // Laid out in picture units: rows of pictures with their names below, on the preferences
    // dialog's grey; the about picture as the about page shows it, with the logo 55 high on it.
    struct Item
    {
        BuiltInPicture picture;
        juce::Rectangle<int> bounds;
    };
    std::vector<Item> items;
    constexpr int margin = 16, gap = 12, labelHeight = 16;
    int x = margin, y = margin, rowHeight = 0, width = 0;
    const auto place = [&] (BuiltInPicture picture, bool newRow)
    {
        const auto size = BuiltInPictures::getSize (picture);
        if (newRow && x > margin)
        {
            x = margin;
            y += rowHeight + labelHeight + gap;
            rowHeight = 0;
        }
        items.push_back ({picture, {x, y, size.x, size.y}});
        x += size.x + gap;
        rowHeight = juce::jmax (rowHeight, size.y);
        width = juce::jmax (width, x);
    };

    for (auto p = (int)BuiltInPicture::overLampOff; p <= (int)BuiltInPicture::phaseLampNow; ++p)
        place ((BuiltInPicture)p, p == (int)BuiltInPicture::phaseLampOff);
    for (auto p = (int)BuiltInPicture::redLampOff; p <= (int)BuiltInPicture::amberLampOn; ++p)
        place ((BuiltInPicture)p, p == (int)BuiltInPicture::redLampOff);
    for (auto p = (int)BuiltInPicture::typeTab; p <= (int)BuiltInPicture::helpTabHighlighted; ++p)
        place ((BuiltInPicture)p, p == (int)BuiltInPicture::typeTab || p == (int)BuiltInPicture::aboutTab);
    place (BuiltInPicture::typePageBanner, true);
    place (BuiltInPicture::aboutPicture, true);
    place (BuiltInPicture::aboutLogo, false);
    const auto height = y + rowHeight + labelHeight + margin;
    width += margin - gap;

    for (const auto scale : {1.0f, 2.0f})
    {
        SCOPED_TRACE (scale);
        juce::Image sheet (juce::Image::ARGB, juce::roundToInt ((float)width * scale),
                           juce::roundToInt ((float)height * scale), true);
        juce::Graphics g (sheet);
        g.addTransform (juce::AffineTransform::scale (scale));
        g.fillAll (juce::Colour (0xff555555));

        for (const auto& item : items)
        {
            const auto image = BuiltInPictures::get (item.picture, scale);
            g.drawImage (image, item.bounds.toFloat());

            if (item.picture == BuiltInPicture::aboutPicture)
            {
                const auto logo = BuiltInPictures::get (BuiltInPicture::aboutLogo, scale);
                const auto logoSize = BuiltInPictures::getSize (BuiltInPicture::aboutLogo).toFloat();
                const auto s = juce::jmin ((float)item.bounds.getWidth() / logoSize.x, 55.0f / logoSize.y);
                const auto logoArea = juce::Rectangle<float> (logoSize.x * s, logoSize.y * s)
                                          .withCentre ({(float)item.bounds.getCentreX(), 0.0f})
                                          .withY ((float)item.bounds.getY() + 27.0f);
                g.drawImage (logo, logoArea);
            }

            g.setColour (juce::Colour (0xffd3d3d3));
            g.setFont (11.0f);
            g.drawText (BuiltInPictures::getName (item.picture),
                        item.bounds.withTop (item.bounds.getBottom() + 2).withHeight (labelHeight - 4).expanded (6, 0),
                        juce::Justification::centredTop, true);
        }

        writeScreenshot (sheet, scale > 1.0f ? "resource-pictures-2x.png" : "resource-pictures-1x.png");
    }
}
