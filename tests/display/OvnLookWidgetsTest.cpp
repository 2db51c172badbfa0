// The look's widgets under a display: tooltip placement, the keys of alert windows, progress
// bars, tick boxes and combo boxes, on the test main's X server.

#include "display/OvnAlertWindow.h"
#include "display/OvnLook.h"
#include "support/MessageLoop.h"
#include "support/NeedsDisplay.h"
#include "support/Screenshots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace
{
// Returns the primary display; each test reads its userArea only after SKIP_WITHOUT_DISPLAY has
// let it run.
const juce::Displays::Display* primaryDisplay()
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
}

// Paints into a new ARGB image that starts fully transparent, so any pixel the painter leaves
// alone stays transparent in the comparisons below.
juce::Image render (int width, int height, const std::function<void (juce::Graphics&)>& paint)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    paint (g);
    return image;
}

// Each test takes the look's shared instance in SetUp and drops its reference in TearDown, so no
// test keeps the instance alive past its own run.
class OvnLookWidgets : public ::testing::Test
{
protected:
    void SetUp() override { look = OvnLook::getSharedInstance(); }
    void TearDown() override { look = nullptr; }

    OvnLook::Ptr look;
};
} // namespace

TEST_F (OvnLookWidgets, TooltipOpensBelowRightOfThePointerAndStaysInsideTheDisplay)
{
    SKIP_WITHOUT_DISPLAY();
    const auto area = primaryDisplay()->userArea;
    const juce::String tip ("Reset Measurement");
    // Measures the tip once at the display's centre; its width and height then feed every expected
    // position below, and each row checks that moving the pointer never changes them.
    const auto tipBounds = look->getTooltipBounds (tip, area.getCentre(), {});
    const auto w = tipBounds.getWidth();
    const auto h = tipBounds.getHeight();
    ASSERT_GT (w, 20);
    ASSERT_GT (h, 10);

    struct Row
    {
        const char* name;
        juce::Point<int> pointer;
        juce::Point<int> expectedTopLeft;
    };
    // Each row gives a pointer and where the tip's top-left should land. Free of the edges it is
    // pointer + (10, 10). Near the right edge (pointer at right - 5) the tip would overhang, so
    // its left is pulled in to right - w. Near the bottom (pointer at bottom - 3) its top becomes
    // bottom - h. A pointer above and left of the display is clamped to the area's top-left
    // corner.
    const Row rows[] = {
        {"in the middle", area.getCentre(), area.getCentre() + juce::Point<int> (10, 10)},
        {"at the top-left corner", area.getTopLeft(), area.getTopLeft() + juce::Point<int> (10, 10)},
        {"near the right edge",
         {area.getRight() - 5, area.getCentreY()},
         {area.getRight() - w, area.getCentreY() + 10}},
        {"near the bottom edge",
         {area.getCentreX(), area.getBottom() - 3},
         {area.getCentreX() + 10, area.getBottom() - h}},
        {"in the bottom-right corner",
         area.getBottomRight() - juce::Point<int> (1, 1),
         {area.getRight() - w, area.getBottom() - h}},
        {"right of every display",
         {area.getRight() + 500, area.getCentreY()},
         {area.getRight() - w, area.getCentreY() + 10}},
        {"above and left of every display", {area.getX() - 300, area.getY() - 300}, area.getTopLeft()},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // Every row passes the same 10 x 10 rectangle, yet the expected positions come from the
        // display's user area alone, so placement must not keep the tip inside that rectangle.
        const auto bounds = look->getTooltipBounds (tip, row.pointer, {0, 0, 10, 10});
        EXPECT_EQ (bounds.getTopLeft(), row.expectedTopLeft);
        EXPECT_EQ (bounds.getWidth(), w);
        EXPECT_EQ (bounds.getHeight(), h);
        // Containment is checked for every row, including pointers that lie outside every display.
        EXPECT_TRUE (area.contains (bounds));
    }
}

