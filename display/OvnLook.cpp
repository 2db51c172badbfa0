/*
 * Supplies the application's look and feel, falling back on LookAndFeel_V2 where it draws nothing
 * of its own. The constructor fills the colour table, and the drawing overrides read it back
 * through findColour. Five named typefaces are built from three built-in fonts, and
 * getTypefaceForFont maps every font request onto them. getSharedInstance installs one
 * heap-allocated look as JUCE's default and hands out counted references to it; both it and the
 * destructor clear JUCE's typeface cache so cached fonts never hold faces of a look that is gone.
 * The alert drawing works with OvnAlertWindow's icon column and text layout helpers. The tooltip
 * sizing and drawing share layoutTooltipText, so the measured size matches what is drawn.
 */
#include "display/OvnLook.h"
#include "display/OvnAlertWindow.h"
#include "resources/BuiltInFonts.h"
#include "resources/NamedTypeface.h"

#include <limits>

namespace
{
// Wraps a loaded face so that it reports the given family and style names. A font that failed to
// load stays null, which getTypefaceForFont later treats as a cue to fall back to JUCE's own face.
juce::Typeface::Ptr named (const juce::Typeface::Ptr& face, const char* name, const char* style)
{
    if (face == nullptr)
        return nullptr;
    return new NamedTypeface (face, name, style);
}
} // namespace

// Builds five named faces from three loaded fonts. A font that fails to load leaves every name
// built on it null.
OvnLook::Typefaces OvnLook::Typefaces::createBuiltIn()
{
    // Verdana and Lucida Grande both draw with DejaVu Sans: one loaded face serves both names.
    const auto sans = loadBuiltInFont (BuiltInFont::sans);
    const auto sansBold = loadBuiltInFont (BuiltInFont::sansBold);
    const auto mono = loadBuiltInFont (BuiltInFont::mono);

    Typefaces faces;
    faces.verdana = named (sans, "Verdana", "Regular");
    faces.verdanaBold = named (sansBold, "Verdana", "Bold");
    faces.courierNew = named (mono, "Courier New", "Regular");
    faces.lucidaGrande = named (sans, "Lucida Grande", "Regular");
    faces.lucidaGrandeBold = named (sansBold, "Lucida Grande", "Bold");
    return faces;
}

OvnLook::OvnLook() : OvnLook (Typefaces::createBuiltIn()) {}

// Takes the faces by value so a caller can supply its own set; the default constructor passes
// createBuiltIn's set.
OvnLook::OvnLook (Typefaces faces) : typefaces (std::move (faces))
{
    // The colour table, in this order: entries 2 and 14 copy colours set before them.
    setColour (juce::TextButton::buttonColourId, juce::Colours::lightgrey.brighter (0.2f));
    // Copies whatever the inherited table holds for the ComboBox outline at this point, because
    // this constructor never sets that colour itself.
    setColour (juce::ListBox::outlineColourId, findColour (juce::ComboBox::outlineColourId));
    setColour (juce::ScrollBar::thumbColourId, juce::Colour (0xff555555));
    setColour (juce::ScrollBar::backgroundColourId, juce::Colour (0x00000000));
    setColour (juce::Slider::backgroundColourId, juce::Colour (0xff555555));
    setColour (juce::Slider::thumbColourId, juce::Colour (0xffffffff));
    setColour (juce::Slider::trackColourId, juce::Colour (0xff222222));
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0xff808080));
    setColour (juce::ProgressBar::backgroundColourId, juce::Colour (0xffd3d3d3));
    setColour (juce::ProgressBar::foregroundColourId, juce::Colour (0xff808080));
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xffeef5f8));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xbfa4c2ce));
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colour (0xff000000));
    // Reads the button colour set on the first line of this table, so moving that line below this
    // one would give focused editors the base look's button colour instead.
    setColour (juce::TextEditor::focusedOutlineColourId, findColour (juce::TextButton::buttonColourId));
    setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xff808080));
    setColour (juce::ComboBox::textColourId, juce::Colour (0xffffffff));
    setColour (juce::ComboBox::arrowColourId, juce::Colour (0xff555555));
    setColour (juce::ComboBox::buttonColourId, juce::Colour (0xff555555));
    setColour (juce::Slider::textBoxTextColourId, juce::Colour (0xffffffff));
    setColour (juce::Slider::textBoxBackgroundColourId, juce::Colour (0xff808080));
    setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff808080));
    setColour (juce::TextEditor::textColourId, juce::Colour (0xff000000));
    setColour (juce::AlertWindow::backgroundColourId, juce::Colour (0xff555555));
    setColour (juce::AlertWindow::textColourId, juce::Colour (0xff000000));

    // A soft green halo round scroll bars and sliders.
    scrollbarShadow.setShadowProperties (juce::DropShadow (juce::Colour (0x80008000), 2, {}));

    setDefaultSansSerifTypefaceName ("Verdana");
}

// Runs when the last counted reference goes away.
OvnLook::~OvnLook()
{
    // Fonts resolved while this look was the default must not keep its faces.
    juce::Typeface::clearTypefaceCache();

    // Released last built first.
    typefaces.lucidaGrandeBold = nullptr;
    typefaces.lucidaGrande = nullptr;
    typefaces.courierNew = nullptr;
    typefaces.verdanaBold = nullptr;
    typefaces.verdana = nullptr;
}

