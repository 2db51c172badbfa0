// The look-and-feel's typeface table, colour table and the one shared instance.

#include "display/OvnLook.h"
#include "resources/NamedTypeface.h"

#include <gtest/gtest.h>

namespace
{
struct FaceRow
{
    const char* fontName;
    const char* fontStyle;
    const char* faceName;
    const char* faceStyle;
    const char* drawnWith; // family of the embedded font behind the face
};

juce::String drawnWith (const juce::Typeface::Ptr& face)
{
    if (auto* named = dynamic_cast<NamedTypeface*> (face.get()))
        return named->getWrappedFace()->getName() + " " + named->getWrappedFace()->getStyle();
    return {};
}
} // namespace

TEST (OvnLookTypefaces, NameAndStyleMapToTheFiveFaces)
{
    const auto sansSerif = juce::Font::getDefaultSansSerifFontName().toRawUTF8();
    const FaceRow rows[] = {
        {sansSerif, "Regular", "Lucida Grande", "Regular", "DejaVu Sans Book"},
        {sansSerif, "Bold", "Lucida Grande", "Bold", "DejaVu Sans Bold"},
        {"<sans-serif>", "bold italic", "Lucida Grande", "Bold", "DejaVu Sans Bold"},
        {sansSerif, "Italic", "Lucida Grande", "Regular", "DejaVu Sans Book"},
        {"Lucida Grande", "Regular", "Lucida Grande", "Regular", "DejaVu Sans Book"},
        {"LUCIDA GRANDE", "BOLD", "Lucida Grande", "Bold", "DejaVu Sans Bold"},
        {"Courier New", "Regular", "Courier New", "Regular", "Liberation Mono Regular"},
        {"courier new", "Bold", "Courier New", "Regular", "Liberation Mono Regular"}, // no bold Courier New
        {"Verdana", "Regular", "Verdana", "Regular", "DejaVu Sans Book"},
        {"verdana", "Bold", "Verdana", "Bold", "DejaVu Sans Bold"},
        {"Helvetica", "Regular", "Verdana", "Regular", "DejaVu Sans Book"},
        {"Arial", "SemiBold", "Verdana", "Bold", "DejaVu Sans Bold"},
        {"Courier", "Regular", "Verdana", "Regular", "DejaVu Sans Book"}, // only the exact name is Courier New
    };

    OvnLook look;
    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.fontName) + " / " + row.fontStyle);
        const auto face = look.getTypefaceForFont (juce::Font (row.fontName, row.fontStyle, 12.0f));
        ASSERT_NE (face, nullptr);
        EXPECT_EQ (face->getName(), row.faceName);
        EXPECT_EQ (face->getStyle(), row.faceStyle);
        EXPECT_EQ (drawnWith (face), row.drawnWith);
    }
}

TEST (OvnLookTypefaces, OneFacePerNameAndStyle)
{
    OvnLook look;
    const auto faceOf = [&look] (const char* name, const char* style)
    { return look.getTypefaceForFont (juce::Font (name, style, 12.0f)).get(); };

    // Verdana and Lucida Grande are distinct faces even though both draw with DejaVu Sans.
    EXPECT_NE (faceOf ("Verdana", "Regular"), faceOf ("Lucida Grande", "Regular"));
    EXPECT_NE (faceOf ("Verdana", "Bold"), faceOf ("Lucida Grande", "Bold"));
    EXPECT_EQ (faceOf ("Verdana", "Regular"), faceOf ("Tahoma", "Regular"));
    EXPECT_EQ (faceOf ("Courier New", "Regular"), faceOf ("COURIER NEW", "Bold"));
}