TEST_F (OvnLookWidgets, TooltipSizeFollowsItsBoldTextAndIsCutToTheDisplay)
{
    SKIP_WITHOUT_DISPLAY();
    const auto area = primaryDisplay()->userArea;

    // The text is laid out bold at 13 points; the tip adds 5 pixels each side and 3 above and below.
    const juce::String tip ("Open Plugin Settings");
    // The same bold font the tip is measured with, so the expected size follows tooltipFontHeight
    // if it changes.
    const juce::Font font (OvnLook::tooltipFontHeight, juce::Font::bold);
    const auto bounds = look->getTooltipBounds (tip, area.getCentre(), {});
    // The 1.5 pixel tolerance allows for the float text width being rounded to whole pixels in the
    // integer bounds.
    EXPECT_NEAR (bounds.getWidth(), font.getStringWidthFloat (tip) + 10.0f, 1.5f);
    EXPECT_NEAR (bounds.getHeight(), font.getHeight() + 6.0f, 1.5f);

    // A text wider than the display (no spaces to break at) is cut to the display's width and
    // starts at its left edge.
    const auto wide = juce::String::repeatedString ("W", 2 * area.getWidth() / 10);
    const auto wideBounds = look->getTooltipBounds (wide, area.getCentre(), {});
    EXPECT_EQ (wideBounds.getX(), area.getX());
    EXPECT_EQ (wideBounds.getWidth(), area.getWidth());
    // Only the horizontal position is clamped: the top is still the pointer's y + 10.
    EXPECT_EQ (wideBounds.getY(), area.getCentreY() + 10);
}

TEST_F (OvnLookWidgets, AlertWindowKeysForOneTwoAndThreeButtons)
{
    SKIP_WITHOUT_DISPLAY();

    struct Row
    {
        const char* name;
        juce::StringArray buttons;
        juce::KeyPress key;
        int expectedResult;
    };
    // A key press carrying only a character code, with no modifiers and no text character, as a
    // typed letter arrives.
    const auto typed = [] (char c) { return juce::KeyPress (c, 0, 0); };
    const juce::KeyPress escape (juce::KeyPress::escapeKey), enter (juce::KeyPress::returnKey);
    // The expected numbers are what the alert's callback reports. With two buttons, Return and 'o'
    // both give 1 (the first button's result), 'c' and Escape give 0. When both buttons start with
    // 's', the letter goes to the first. With three buttons, 'y' gives 1, 'n' gives 2 and Escape
    // gives 0.
    const Row rows[] = {
        {"one button, Return", {"OK"}, enter, 0},
        {"one button, Escape", {"OK"}, escape, 0},
        {"two buttons, Return", {"OK", "CANCEL"}, enter, 1},
        {"two buttons, first letter of the first", {"OK", "CANCEL"}, typed ('o'), 1},
        {"two buttons, first letter of the second", {"OK", "CANCEL"}, typed ('c'), 0},
        {"two buttons, Escape", {"OK", "CANCEL"}, escape, 0},
        {"two buttons with one first letter: it is the first's", {"Save", "Skip"}, typed ('s'), 1},
        {"three buttons, first letter of the first", {"Yes", "No", "Cancel"}, typed ('y'), 1},
        {"three buttons, first letter of the second", {"Yes", "No", "Cancel"}, typed ('n'), 2},
        {"three buttons, Escape", {"Yes", "No", "Cancel"}, escape, 0},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        auto options = juce::MessageBoxOptions()
                           .withIconType (juce::MessageBoxIconType::QuestionIcon)
                           .withTitle ("Keys")
                           .withMessage ("Which button?");
        for (const auto& text : row.buttons)
            options = options.withButton (text);

        // The robot: the alert is shown through the default look, then answered by a key press.
        std::optional<int> result;
        // The callback writes into a local that the lambda holds by reference. The row therefore
        // waits for that call below before result goes out of scope.
        juce::AlertWindow::showAsync (options, [&result] (int chosen) { result = chosen; });
        // The test relies on the alert being the current modal component right after showAsync
        // returns; without that, the row stops here.
        auto* alert = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
        ASSERT_NE (alert, nullptr);
        EXPECT_EQ (alert->getNumButtons(), row.buttons.size());

        // The key goes in through the Component base, as it would reach the window, so the alert's
        // own keyPressed override handles it.
        juce::Component& keyTarget = *alert; // as the window receives keys
        EXPECT_TRUE (keyTarget.keyPressed (row.key));
        // The answer arrives through the message loop, so the loop is pumped until the callback
        // has run.
        EXPECT_TRUE (pumpUntil ([&result] { return result.has_value(); }));
        // If the key did not answer the alert, it is closed with -1. This makes the callback run
        // while result still exists and keeps a modal alert from blocking the next rows; the
        // expectation below then fails with -1.
        if (! result.has_value())
        {
            alert->exitModalState (-1);
            pumpUntil ([&result] { return result.has_value(); });
        }
        EXPECT_EQ (result.value_or (-1), row.expectedResult);
    }
}