// Returns the current default look if it is an OvnLook that this method installed; otherwise it
// builds a new one and installs it. setDefaultLookAndFeel does not take ownership, so the
// installed look lives only while some returned Ptr still refers to it.
OvnLook::Ptr OvnLook::getSharedInstance()
{
    JUCE_ASSERT_MESSAGE_THREAD

    // Only a look on the heap may be shared by counted references; a default look made any other
    // way (on the stack, owned elsewhere) is replaced rather than taken over.
    auto& current = juce::LookAndFeel::getDefaultLookAndFeel();
    if (auto* look = dynamic_cast<OvnLook*> (&current))
        if (look->isSharedInstance)
            return look;

    Ptr look (new OvnLook());
    look->isSharedInstance = true;
    juce::LookAndFeel::setDefaultLookAndFeel (look.get());
    // Fonts cached through the previous default look would keep its faces; clearing makes them
    // resolve again through this look's getTypefaceForFont.
    juce::Typeface::clearTypefaceCache();
    return look;
}

// Fills the triangle and then strokes a thin outline over its edge; the slider thumbs are drawn
// with it.
void OvnLook::drawTriangle (juce::Graphics& g, juce::Colour fill, juce::Colour outline, juce::Point<float> a,
                            juce::Point<float> b, juce::Point<float> c)
{
    juce::Path p;
    p.addTriangle (a, b, c);
    g.setColour (fill);
    g.fillPath (p);
    g.setColour (outline);
    g.strokePath (p, juce::PathStrokeType (0.3f));
}

//==============================================================================
void OvnLook::drawScrollbarButton (juce::Graphics& g, juce::ScrollBar& bar, int width, int height, int buttonDirection,
                                   bool isScrollbarVertical, bool isMouseOverButton, bool isButtonDown)
{
    // The button is trimmed by 2 pixels across the bar, the same amount drawScrollbar takes from
    // the bar's thickness, so the arrows line up with the track.
    if (isScrollbarVertical)
        width -= 2;
    else
        height -= 2;

    const auto w = (float)width;
    const auto h = (float)height;
    juce::Path p;

    // By where each apex lies, direction 0 points up, 1 right, 2 down and 3 left. Any other value
    // leaves the path empty, so nothing is drawn.
    switch (buttonDirection)
    {
    case 0:
        p.addTriangle (w * 0.5f, h * 0.2f, w * 0.1f, h * 0.7f, w * 0.9f, h * 0.7f);
        break;
    case 1:
        p.addTriangle (w * 0.8f, h * 0.5f, w * 0.3f, h * 0.1f, w * 0.3f, h * 0.9f);
        break;
    case 2:
        p.addTriangle (w * 0.5f, h * 0.8f, w * 0.1f, h * 0.3f, w * 0.9f, h * 0.3f);
        break;
    case 3:
        p.addTriangle (w * 0.2f, h * 0.5f, w * 0.7f, h * 0.1f, w * 0.7f, h * 0.9f);
        break;
    default:
        break;
    }

    // Pressed takes precedence over hover. Idle arrows use the bar's thumb colour at half alpha,
    // so they follow any colour set on the bar.
    if (isButtonDown)
        g.setColour (juce::Colour (0xffffffff));
    else if (isMouseOverButton)
        g.setColour (juce::Colour (0xb2ffffff));
    else
        g.setColour (bar.findColour (juce::ScrollBar::thumbColourId).withAlpha (0.5f));

    g.fillPath (p);
    g.setColour (juce::Colour (0x80000000));
    g.strokePath (p, juce::PathStrokeType (0.5f));
}