TEST (OvnLookTypefaces, CourierNewIsMonospacedAndBoldIsWider)
{
    OvnLook look;
    const juce::Font courier (look.getTypefaceForFont (juce::Font ("Courier New", 20.0f, juce::Font::plain)));
    EXPECT_FLOAT_EQ (courier.getStringWidthFloat ("iiii"), courier.getStringWidthFloat ("WWWW"));

    const juce::Font regular (look.getTypefaceForFont (juce::Font ("Verdana", 20.0f, juce::Font::plain)));
    const juce::Font bold (look.getTypefaceForFont (juce::Font ("Verdana", 20.0f, juce::Font::bold)));
    EXPECT_GT (bold.withHeight (20.0f).getStringWidthFloat ("Level meter"),
               regular.withHeight (20.0f).getStringWidthFloat ("Level meter"));
}

TEST (OvnLookTypefaces, MissingFaceFallsBackToTheFrameworksDefault)
{
    auto faces = OvnLook::Typefaces::createBuiltIn();
    faces.courierNew = nullptr;
    faces.lucidaGrandeBold = nullptr;
    OvnLook look (faces);

    for (const auto& font : {juce::Font ("Courier New", 12.0f, juce::Font::plain),
                             juce::Font (juce::Font::getDefaultSansSerifFontName(), 12.0f, juce::Font::bold)})
    {
        SCOPED_TRACE (font.getTypefaceName());
        const auto face = look.getTypefaceForFont (font);
        const auto expected = juce::Font::getDefaultTypefaceForFont (font);
        ASSERT_NE (face, nullptr);
        EXPECT_EQ (dynamic_cast<NamedTypeface*> (face.get()), nullptr);
        EXPECT_EQ (face->getName(), expected->getName());
        EXPECT_EQ (face->getStyle(), expected->getStyle());
    }

    // The faces that are there still serve.
    EXPECT_EQ (look.getTypefaceForFont (juce::Font ("Lucida Grande", 12.0f, juce::Font::plain))->getName(),
               "Lucida Grande");
}

TEST (OvnLookTypefaces, FontsResolveThroughTheSharedLookAndKeepTheirFamily)
{
    const auto look = OvnLook::getSharedInstance();

    // A font that names no typeface draws in Lucida Grande.
    EXPECT_EQ (juce::Font (13.0f).getTypefacePtr()->getName(), "Lucida Grande");
    EXPECT_EQ (juce::Font ("Courier New", 13.0f, juce::Font::plain).getTypefacePtr()->getName(), "Courier New");

    // A font made from a face and then made bold is looked up again by the face's name: it stays
    // in its family.
    const juce::Font lucida (look->getTypefaceForFont (juce::Font (13.0f)));
    const auto bold = lucida.boldened();
    EXPECT_EQ (bold.getTypefacePtr()->getName(), "Lucida Grande");
    EXPECT_EQ (bold.getTypefacePtr()->getStyle(), "Bold");
}