TEST_F (OvnLookWidgets, AlertWindowButtonsCarryOnlyTheirOwnKeys)
{
    SKIP_WITHOUT_DISPLAY();
    const juce::KeyPress escape (juce::KeyPress::escapeKey), enter (juce::KeyPress::returnKey);

    // Collects the alert's text buttons in child order; the indices below rely on that order
    // following the button order given to createAlertWindow.
    const auto buttonsOf = [] (juce::AlertWindow& alert)
    {
        juce::Array<juce::Button*> buttons;
        for (auto* child : alert.getChildren())
            if (auto* button = dynamic_cast<juce::TextButton*> (child))
                buttons.add (button);
        return buttons;
    };

    {
        std::unique_ptr<juce::AlertWindow> alert (
            look->createAlertWindow ("T", "M", "Save", "Skip", {}, juce::MessageBoxIconType::NoIcon, 2, nullptr));
        auto buttons = buttonsOf (*alert);
        ASSERT_EQ (buttons.size(), 2);
        EXPECT_FALSE (buttons[1]->isRegisteredForShortcut (juce::KeyPress ('s', 0, 0)));
        EXPECT_TRUE (buttons[1]->isRegisteredForShortcut (escape));
    }
    {
        std::unique_ptr<juce::AlertWindow> alert (look->createAlertWindow (
            "T", "M", "Yes", "No", "Cancel", juce::MessageBoxIconType::QuestionIcon, 3, nullptr));
        auto buttons = buttonsOf (*alert);
        ASSERT_EQ (buttons.size(), 3);
        for (auto* button : buttons)
            EXPECT_FALSE (button->isRegisteredForShortcut (enter)); // Return answers no three-button alert
        EXPECT_FALSE (buttons[2]->isRegisteredForShortcut (juce::KeyPress ('c', 0, 0)));
        EXPECT_TRUE (buttons[2]->isRegisteredForShortcut (escape));
    }
}