void OvnLook::drawScrollbar (juce::Graphics& g, juce::ScrollBar& bar, int x, int y, int width, int height,
                             bool isScrollbarVertical, int thumbStartPosition, int thumbSize, bool isMouseOver,
                             bool isMouseDown)
{
    // The whole area is filled before the early return below, so a bar without a thumb still
    // paints its background.
    g.fillAll (bar.findColour (juce::ScrollBar::backgroundColourId));

    // With no thumb to draw, only the background is painted.
    if (thumbSize < 1)
        return;

    const auto isActive = isMouseOver || isMouseDown;
    const auto thumbColour = bar.findColour (juce::ScrollBar::thumbColourId);
    juce::Rectangle<int> track, thumb;

    // The track is a strip 30% of the reduced thickness, starting at 35%, which centres it. For
    // example, a vertical bar 18 wide becomes 16, giving a track at x+6 that is 5 wide (5.6 and
    // 4.8 rounded).
    if (isScrollbarVertical)
    {
        width -= 2;
        track = {x + juce::roundToInt ((float)width * 0.35f), y, juce::roundToInt ((float)width * 0.3f), height};
        // The thumb keeps 1 pixel clear of each side across the bar; along the bar,
        // thumbStartPosition and thumbSize are used as given.
        thumb = {x + 1, thumbStartPosition, width - 2, thumbSize};
    }
    else
    {
        height -= 2;
        track = {x, y + juce::roundToInt ((float)height * 0.35f), width, juce::roundToInt ((float)height * 0.3f)};
        thumb = {thumbStartPosition, y + 1, thumbSize, height - 2};
    }

    // Hovering or pressing raises the alpha of the track, the thumb and its outline together.
    g.setColour (thumbColour.withAlpha (isActive ? 0.4f : 0.15f));
    g.fillRect (track);
    g.setColour (thumbColour.withAlpha (isActive ? 0.95f : 0.7f));
    g.fillRect (thumb);
    g.setColour (juce::Colours::black.withAlpha (isActive ? 0.4f : 0.25f));
    g.drawRect (thumb);

    // Thumbs of 16 pixels or less are too short for the grip lines and stay plain.
    if (thumbSize <= 16)
        return;

    // Three grip lines across the thumb, each with a light line one pixel before it. They run
    // from 0.2 to 0.8 of the bar's reduced thickness, measured from the bar's own edge.
    const auto centre = thumbStartPosition + thumbSize / 2;
    const auto thickness = (float)(isScrollbarVertical ? width : height);
    const auto edge = (float)(isScrollbarVertical ? x : y);
    const auto from = edge + thickness * 0.2f;
    const auto to = edge + thickness * 0.8f;

    // The offsets put the dark lines at the thumb's centre and 4 pixels either side. For example,
    // a thumb from 100 of size 40 has its centre at 120, dark lines at 124, 120 and 116, and light
    // lines at 123, 119 and 115.
    for (const auto offset : {4, 0, -4})
    {
        const auto darkAt = (float)(centre + offset);
        const auto lightAt = darkAt - 1.0f;

        g.setColour (juce::Colour (0x26000000));
        if (isScrollbarVertical)
            g.drawLine (from, darkAt, to, darkAt);
        else
            g.drawLine (darkAt, from, darkAt, to);

        g.setColour (juce::Colour (0x26ffffff));
        if (isScrollbarVertical)
            g.drawLine (from, lightAt, to, lightAt);
        else
            g.drawLine (lightAt, from, lightAt, to);
    }
}

// The shadow made in the constructor is also returned by getSliderEffect. The look owns it, so the
// pointer stays valid while the look lives.
juce::ImageEffectFilter* OvnLook::getScrollbarEffect()
{
    return &scrollbarShadow;
}

//==============================================================================
juce::Typeface::Ptr OvnLook::getTypefaceForFont (const juce::Font& font)
{
    // A family named Courier New maps to the single mono face. Lucida Grande, or JUCE's default
    // sans-serif placeholder name, maps to the Lucida Grande pair, and any other family maps to
    // Verdana. Bold is chosen when the style contains "bold" in any case, so "Bold Italic" picks
    // the bold face.
    const auto name = font.getTypefaceName();
    const auto isBold = font.getTypefaceStyle().containsIgnoreCase ("bold");

    juce::Typeface::Ptr face;

    if (name.equalsIgnoreCase ("courier new"))
        face = typefaces.courierNew; // there is no bold Courier New
    else if (name.equalsIgnoreCase ("lucida grande") ||
             name.equalsIgnoreCase (juce::Font::getDefaultSansSerifFontName()))
        face = isBold ? typefaces.lucidaGrandeBold : typefaces.lucidaGrande;
    else
        face = isBold ? typefaces.verdanaBold : typefaces.verdana;

    // A face that failed to load falls back to JUCE's own resolution of the font, so text still
    // draws.
    if (face == nullptr)
        return juce::Font::getDefaultTypefaceForFont (font);

    return face;
}

//==============================================================================
void OvnLook::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                    bool isMouseOverButton, bool isButtonDown)
{
    const auto width = button.getWidth();
    const auto height = button.getHeight();
    // The corner radius is 40% of the smaller side. For example, a 100 by 24 button gets min(40,
    // 10) = 10, with 9.6 rounded up.
    const auto corner = juce::jmin (juce::roundToInt ((float)width * 0.4f), juce::roundToInt ((float)height * 0.4f));

    juce::Path shape;
    // The shape is inset 2 pixels on every side, so the stroke, at most 2 pixels wide and centred
    // on the path, stays inside the button.
    shape.addRoundedRectangle (2.0f, 2.0f, (float)width - 4.0f, (float)height - 4.0f, (float)corner);

    // Saturation is cut to 30% before any state is applied. Under the pointer, a pressed button
    // brightens by 0.4; otherwise light colours darken and dark ones brighten by 0.1. A press
    // without hover changes nothing.
    auto colour = backgroundColour.withMultipliedSaturation (0.3f);
    if (isMouseOverButton)
    {
        if (isButtonDown)
            colour = colour.brighter (0.4f);
        else if (colour.getBrightness() > 0.5f)
            colour = colour.darker (0.1f);
        else
            colour = colour.brighter (0.1f);
    }

    g.setColour (colour);
    g.fillPath (shape);

    // The outline contrasts with the final fill: black on a light fill, white on a dark one.
    const auto outline = colour.getPerceivedBrightness() >= 0.5f ? juce::Colours::black : juce::Colours::white;
    g.setColour (outline.withAlpha (isMouseOverButton ? 0.6f : 0.4f));
    g.strokePath (shape, juce::PathStrokeType (isMouseOverButton ? 2.0f : 1.4f));
}

