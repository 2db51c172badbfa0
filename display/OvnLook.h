#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The one look-and-feel of the program: every window, page, dialog, menu, alert and tooltip is
    drawn through it.

    It is the framework's LookAndFeel_V2 with its own colour table and scroll-bar shadow, the
    classic flat drawing of scroll bars, buttons, tick boxes, combo boxes, linear sliders, menus,
    progress bars, text-editor outlines, window buttons and the corner resizer, and its own
    typeface mapping, alert icons, alert fonts and tooltips.

    Typefaces: five faces under the design's names, drawn with the fonts built into the program
    (DejaVu Sans for "Verdana" and "Lucida Grande", regular and bold; Liberation Mono for "Courier
    New"). Fonts that name no typeface draw in Lucida Grande.

    Sharing: the main view and every other view take a counted reference through
    getSharedInstance(), so one instance serves the whole process and is the framework's default
    look-and-feel while any view holds it. Message thread only, like all drawing. */
class OvnLook : public juce::LookAndFeel_V2, public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<OvnLook>;

    /** The five faces of the look. A null face makes fonts asking for it fall back to the
        framework's default typeface for the font. */
    struct Typefaces
    {
        juce::Typeface::Ptr verdana, verdanaBold, courierNew, lucidaGrande, lucidaGrandeBold;

        /** The faces built into the program under the design's names (a face whose font data
            cannot be read stays null). */
        static Typefaces createBuiltIn();
    };

    /** The look with the built-in faces. */
    OvnLook();

    /** The look with the given faces (for a stand-in face, or none). */
    explicit OvnLook (Typefaces faces);

    ~OvnLook() override;

    /** The look every view shares. When the framework's default look-and-feel is an OvnLook, a
        counted reference to it; otherwise a new OvnLook, made the default. The look lives while
        a reference is held; after the last one is released the framework falls back to its own
        default. Message thread. */
    static Ptr getSharedInstance();

    /** The closed triangle through three points, filled and stroked 0.3 thick. */
    static void drawTriangle (juce::Graphics& g, juce::Colour fill, juce::Colour outline, juce::Point<float> a,
                              juce::Point<float> b, juce::Point<float> c);

    /** Height of the bold tooltip font. */
    static constexpr float tooltipFontHeight = 13.0f;

    //==============================================================================
    void drawScrollbarButton (juce::Graphics&, juce::ScrollBar&, int width, int height, int buttonDirection,
                              bool isScrollbarVertical, bool isMouseOverButton, bool isButtonDown) override;
    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height,
                        bool isScrollbarVertical, int thumbStartPosition, int thumbSize, bool isMouseOver,
                        bool isMouseDown) override;
    juce::ImageEffectFilter* getScrollbarEffect() override;

    /** "Courier New" (any case) maps to the Courier New face; "Lucida Grande" and the framework's
        default sans-serif name to Lucida Grande; any other name to Verdana. A style containing
        "Bold" picks the bold face where there is one. A missing face falls back to the framework's
        default typeface for the font. */
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool isMouseOverButton, bool isButtonDown) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool isMouseOverButton, bool isButtonDown) override;
    void drawTickBox (juce::Graphics&, juce::Component&, float x, float y, float w, float h, bool ticked,
                      bool isEnabled, bool isMouseOverButton, bool isButtonDown) override;

    /** One button: result 0, keys Escape and Return. Two: the first returns 1 on Return or its
        lower-cased first character, the second 0 on Escape or its first character (none when it
        is the first button's). Three: results 1 and 2 on their first characters, the third 0 on
        Escape. */
    juce::AlertWindow* createAlertWindow (const juce::String& title, const juce::String& message,
                                          const juce::String& button1, const juce::String& button2,
                                          const juce::String& button3, juce::MessageBoxIconType iconType,
                                          int numButtons, juce::Component* associatedComponent) override;
    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea,
                       juce::TextLayout&) override;
    int getAlertBoxWindowFlags() override;
    int getAlertWindowButtonHeight() override;
    juce::Font getAlertWindowMessageFont() override;
    juce::Font getAlertWindowFont() override;

    /** Progress below 0 or from 1 on is drawn by LookAndFeel_V2 as an indeterminate bar. */
    void drawProgressBar (juce::Graphics&, juce::ProgressBar&, int width, int height, double progress,
                          const juce::String& textToShow) override;

    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawMenuBarBackground (juce::Graphics&, int width, int height, bool isMouseOverBar,
                                juce::MenuBarComponent&) override;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW,
                       int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, const juce::Slider::SliderStyle, juce::Slider&) override;
    int getSliderThumbRadius (juce::Slider&) override;
    juce::Button* createSliderButton (juce::Slider&, bool isIncrement) override;
    juce::ImageEffectFilter* getSliderEffect (juce::Slider&) override;

    /** Below and right of the pointer by 10 pixels, pushed back inside the user area of the
        pointer's display (the one containing it, else the one whose centre is nearest) and cut to
        that area's size. The parent area is not used. */
    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

    /** The audio device selector's input level: a row of lamps in a black well, as the meters'
        bars look: green up to the level (the last two yellow and red), the others dark, so that it
        reads as a level meter with or without a signal. */
    void drawLevelMeter (juce::Graphics&, int width, int height, float level) override;

    /** The lamps of the input level meter. */
    static constexpr int levelMeterLamps = 10;

    /** How many of those lamps drawLevelMeter lights for a level (0 to 1, as the meter passes it):
        the nearest whole number of lamps. */
    static int countLitLevelMeterLamps (float level) noexcept;

    void drawCornerResizer (juce::Graphics&, int w, int h, bool isMouseOver, bool isMouseDragging) override;
    juce::Button* createDocumentWindowButton (int buttonType) override;
    void positionDocumentWindowButtons (juce::DocumentWindow&, int titleBarX, int titleBarY, int titleBarW,
                                        int titleBarH, juce::Button* minimiseButton, juce::Button* maximiseButton,
                                        juce::Button* closeButton, bool positionTitleBarButtonsOnLeft) override;

private:
    juce::TextLayout layoutTooltipText (const juce::String& text, juce::Colour colour) const;

    juce::DropShadowEffect scrollbarShadow;
    Typefaces typefaces;
    bool isSharedInstance = false; // made by getSharedInstance, so owned by counted references

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OvnLook)
};