TEST_F (OvnLookWidgets, AlertIconTextFieldsAndButtonsKeepApartInsideTheWindow)
{
    // The program's alerts: the password question, the new-password question (two fields, no
    // message), the wrong-password box (no title) and the question before a file is replaced; and
    // which of their parts has the keyboard when they open.
    SKIP_WITHOUT_DISPLAY();
    struct Row
    {
        const char* name;
        juce::MessageBoxIconType icon;
        const char* title;
        const char* message;
        int fields;
        juce::StringArray buttons;
    };
    const Row rows[] = {
        {"password",
         juce::MessageBoxIconType::WarningIcon,
         "Enter Password!",
         "Access to the preference panel is password protected. Please enter the password below.",
         1,
         {"OK", "CANCEL"}},
        {"new password", juce::MessageBoxIconType::WarningIcon, "Please Enter New Password!", "", 2, {"OK", "CANCEL"}},
        {"wrong password", juce::MessageBoxIconType::WarningIcon, "", "Wrong Passwort!", 0, {"OK"}},
        {"file exists",
         juce::MessageBoxIconType::QuestionIcon,
         "File already exists",
         "peaks.txt already exists. Do you want to replace it?",
         0,
         {"Replace", "Cancel"}},
        {"failed write",
         juce::MessageBoxIconType::WarningIcon,
         "Failed to write to file...",
         "An error occurred trying to write to that file - is it write-protected or in use by another application?",
         0,
         {"OK"}},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        std::unique_ptr<juce::AlertWindow> alert (look->createAlertWindow (
            row.title, row.message, row.buttons[0], row.buttons[1], {}, row.icon, row.buttons.size(), nullptr));
        for (int i = 0; i < row.fields; ++i)
        {
            // Adds password fields named PW_0, PW_1 and so on (the last argument makes each one a
            // password box) and gives each one text so that it paints content.
            alert->addTextEditor ("PW_" + juce::String (i), {}, {}, true);
            alert->getTextEditor ("PW_" + juce::String (i))->setText ("***");
        }

        // Opening the alert gives the keyboard to its first field, so that typing lands there at
        // once (the framework would pick a button); an alert without a field gives it to a button.
        auto* focusedFirst = alert->createKeyboardFocusTraverser()->getDefaultComponent (alert.get());
        if (row.fields > 0)
        {
            EXPECT_EQ (focusedFirst, alert->getTextEditor ("PW_0"));
        }
        else
        {
            EXPECT_NE (dynamic_cast<juce::TextButton*> (focusedFirst), nullptr);
        }

        const auto window = alert->getLocalBounds();
        const auto icon = OvnAlertWindow::getIconArea (*alert);
        EXPECT_GE (icon.getWidth(), 32);
        EXPECT_TRUE (window.contains (icon)) << icon.toString();

        juce::Array<juce::Rectangle<int>> parts;
        // The parts are every visible child except labels, which leaves fields and buttons. The
        // count check fails if any other visible child is present. Label text is measured from
        // pixels below instead.
        for (auto* child : alert->getChildren())
            if (child->isVisible() && dynamic_cast<juce::Label*> (child) == nullptr)
                parts.add (child->getBounds());
        EXPECT_EQ (parts.size(), row.fields + row.buttons.size());

        // The text: the dark pixels drawn outside the fields and buttons.
        const auto image = alert->createComponentSnapshot (window, true, 1.0f);
        juce::Rectangle<int> text;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto c = image.getPixelAt (x, y);
                const bool inPart =
                    std::any_of (parts.begin(), parts.end(), [x, y] (auto r) { return r.contains (x, y); });
                // A pixel counts as text when all three channels are below 0x40 and it lies
                // outside every field and button. The text rectangle grows into the bounding box
                // of all such pixels, so title and message together form one box.
                if (! inPart && c.getRed() < 0x40 && c.getGreen() < 0x40 && c.getBlue() < 0x40)
                    text = text.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : text.getUnion ({x, y, 1, 1});
            }
        ASSERT_FALSE (text.isEmpty());
        EXPECT_FALSE (text.intersects (icon)) << text.toString() << " / " << icon.toString();
        // The text box joins the parts, so the loop below also checks it against the window, the
        // fields and the buttons.
        parts.add (text);

        // Checks each pair of parts once (j starts after i). Every part must lie inside the window
        // and overlap neither the icon nor any other part.
        for (int i = 0; i < parts.size(); ++i)
        {
            EXPECT_TRUE (window.contains (parts[i])) << parts[i].toString();
            EXPECT_FALSE (parts[i].intersects (icon)) << parts[i].toString() << " / " << icon.toString();
            for (int j = i + 1; j < parts.size(); ++j)
                EXPECT_FALSE (parts[i].intersects (parts[j])) << parts[i].toString() << " / " << parts[j].toString();
        }
    }
}