void OvnLook::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool isMouseOverButton,
                                bool isButtonDown)
{
    // hasKeyboardFocus(true) also counts a focused child, so the rectangle shows when any part of
    // the button has focus.
    if (button.hasKeyboardFocus (true))
    {
        g.setColour (button.findColour (juce::TextEditor::focusedOutlineColourId));
        g.drawRect (0, 0, button.getWidth(), button.getHeight());
    }

    // The tick box is at most 20 pixels, keeps 2 pixels clear top and bottom, and is centred
    // vertically. For example, a height of 30 gives 20 pixels at y 5, and a height of 16 gives 12
    // pixels at y 2.
    const auto tickSize = juce::jmin (20, button.getHeight() - 4);
    drawTickBox (g, button, 4.0f, (float)(button.getHeight() - tickSize) * 0.5f, (float)tickSize, (float)tickSize,
                 button.getToggleState(), button.isEnabled(), isMouseOverButton, isButtonDown);

    g.setColour (button.findColour (juce::ToggleButton::textColourId));
    // The font is 60% of the button height, capped at 15.
    g.setFont (juce::jmin (15.0f, (float)button.getHeight() * 0.6f));
    if (! button.isEnabled())
        g.setOpacity (0.5f);

    // The box spans x 4 to 4 + tickSize, so the text starts one pixel past its right edge.
    const auto textX = tickSize + 5;
    g.drawFittedText (button.getButtonText(), textX, 4, button.getWidth() - textX - 2, button.getHeight() - 8,
                      juce::Justification::centredLeft, 10);
}

void OvnLook::drawTickBox (juce::Graphics& g, juce::Component&, float x, float y, float w, float h, bool ticked,
                           bool isEnabled, bool, bool)
{
    // Both paths are drawn in a 9 by 9 unit space scaled onto the given box, so they keep their
    // proportions at any size; for example, w = 18 doubles every x coordinate.
    const auto toBox = juce::AffineTransform::scale (w / 9.0f, h / 9.0f).translated (x, y);

    // The box looks the same in every state; only the tick shows whether the button is enabled.
    juce::Path box;
    box.addRoundedRectangle (0.0f, 2.0f, 6.0f, 6.0f, 1.0f);
    g.setColour (juce::Colour (0x1ad3d3d3));
    g.fillPath (box, toBox);
    g.setColour (juce::Colour (0x99000000));
    g.strokePath (box, juce::PathStrokeType (0.9f), toBox);

    if (ticked)
    {
        juce::Path tick;
        // The tick starts inside the box, dips to its bottom edge at y 6, then rises above the
        // box's top (y 2) to y 0.
        tick.startNewSubPath (1.5f, 3.0f);
        tick.lineTo (3.0f, 6.0f);
        tick.lineTo (6.0f, 0.0f);
        g.setColour (isEnabled ? juce::Colour (0xff000000) : juce::Colour (0xff808080));
        g.strokePath (tick, juce::PathStrokeType (2.5f), toBox);
    }
}

//==============================================================================
juce::AlertWindow* OvnLook::createAlertWindow (const juce::String& title, const juce::String& message,
                                               const juce::String& button1, const juce::String& button2,
                                               const juce::String& button3, juce::MessageBoxIconType iconType,
                                               int numButtons, juce::Component* associatedComponent)
{
    auto* alert = new OvnAlertWindow (title, message, iconType, associatedComponent);

    // A lone button answers both Escape and Return and returns 0.
    if (numButtons == 1)
    {
        alert->addButton (button1, 0, juce::KeyPress (juce::KeyPress::escapeKey),
                          juce::KeyPress (juce::KeyPress::returnKey));
        return alert;
    }

    // Each shortcut is the label's first character, lower-cased. When the first two labels share
    // that letter, for example "Save" and "Stop", only the first keeps it.
    const auto firstKeyOf = [] (const juce::String& text)
    { return juce::KeyPress ((int)juce::CharacterFunctions::toLowerCase (text[0]), 0, 0); };

    const auto key1 = firstKeyOf (button1);
    auto key2 = firstKeyOf (button2);
    if (key2 == key1)
        key2 = juce::KeyPress();

    // With two buttons, the first is the Return default and returns 1, and the second is the
    // Escape cancel and returns 0.
    if (numButtons == 2)
    {
        alert->addButton (button1, 1, juce::KeyPress (juce::KeyPress::returnKey), key1);
        alert->addButton (button2, 0, juce::KeyPress (juce::KeyPress::escapeKey), key2);
    }
    else if (numButtons == 3)
    {
        alert->addButton (button1, 1, key1);
        alert->addButton (button2, 2, key2);
        alert->addButton (button3, 0, juce::KeyPress (juce::KeyPress::escapeKey));
    }

    return alert;
}