TEST (OvnLookColours, TheTableHoldsItsValuesAndTheRestAreTheFrameworks)
{
    struct Row
    {
        int colourId;
        juce::uint32 argb;
        const char* name;
    };
    const Row rows[] = {
        {juce::TextButton::buttonColourId, 0xffdadada, "TextButton::buttonColourId"},
        {juce::ListBox::outlineColourId, 0xb2808080, "ListBox::outlineColourId"}, // the combo box outline
        {juce::ScrollBar::thumbColourId, 0xff555555, "ScrollBar::thumbColourId"},
        {juce::ScrollBar::backgroundColourId, 0x00000000, "ScrollBar::backgroundColourId"},
        {juce::Slider::backgroundColourId, 0xff555555, "Slider::backgroundColourId"},
        {juce::Slider::thumbColourId, 0xffffffff, "Slider::thumbColourId"},
        {juce::Slider::trackColourId, 0xff222222, "Slider::trackColourId"},
        {juce::Slider::textBoxOutlineColourId, 0xff808080, "Slider::textBoxOutlineColourId"},
        {juce::ProgressBar::backgroundColourId, 0xffd3d3d3, "ProgressBar::backgroundColourId"},
        {juce::ProgressBar::foregroundColourId, 0xff808080, "ProgressBar::foregroundColourId"},
        {juce::PopupMenu::backgroundColourId, 0xffeef5f8, "PopupMenu::backgroundColourId"},
        {juce::PopupMenu::highlightedBackgroundColourId, 0xbfa4c2ce, "PopupMenu::highlightedBackgroundColourId"},
        {juce::PopupMenu::highlightedTextColourId, 0xff000000, "PopupMenu::highlightedTextColourId"},
        {juce::TextEditor::focusedOutlineColourId, 0xffdadada, "TextEditor::focusedOutlineColourId"},
        {juce::ComboBox::backgroundColourId, 0xff808080, "ComboBox::backgroundColourId"},
        {juce::ComboBox::textColourId, 0xffffffff, "ComboBox::textColourId"},
        {juce::ComboBox::arrowColourId, 0xff555555, "ComboBox::arrowColourId"},
        {juce::ComboBox::buttonColourId, 0xff555555, "ComboBox::buttonColourId"},
        {juce::Slider::textBoxTextColourId, 0xffffffff, "Slider::textBoxTextColourId"},
        {juce::Slider::textBoxBackgroundColourId, 0xff808080, "Slider::textBoxBackgroundColourId"},
        {juce::TextEditor::backgroundColourId, 0xff808080, "TextEditor::backgroundColourId"},
        {juce::TextEditor::textColourId, 0xff000000, "TextEditor::textColourId"},
        {juce::AlertWindow::backgroundColourId, 0xff555555, "AlertWindow::backgroundColourId"},
        {juce::AlertWindow::textColourId, 0xff000000, "AlertWindow::textColourId"},
    };

    OvnLook look;
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        EXPECT_EQ (look.findColour (row.colourId).getARGB(), row.argb);
    }

    // Light grey made brighter by 0.2: each channel 255 - (255 - 211) / 1.2, truncated.
    EXPECT_EQ (juce::Colours::lightgrey.brighter (0.2f).getARGB(), 0xffdadadau);

    // Ids the table does not set keep the framework's LookAndFeel_V2 colours.
    juce::LookAndFeel_V2 framework;
    for (const auto id : {(int)juce::TooltipWindow::backgroundColourId, (int)juce::TooltipWindow::textColourId,
                          (int)juce::AlertWindow::outlineColourId, (int)juce::PopupMenu::textColourId,
                          (int)juce::TextEditor::outlineColourId, (int)juce::ListBox::backgroundColourId})
    {
        SCOPED_TRACE (id);
        EXPECT_EQ (look.findColour (id), framework.findColour (id));
    }
}

TEST (OvnLookSharing, EveryViewSharesOneInstanceThatIsTheDefault)
{
    {
        auto first = OvnLook::getSharedInstance();
        auto second = OvnLook::getSharedInstance();
        ASSERT_NE (first, nullptr);
        EXPECT_EQ (first.get(), second.get());
        EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), first.get());
        EXPECT_EQ (first->getReferenceCount(), 2);

        juce::TextButton button;
        EXPECT_EQ (&button.getLookAndFeel(), first.get());

        second = nullptr;
        EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), first.get());
    }

    // The last reference gone, the framework draws with its own default again, and the fonts
    // no longer resolve to the look's faces.
    EXPECT_EQ (dynamic_cast<OvnLook*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
    EXPECT_NE (juce::Font (13.0f).getTypefacePtr()->getName(), "Lucida Grande");

    // A later view creates a new shared look.
    auto later = OvnLook::getSharedInstance();
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), later.get());
    EXPECT_EQ (later->getReferenceCount(), 1);
}

TEST (OvnLookSharing, ALookOwnedElsewhereIsNotTakenOver)
{
    OvnLook ownedByTheTest;
    juce::LookAndFeel::setDefaultLookAndFeel (&ownedByTheTest);

    {
        // Taking a counted reference to a look owned elsewhere would delete it twice: a new
        // shared look replaces it as the default instead.
        auto shared = OvnLook::getSharedInstance();
        EXPECT_NE (shared.get(), &ownedByTheTest);
        EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), shared.get());
        EXPECT_EQ (ownedByTheTest.getReferenceCount(), 0);
    }

    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}