TEST_F (OvnLookWidgets, ProgressOutsideZeroToOneIsTheFrameworksIndeterminateBar)
{
    SKIP_WITHOUT_DISPLAY();
    double value = 0.0;
    juce::ProgressBar bar (value);
    bar.setSize (200, 20);
    // The framework's own look and feel, used as the reference drawing for indeterminate progress.
    juce::LookAndFeel_V2 framework;

    // 1.0 is included among the out-of-range values: only progress below 1 is drawn as a filled
    // bar.
    for (const auto progress : {-1.0, -0.001, 1.0, 1.5})
    {
        SCOPED_TRACE (progress);

        // The framework's stripes move with the clock (one step per 15 ms): compare two drawings
        // made within the same step. A slow or busy machine can take longer than a step for the
        // two drawings, so it keeps trying for a bounded time rather than a number of attempts.
        bool same = false;
        // Gives up after 5000 ms of retries instead of after a fixed number of attempts.
        const auto giveUpAt = juce::Time::getMillisecondCounter() + 5000;
        while (! same && juce::Time::getMillisecondCounter() < giveUpAt)
        {
            // The clock step is milliseconds divided by 15. The pair of drawings is compared only
            // if the step is still the same after both are drawn; otherwise the loop draws both
            // again.
            const auto step = juce::Time::getMillisecondCounter() / 15;
            const auto ours = render (
                200, 20, [&] (juce::Graphics& g) { look->drawProgressBar (g, bar, 200, 20, progress, "busy"); });
            const auto theirs = render (
                200, 20, [&] (juce::Graphics& g) { framework.drawProgressBar (g, bar, 200, 20, progress, "busy"); });
            if (juce::Time::getMillisecondCounter() / 15 == step)
                same = samePixels (ours, theirs);
        }
        EXPECT_TRUE (same);
    }

    // Within 0 to 1: a flat bar, filled from pixel 1 to round(progress * 198).
    const auto background = bar.findColour (juce::ProgressBar::backgroundColourId);
    const auto foreground = bar.findColour (juce::ProgressBar::foregroundColourId);
    for (const auto progress : {0.0, 0.25, 0.5, 0.999})
    {
        SCOPED_TRACE (progress);
        const auto image =
            render (200, 20, [&] (juce::Graphics& g) { look->drawProgressBar (g, bar, 200, 20, progress, {}); });
        // Expected fill edge. For example, 0.5 gives 99 and 0.999 gives round(197.802) = 198, so
        // pixel 198 is foreground and pixel 199, the last column, is background.
        const auto filled = juce::roundToInt (progress * 198.0);
        // Column 0 stays background at every progress value, including 0.
        EXPECT_EQ (image.getPixelAt (0, 10), background);
        // At progress 0 nothing is filled, so only the background checks apply.
        if (filled > 0)
        {
            EXPECT_EQ (image.getPixelAt (filled, 10), foreground);
        }
        EXPECT_EQ (image.getPixelAt (filled + 1, 10), background);
        // The top row stays background even above the filled part, so the fill leaves a border.
        EXPECT_EQ (image.getPixelAt (filled, 0), background);
    }
}

TEST_F (OvnLookWidgets, TickBoxLooksTheSameInEveryStateApartFromTheTick)
{
    SKIP_WITHOUT_DISPLAY();
    juce::ToggleButton button;
    // The box is drawn at (2, 2) with a size of 26 inside a 30 x 30 image; the four flags are
    // passed straight to drawTickBox.
    const auto draw = [&] (bool ticked, bool enabled, bool over, bool down)
    {
        return render (30, 30,
                       [&] (juce::Graphics& g)
                       { look->drawTickBox (g, button, 2.0f, 2.0f, 26.0f, 26.0f, ticked, enabled, over, down); });
    };

    const auto plain = draw (false, true, false, false);
    // Hovering, pressing and disabling must not change an unticked box by a single pixel.
    EXPECT_TRUE (samePixels (plain, draw (false, true, true, false)));
    EXPECT_TRUE (samePixels (plain, draw (false, true, true, true)));
    EXPECT_TRUE (samePixels (plain, draw (false, false, false, false)));

    const auto ticked = draw (true, true, false, false);
    EXPECT_FALSE (samePixels (plain, ticked));
    // When ticked, only disabling changes the picture; hovering and pressing do not.
    EXPECT_TRUE (samePixels (ticked, draw (true, true, true, true)));
    EXPECT_FALSE (samePixels (ticked, draw (true, false, false, false))); // a grey tick
}