void OvnLook::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea,
                            juce::TextLayout& textLayout)
{
    g.fillAll (alert.findColour (juce::AlertWindow::backgroundColourId));

    // The icon has a column of its own inside the window, left of the text, and keeps clear of
    // every component the alert holds.
    const auto iconRect = OvnAlertWindow::getIconArea (alert);
    auto textIndent = 0;

    // Only alerts that show an icon indent their text, by the icon column's width.
    if (alert.getAlertType() != juce::MessageBoxIconType::NoIcon)
    {
        textIndent = OvnAlertWindow::iconColumnWidth;
        juce::Path icon;
        // Warning and info icons keep this colour and "!"; question icons change both below.
        juce::Colour colour (0x88c2cd13);
        auto character = '!';

        if (alert.getAlertType() == juce::MessageBoxIconType::WarningIcon)
        {
            const auto r = iconRect.toFloat();
            icon.addTriangle (r.getX() + r.getWidth() * 0.5f, r.getY(), r.getRight(), r.getBottom(), r.getX(),
                              r.getBottom());
            icon = icon.createPathWithRoundedCorners (5.0f);
        }
        else
        {
            if (alert.getAlertType() == juce::MessageBoxIconType::QuestionIcon)
            {
                colour = juce::Colour (0x40b69900);
                character = '?';
            }
            icon.addEllipse (iconRect.toFloat());
        }

        // The character is cut out of the shape: its outline is added and the even-odd rule fills.
        // In the triangle it keeps to the wide lower part, so that it stays inside the shape.
        auto glyphArea = iconRect.toFloat();
        // In the triangle, the top 30% and bottom 8% are dropped. For example, a 60-pixel area
        // keeps y 18 to 55.2.
        if (alert.getAlertType() == juce::MessageBoxIconType::WarningIcon)
            glyphArea = glyphArea.withTrimmedTop (0.3f * glyphArea.getHeight())
                            .withTrimmedBottom (0.08f * glyphArea.getHeight());
        juce::GlyphArrangement glyphs;
        // The glyph is 90% of its area's height, bold and centred. The fitted text is not allowed
        // to shrink.
        glyphs.addFittedText (juce::Font (glyphArea.getHeight() * 0.9f, juce::Font::bold),
                              juce::String::charToString ((juce::juce_wchar) (juce::uint8)character), glyphArea.getX(),
                              glyphArea.getY(), glyphArea.getWidth(), glyphArea.getHeight(),
                              juce::Justification::centred, false);
        glyphs.createPath (icon);
        icon.setUsingNonZeroWinding (false);

        g.setColour (colour);
        g.fillPath (icon);
    }

    g.setColour (alert.findColour (juce::AlertWindow::textColourId));
    // The framework may have laid a long text out wider than the column it is drawn in: then it is
    // laid out again for the column (the alert has made room below for the longer text).
    const auto column = textArea.withTrimmedLeft (textIndent).toFloat();
    // The half-pixel tolerance keeps rounding differences from causing a second layout.
    if (textLayout.getWidth() > column.getWidth() + 0.5f)
        OvnAlertWindow::layOutText (alert, column.getWidth()).draw (g, column);
    else
        textLayout.draw (g, column);

    // The border is drawn last so the icon and the text cannot cover it.
    g.setColour (alert.findColour (juce::AlertWindow::outlineColourId));
    g.drawRect (0, 0, alert.getWidth(), alert.getHeight());
}

int OvnLook::getAlertBoxWindowFlags()
{
    return juce::ComponentPeer::windowAppearsOnTaskbar | juce::ComponentPeer::windowHasDropShadow;
}

int OvnLook::getAlertWindowButtonHeight()
{
    return 28;
}

juce::Font OvnLook::getAlertWindowMessageFont()
{
    return juce::Font (15.0f);
}

juce::Font OvnLook::getAlertWindowFont()
{
    return juce::Font (15.0f);
}

//==============================================================================
void OvnLook::drawProgressBar (juce::Graphics& g, juce::ProgressBar& bar, int width, int height, double progress,
                               const juce::String& textToShow)
{
    // A negative value, JUCE's indeterminate progress, and a complete bar are both left to
    // LookAndFeel_V2.
    if (progress < 0.0 || progress >= 1.0)
    {
        juce::LookAndFeel_V2::drawProgressBar (g, bar, width, height, progress, textToShow);
        return;
    }

    const auto background = bar.findColour (juce::ProgressBar::backgroundColourId);
    const auto foreground = bar.findColour (juce::ProgressBar::foregroundColourId);

    g.fillAll (background);
    g.setColour (foreground);
    // The fill width is progress times the width inside a 1-pixel border, clamped to that width.
    // For example, a width of 102 at 0.25 fills 25 pixels.
    g.fillRect (1, 1, juce::jlimit (0, width - 2, juce::roundToInt (progress * (width - 2))), height - 2);

    if (textToShow.isNotEmpty())
    {
        // The text can sit over either colour, so its colour is chosen to contrast with both.
        g.setColour (juce::Colour::contrasting (background, foreground));
        g.setFont ((float)height * 0.6f);
        g.drawText (textToShow, 0, 0, width, height, juce::Justification::centred, false);
    }
}

void OvnLook::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // Disabled editors get no outline at all.
    if (editor.isEnabled())
    {
        g.setColour (editor.findColour (juce::TextEditor::outlineColourId));
        g.drawRect (0, 0, width, height);
    }
}

void OvnLook::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    // No component is passed, so the colour comes from the look's own table, not from any menu.
    g.fillAll (findColour (juce::PopupMenu::backgroundColourId));
    g.setColour (juce::Colour (0x99000000));
    g.drawRect (0, 0, width, height);
}

void OvnLook::drawMenuBarBackground (juce::Graphics& g, int, int, bool, juce::MenuBarComponent& menuBar)
{
    g.fillAll (menuBar.findColour (juce::PopupMenu::backgroundColourId));
}

//==============================================================================
void OvnLook::drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                            int buttonW, int buttonH, juce::ComboBox& box)
{
    const auto background = box.findColour (juce::ComboBox::backgroundColourId);
    const auto buttonColour = box.findColour (juce::ComboBox::buttonColourId);

    g.fillAll (background);
    // The button area shows the button colour only while pressed, and the arrows then take the
    // background colour, inverting the pair.
    g.setColour (isButtonDown ? buttonColour : background);
    g.fillRect (buttonX, buttonY, buttonW, buttonH);
    g.setColour (box.findColour (juce::ComboBox::outlineColourId));
    g.drawRect (0, 0, width, height);

    // Disabled boxes show no arrows.
    if (! box.isEnabled())
        return;

    const auto x = (float)buttonX;
    const auto y = (float)buttonY;
    const auto w = (float)buttonW;
    const auto h = (float)buttonH;

    juce::Path arrows;
    // One triangle points up in the top half and one points down in the bottom half, with a gap
    // from 45% to 55% of the button's height.
    arrows.addTriangle (x + w * 0.5f, y + h * 0.15f, x + w * 0.8f, y + h * 0.45f, x + w * 0.2f, y + h * 0.45f);
    arrows.addTriangle (x + w * 0.5f, y + h * 0.85f, x + w * 0.8f, y + h * 0.55f, x + w * 0.2f, y + h * 0.55f);
    g.setColour (isButtonDown ? background : buttonColour);
    g.fillPath (arrows);
}

juce::Font OvnLook::getComboBoxFont (juce::ComboBox& box)
{
    // The font is 85% of the box height, capped at 15, and narrowed to 90% of its width.
    juce::Font font (juce::jmin (15.0f, (float)box.getHeight() * 0.85f));
    font.setHorizontalScale (0.9f);
    return font;
}

void OvnLook::drawLinearSlider (juce::Graphics& g, int x, int y, int w, int h, float sliderPos, float minSliderPos,
                                float maxSliderPos, const juce::Slider::SliderStyle style, juce::Slider& slider)
{
    g.fillAll (slider.findColour (juce::Slider::backgroundColourId));

    // A LinearBar fills from x to the thumb position and outlines that fill, with no track or
    // triangles.
    if (style == juce::Slider::LinearBar)
    {
        g.setColour (slider.findColour (juce::Slider::thumbColourId));
        g.fillRect (x, y, (int)sliderPos - x, h);
        g.setColour (slider.findColour (juce::Slider::textBoxTextColourId).withMultipliedAlpha (0.5f));
        g.drawRect (x, y, (int)sliderPos - x, h);
        return;
    }

    const auto isEnabled = slider.isEnabled();
    g.setColour (slider.findColour (juce::Slider::trackColourId).withMultipliedAlpha (isEnabled ? 1.0f : 0.3f));

    // A horizontal track is a strip from 60% to 80% of the height. A vertical one is at most 4
    // pixels wide and starts up to 3 pixels left of the centre.
    if (slider.isHorizontal())
        g.fillRect (x, y + juce::roundToInt ((float)h * 0.6f), w, juce::roundToInt ((float)h * 0.2f));
    else
        g.fillRect (x + juce::roundToInt ((float)w * 0.5f - juce::jmin (3.0f, (float)w * 0.1f)), y,
                    juce::jmin (4, juce::roundToInt ((float)w * 0.2f)), h);

    // Disabled thumbs stay faint whatever the pointer does; enabled ones turn opaque while hovered
    // or dragged.
    const auto alpha = ! isEnabled ? 0.35f : (slider.isMouseOverOrDragging() ? 1.0f : 0.7f);
    const auto fill = slider.findColour (juce::Slider::thumbColourId).withAlpha (alpha);
    const auto outline = isEnabled ? juce::Colour (0xb2000000) : juce::Colour (0x59000000);

    const auto fw = (float)w;
    const auto fh = (float)h;
    const auto centre = (float)x + fw * 0.5f;

    // The min triangle extends 7 pixels toward lower coordinates from minSliderPos, and the max
    // triangle 7 pixels toward higher ones, so both sit outside the span between them.
    if (style == juce::Slider::TwoValueVertical || style == juce::Slider::ThreeValueVertical)
    {
        const auto right = centre + juce::jmin (4.0f, fw * 0.3f);
        const auto left = centre - juce::jmin (8.0f, fw * 0.4f);
        drawTriangle (g, fill, outline, {right, minSliderPos}, {left, minSliderPos - 7.0f}, {left, minSliderPos});
        drawTriangle (g, fill, outline, {right, maxSliderPos}, {left, maxSliderPos}, {left, maxSliderPos + 7.0f});
    }
    else if (style == juce::Slider::TwoValueHorizontal || style == juce::Slider::ThreeValueHorizontal)
    {
        const auto top = (float)y + fh * 0.6f - juce::jmin (4.0f, fh * 0.3f);
        const auto bottom = (float)y + fh * 0.9f;
        drawTriangle (g, fill, outline, {minSliderPos, top}, {minSliderPos - 7.0f, bottom}, {minSliderPos, bottom});
        drawTriangle (g, fill, outline, {maxSliderPos, top}, {maxSliderPos, bottom}, {maxSliderPos + 7.0f, bottom});
    }

    // Three-value styles also draw their middle thumb here. A horizontal thumb points down at
    // sliderPos from a base 14 pixels wide at 20% of the height.
    if (style == juce::Slider::LinearHorizontal || style == juce::Slider::ThreeValueHorizontal)
    {
        drawTriangle (g, fill, outline, {sliderPos, (float)y + fh * 0.9f}, {sliderPos - 7.0f, (float)y + fh * 0.2f},
                      {sliderPos + 7.0f, (float)y + fh * 0.2f});
    }
    else if (style == juce::Slider::LinearVertical || style == juce::Slider::ThreeValueVertical)
    {
        const auto left = centre - juce::jmin (4.0f, fw * 0.3f);
        const auto right = centre + juce::jmin (8.0f, fw * 0.4f);
        // A vertical thumb points left, with its tip at sliderPos and a base 14 pixels tall on the
        // right.
        drawTriangle (g, fill, outline, {left, sliderPos}, {right, sliderPos - 7.0f}, {right, sliderPos + 7.0f});
    }
}