TEST_F (OvnLookWidgets, ComboBoxArrowsShowOnlyWhenEnabledAndSwapColoursWhenPressed)
{
    SKIP_WITHOUT_DISPLAY();
    juce::ComboBox box;
    box.setSize (120, 24);
    const auto draw = [&] (bool pressed) {
        return render (120, 24,
                       [&] (juce::Graphics& g) { look->drawComboBox (g, 120, 24, pressed, 96, 0, 24, 24, box); });
    };

    const auto background = box.findColour (juce::ComboBox::backgroundColourId);
    const auto button = box.findColour (juce::ComboBox::buttonColourId);
    // Both sample points lie inside the button area: one on the arrow and one near the area's left
    // edge, clear of the arrow.
    const juce::Point<int> arrow (108, 7), besideArrow (98, 12);

    auto image = draw (false);
    EXPECT_EQ (image.getPixelAt (arrow.x, arrow.y), button);
    EXPECT_EQ (image.getPixelAt (besideArrow.x, besideArrow.y), background);

    // Pressing swaps the two colours: the arrow takes the background colour and its surroundings
    // take the button colour.
    image = draw (true);
    EXPECT_EQ (image.getPixelAt (arrow.x, arrow.y), background);
    EXPECT_EQ (image.getPixelAt (besideArrow.x, besideArrow.y), button);

    box.setEnabled (false);
    image = draw (false);
    // When the box is disabled, the arrow pixel shows the background colour, so no arrow is drawn.
    EXPECT_EQ (image.getPixelAt (arrow.x, arrow.y), background);
}

TEST_F (OvnLookWidgets, InputLevelMeterReadsAsALevelMeterWithAndWithoutSignal)
{
    // The device selector's input level beside the input device: a dark well whose lamps light
    // from the left with the level, never a light bar that reads as a blank button.
    constexpr int width = 120, height = 20;
    const int lamps = OvnLook::levelMeterLamps;
    const auto lampPixel = [] (const juce::Image& image, int lamp)
    {
        // The lamps share the width minus 3 pixels on each side. Lamp i is sampled at its middle,
        // 3 + (i + 0.5) * pitch, on the centre row. For instance, with 12 lamps the pitch is 9.5
        // and lamp 0 is sampled at x = 7.
        const float pitch = (float)(width - 6) / (float)OvnLook::levelMeterLamps;
        return image.getPixelAt ((int)(3.0f + ((float)lamp + 0.5f) * pitch), height / 2);
    };
    // A lamp counts as lit when its brightness is above 0.6; unlit lamps must also stay below 0.3.
    const auto isLit = [] (juce::Colour c) { return c.getBrightness() > 0.6f; };

    struct Row
    {
        float level;
        int lit;
    };
    // Levels 0, 0.5 and 1 light none, half (rounded down for an odd count) and all of the lamps,
    // counted from the left.
    for (const auto& row : {Row{0.0f, 0}, Row{0.5f, lamps / 2}, Row{1.0f, lamps}})
    {
        SCOPED_TRACE ("level " + juce::String (row.level));
        const auto image =
            render (width, height, [&] (juce::Graphics& g) { look->drawLevelMeter (g, width, height, row.level); });
        for (int lamp = 0; lamp < lamps; ++lamp)
        {
            const auto colour = lampPixel (image, lamp);
            EXPECT_EQ (isLit (colour), lamp < row.lit)
                << "lamp " << lamp << " " << colour.toDisplayString (true).toStdString();
            // Unlit, a lamp stays dark against the black well: the meter never reads as a light face.
            if (lamp >= row.lit)
            {
                EXPECT_LT (colour.getBrightness(), 0.3f);
            }
        }
        // Between the lamps the well is black.
        EXPECT_LT (image.getPixelAt (3, height / 2).getBrightness(), 0.1f);
    }
    // The last lamp, lit, warns in red.
    const auto full =
        render (width, height, [&] (juce::Graphics& g) { look->drawLevelMeter (g, width, height, 1.0f); });
    // At full level the last lamp must be strongly red with little green.
    const auto last = lampPixel (full, lamps - 1);
    EXPECT_GT (last.getRed(), 200);
    EXPECT_LT (last.getGreen(), 60);
}