int OvnLook::getSliderThumbRadius (juce::Slider&)
{
    return 8;
}

juce::Button* OvnLook::createSliderButton (juce::Slider&, bool isIncrement)
{
    // ArrowButton's direction is a fraction of a turn from pointing right, so increment points up
    // (0.75) and decrement points down (0.25).
    if (isIncrement)
        return new juce::ArrowButton ("u", 0.75f, juce::Colour (0xccffffff));
    return new juce::ArrowButton ("d", 0.25f, juce::Colour (0xccffffff));
}

juce::ImageEffectFilter* OvnLook::getSliderEffect (juce::Slider&)
{
    return &scrollbarShadow;
}

//==============================================================================
juce::TextLayout OvnLook::layoutTooltipText (const juce::String& text, juce::Colour colour) const
{
    // A width far beyond any screen lets the text set its own width. getTooltipBounds and
    // drawTooltip both lay out through here, so the size measured is the size drawn.
    constexpr float maxTooltipWidth = 4000.0f;

    juce::AttributedString s;
    s.setJustification (juce::Justification::centred);
    s.append (text, juce::Font (tooltipFontHeight, juce::Font::bold), colour);

    juce::TextLayout layout;
    layout.createLayoutWithBalancedLineLengths (s, maxTooltipWidth);
    return layout;
}

juce::Rectangle<int> OvnLook::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                juce::Rectangle<int>)
{
    const auto layout = layoutTooltipText (tipText, juce::Colours::black);
    // The padding is 5 pixels each side and 3 top and bottom, the same insets drawTooltip draws
    // into.
    const auto w = juce::roundToInt (layout.getWidth()) + 10;
    const auto h = juce::roundToInt (layout.getHeight()) + 6;

    // The display holding the pointer, else the one whose centre is nearest to it.
    const auto& displays = juce::Desktop::getInstance().getDisplays().displays;
    const juce::Displays::Display* chosen = nullptr;

    for (const auto& display : displays)
    {
        if (display.totalArea.contains (screenPos))
        {
            chosen = &display;
            break;
        }
    }

    if (chosen == nullptr)
    {
        auto nearest = std::numeric_limits<int>::max();
        for (const auto& display : displays)
        {
            const auto distance = (int)display.totalArea.getCentre().getDistanceFrom (screenPos);
            if (distance < nearest)
            {
                nearest = distance;
                chosen = &display;
            }
        }
    }

    // With no displays at all, the tip goes 10 pixels below and right of the pointer, unclamped.
    if (chosen == nullptr)
        return {screenPos.x + 10, screenPos.y + 10, w, h};

    const auto area = chosen->userArea;
    // The tip starts 10 pixels right of and below the pointer and is pushed back inside the
    // display's user area. For example, with an area from x 0 to 1920, a width of 200 and the
    // pointer at x 1800, x becomes 1720. A tip wider than the area is pinned to its left edge and
    // cut to its width.
    const auto x = juce::jlimit (area.getX(), area.getX() + juce::jmax (area.getWidth() - w, 0), screenPos.x + 10);
    const auto y = juce::jlimit (area.getY(), area.getY() + juce::jmax (area.getHeight() - h, 0), screenPos.y + 10);
    return {x, y, juce::jmin (w, area.getWidth()), juce::jmin (h, area.getHeight())};
}

int OvnLook::countLitLevelMeterLamps (float level) noexcept
{
    // The level is clamped to 0..1 before scaling, so a level of 0.5 lights half the lamps,
    // rounded. Levels above 1 light them all, and levels below 0 light none.
    return juce::roundToInt ((float)levelMeterLamps * juce::jlimit (0.0f, 1.0f, level));
}

void OvnLook::drawLevelMeter (juce::Graphics& g, int width, int height, float level)
{
    const auto area = juce::Rectangle<int> (width, height).toFloat();
    g.setColour (juce::Colours::black);
    g.fillRoundedRectangle (area, 3.0f);
    g.setColour (juce::Colour (0xff808080));
    g.drawRoundedRectangle (area.reduced (0.5f), 3.0f, 1.0f);

    const auto inner = area.reduced (3.0f);
    const int lit = countLitLevelMeterLamps (level);
    const float pitch = inner.getWidth() / (float)levelMeterLamps;
    for (int i = 0; i < levelMeterLamps; ++i)
    {
        // The last lamp has one colour, the one before it another, and every other lamp a third.
        // Unlit lamps keep their colour at a quarter of its brightness.
        const auto colour = i == levelMeterLamps - 1   ? juce::Colour (0xffff0000)
                            : i == levelMeterLamps - 2 ? juce::Colour (0xffffff00)
                                                       : juce::Colour (0xff00c000);
        g.setColour (i < lit ? colour : colour.withMultipliedBrightness (0.25f));
        // Each lamp fills 70% of its pitch, offset by 15%, so neighbouring lamps are 30% of a
        // pitch apart.
        g.fillRect (inner.getX() + ((float)i + 0.15f) * pitch, inner.getY(), 0.7f * pitch, inner.getHeight());
    }
}

void OvnLook::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    g.fillAll (findColour (juce::TooltipWindow::backgroundColourId));
    layoutTooltipText (text, findColour (juce::TooltipWindow::textColourId))
        .draw (g, juce::Rectangle<int> (5, 3, width - 10, height - 6).toFloat());
}

//==============================================================================
void OvnLook::drawCornerResizer (juce::Graphics& g, int w, int h, bool isMouseOver, bool isMouseDragging)
{
    // Four diagonal strokes run from the bottom edge to the right edge, each 10% of the smaller
    // side thick. Their ends reach 1 pixel past the bounds, so the strokes run off the edges
    // rather than stopping short.
    g.setColour ((isMouseOver || isMouseDragging) ? juce::Colour (0xffd3d3d3) : juce::Colour (0xff555555));

    const auto thickness = (float)juce::jmin (w, h) * 0.1f;
    for (const auto i : {0.0f, 0.3f, 0.6f, 0.9f})
        g.drawLine ((float)w * i, (float)h + 1.0f, (float)w + 1.0f, (float)h * i, thickness);
}

juce::Button* OvnLook::createDocumentWindowButton (int buttonType)
{
    juce::Path shape;

    // The close cross is drawn in a unit square that ShapeButton scales to its size; minimise is
    // one bar, and maximise adds a vertical bar to make a plus.
    if (buttonType == juce::DocumentWindow::closeButton)
    {
        shape.addLineSegment ({0.0f, 0.0f, 1.0f, 1.0f}, 0.35f);
        shape.addLineSegment ({1.0f, 0.0f, 0.0f, 1.0f}, 0.35f);
        auto* button = new juce::ShapeButton ("close", juce::Colour (0x7fff3333), juce::Colour (0xd7ff3333),
                                              juce::Colour (0xf7ff3333));
        button->setShape (shape, true, true, true);
        return button;
    }

    const auto isMinimise = buttonType == juce::DocumentWindow::minimiseButton;
    // Any other button type gets no button.
    if (! isMinimise && buttonType != juce::DocumentWindow::maximiseButton)
        return nullptr;

    if (! isMinimise)
        shape.addLineSegment ({0.5f, 0.0f, 0.5f, 1.0f}, 0.25f);
    shape.addLineSegment ({0.0f, 0.5f, 1.0f, 0.5f}, 0.25f);

    auto* button = new juce::DrawableButton (isMinimise ? "minimise" : "maximise", juce::DrawableButton::ImageFitted);
    // setImages copies the drawable, so this local image may go out of scope.
    juce::DrawablePath image;
    image.setPath (shape);
    image.setFill (juce::Colour (0x4c000000));
    button->setImages (&image);
    return button;
}

void OvnLook::positionDocumentWindowButtons (juce::DocumentWindow&, int titleBarX, int titleBarY, int titleBarW,
                                             int titleBarH, juce::Button* minimiseButton, juce::Button* maximiseButton,
                                             juce::Button* closeButton, bool positionTitleBarButtonsOnLeft)
{
    // Buttons are three quarters of the title bar's height, inset an eighth from the top. For
    // example, a height of 24 gives 18-pixel buttons at y+3.
    const auto top = titleBarY + titleBarH / 8;
    const auto size = titleBarH - titleBarH / 4;
    const auto onLeft = positionTitleBarButtonsOnLeft;
    // x walks inward from the chosen edge; each placed button moves it one button size toward the
    // title, with an extra fifth of a size only after the close button.
    auto x = onLeft ? titleBarX + 4 : titleBarX + titleBarW - size - 4;

    if (closeButton != nullptr)
    {
        closeButton->setBounds (x, top, size, size);
        x += onLeft ? size + size / 5 : -(size + size / 5);
    }

    // Next to the close button: the maximise button on the right, the minimise button on the left.
    auto* next = onLeft ? minimiseButton : maximiseButton;
    auto* last = onLeft ? maximiseButton : minimiseButton;

    if (next != nullptr)
    {
        // The other two buttons sit 2 pixels higher than the close button.
        next->setBounds (x, top - 2, size, size);
        x += onLeft ? size : -size;
    }

    if (last != nullptr)
        last->setBounds (x, top - 2, size, size);
}
