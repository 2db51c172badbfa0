// The goniometer view on rendered images: where stereo signals land on the canvas, the fade per
// batch, the trace colour, the gain label's cycle, the batch-size average that drops a batch
// after a stall, the too-small view, and the frame that follows the main view's settings.

#include "display/GoniometerComponent.h"
#include "MouseRobot.h"
#include "display/GoniometerRenderer.h"
#include "display/OvnComponent.h"
#include "engine/OvnPlugin.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

// The cases of this file in a namespace of their own: the names of their helpers stay apart from
// those of the other test files when the build merges the sources (QV_UNITY_BUILD).
namespace goniometercomponenttest
{

using namespace displaytest;

namespace
{
constexpr int viewSize = 200;
constexpr int canvasSize = viewSize - 2 * GoniometerComponent::screenMargin; // 176
constexpr int centre = canvasSize / 2;                                       // 88
constexpr int quarter = canvasSize / 4;                                      // 44

struct Goniometer
{
    explicit Goniometer (int size = viewSize) : view (measurer, size) {}

    /** Writes the sample pairs as the process core does, with the buffer's gain. */
    void write (const std::vector<float>& left, const std::vector<float>& right)
    {
        auto& buffer = measurer.getPointBuffer();
        buffer.appendPoints (left.data(), right.data(), (int)left.size(), buffer.gain.get());
    }

    /** n copies of one sample pair. */
    void writeConstant (float left, float right, int n)
    {
        write (std::vector<float> ((size_t)n, left), std::vector<float> ((size_t)n, right));
    }

    FadingCanvasRenderer& renderer() { return *dynamic_cast<FadingCanvasRenderer*> (view.getRenderer()); }
    const juce::Image& canvas() { return renderer().getCanvasImage(); }

    juce::PixelARGB rawPixel (int x, int y)
    {
        const juce::Image::BitmapData data (renderer().getCanvasImage(), juce::Image::BitmapData::readOnly);
        return *reinterpret_cast<const juce::PixelARGB*> (data.getPixelPointer (x, y));
    }

    /** Every canvas pixel with any alpha. */
    std::vector<juce::Point<int>> litPixels()
    {
        std::vector<juce::Point<int>> lit;
        const juce::Image::BitmapData data (renderer().getCanvasImage(), juce::Image::BitmapData::readOnly);
        for (int y = 0; y < data.height; ++y)
            for (int x = 0; x < data.width; ++x)
                if (reinterpret_cast<const juce::PixelARGB*> (data.getPixelPointer (x, y))->getAlpha() != 0)
                    lit.push_back ({x, y});
        return lit;
    }

    bool rowLit (int y)
    {
        for (auto p : litPixels())
            if (p.y == y)
                return true;
        return false;
    }

    GoniometerMeasurer measurer;
    GoniometerComponent view;
};

std::vector<float> scaled (const std::vector<float>& x, float factor)
{
    std::vector<float> out (x);
    for (auto& v : out)
        v *= factor;
    return out;
}
} // namespace

TEST (GoniometerView, StereoSignalsLightTheirAxes)
{
    const auto tone = testsupport::sine (997.0, 48000.0, 0.8, 1600);
    const std::vector<float> silence (tone.size(), 0.0f);

    struct Case
    {
        const char* name;
        std::vector<float> left, right;
        std::function<bool (juce::Point<int>)> onAxis;
        int expectedExtent; // how far along its axis the line reaches from the centre, in pixels
    };
    const Case cases[] = {
        {"mono: the centre column", tone, tone, [] (auto p) { return p.x == centre; }, 2 * 35},
        {"left alone: the falling diagonal", tone, silence, [] (auto p) { return p.x == p.y; }, 35},
        {"right alone: the rising diagonal", silence, tone, [] (auto p) { return p.x + p.y == canvasSize; }, 35},
        {"inverted pair: the centre row", tone, scaled (tone, -1.0f), [] (auto p) { return p.y == centre; }, 2 * 35},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Goniometer g;
        g.write (c.left, c.right);
        g.view.newDataAvailable();

        const auto lit = g.litPixels();
        ASSERT_FALSE (lit.empty());
        int extent = 0;
        for (auto p : lit)
        {
            EXPECT_TRUE (c.onAxis (p)) << p.x << ", " << p.y;
            extent = std::max ({extent, std::abs (p.x - centre), std::abs (p.y - centre)});
        }
        // A peak of 0.8 reaches 0.8 × 44 = 35 pixels per unit of side or mid.
        EXPECT_EQ (extent, c.expectedExtent);
    }
}

TEST (GoniometerView, CanvasShowsInTheScreenArea)
{
    Goniometer g;
    const auto tone = testsupport::sine (997.0, 48000.0, 0.5, 1600);
    g.write (tone, tone);
    g.view.newDataAvailable();
    const auto lit = g.litPixels();
    ASSERT_FALSE (lit.empty());

    const auto image = g.view.createComponentSnapshot (g.view.getLocalBounds(), true, 1.0f);
    const int m = GoniometerComponent::screenMargin;
    const auto trace = image.getPixelAt (m + lit[0].x, m + lit[0].y);
    const auto screen = image.getPixelAt (m + lit[0].x - 30, m + lit[0].y);
    EXPECT_GT (trace.getRed(), 150) << trace.toDisplayString (true);
    EXPECT_GT (trace.getGreen(), 150);
    EXPECT_LT (screen.getRed(), 40) << screen.toDisplayString (true);
    EXPECT_GT (screen.getGreen(), 40);
}

TEST (GoniometerView, FullScaleOppositeChannelsReachTheEdgeUnplotted)
{
    for (const float left : {1.0f, -1.0f})
    {
        SCOPED_TRACE (left);
        Goniometer g;
        g.writeConstant (left, -left, 100);
        g.view.newDataAvailable();
        EXPECT_TRUE (g.litPixels().empty());
        EXPECT_EQ (g.view.getBatchStatistics().pointsTaken, 100);
    }
}

TEST (GoniometerView, EachBatchFadesThePictureByTheDecay)
{
    struct Case
    {
        float decay;
        int alphaAfterOne, alphaAfterTwo; // 255 × f and 255 × f², f = 0.8 + 0.19 × decay
    };
    const Case cases[] = {{0.0f, 204, 163}, {0.5f, 228, 204}, {1.0f, 252, 250}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.decay);
        Goniometer g;
        g.view.setDecay (c.decay);
        // The centre, then a point that waits for the next batch.
        g.write ({0.0f, 0.5f}, {0.0f, 0.5f});
        g.view.newDataAvailable();
        EXPECT_NEAR (g.rawPixel (centre, centre).getAlpha(), c.alphaAfterOne, 1);

        // A batch elsewhere fades the centre once more.
        g.writeConstant (0.5f, 0.5f, 2);
        g.view.newDataAvailable();
        EXPECT_NEAR (g.rawPixel (centre, centre).getAlpha(), c.alphaAfterTwo, 2);

        // Premultiplied: the colour fades with the alpha, so its hue stays.
        const auto p = g.rawPixel (centre, centre);
        EXPECT_LE (p.getRed(), p.getAlpha());
    }
}

TEST (GoniometerView, EvenTheSlowestFadeEndsAtNothing)
{
    Goniometer g;
    g.view.setDecay (1.0f);
    g.writeConstant (0.0f, 0.0f, 2);
    g.view.newDataAvailable();

    int batches = 0;
    while (g.rawPixel (centre, centre).getAlpha() != 0 && batches < 5000)
    {
        g.renderer().postPlot();
        ++batches;
    }
    EXPECT_EQ (g.rawPixel (centre, centre).getAlpha(), 0);
    EXPECT_EQ (g.rawPixel (centre, centre).getNativeARGB(), 0u);
    EXPECT_GT (batches, 100); // 99 % per batch: some five seconds at 30 batches a second
}

TEST (GoniometerView, BrightnessLightensTheTraceTowardsWhite)
{
    struct Case
    {
        float brightness;
        int red, green, blue; // 255 - (255 - c) / (0.5 × brightness + 1), c of 0xC8C82A
    };
    const Case cases[] = {{0.0f, 200, 200, 42}, {0.8f, 215, 215, 102}, {1.0f, 218, 218, 113}, {2.0f, 227, 227, 148}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.brightness);
        Goniometer g;
        g.view.setBrightness (c.brightness);
        g.view.setDecay (1.0f);
        g.writeConstant (0.25f, 0.25f, 2); // mid 0.5: 22 pixels below the centre
        g.view.newDataAvailable();

        // Read back unpremultiplied after the one fade of 99 %.
        const auto colour = g.canvas().getPixelAt (centre, centre + quarter / 2);
        EXPECT_NEAR (colour.getRed(), c.red, 2);
        EXPECT_NEAR (colour.getGreen(), c.green, 2);
        EXPECT_NEAR (colour.getBlue(), c.blue, 2);

        // Plotted straight, before any fade, the pixel is exact and opaque.
        dynamic_cast<FadingCanvasPixelRenderer&> (g.renderer()).plotPixel (5, 5);
        const auto raw = g.rawPixel (5, 5);
        EXPECT_EQ (raw.getAlpha(), 255);
        EXPECT_EQ (raw.getRed(), c.red);
        EXPECT_EQ (raw.getGreen(), c.green);
        EXPECT_EQ (raw.getBlue(), c.blue);
    }
}

TEST (GoniometerView, PlotsOnlyInsideTheCanvasBorder)
{
    Goniometer g;
    auto& pixels = dynamic_cast<FadingCanvasPixelRenderer&> (g.renderer());
    for (const auto& p : std::vector<juce::Point<int>>{{0, 10}, {10, 0}, {canvasSize, 10}, {10, canvasSize}, {-3, -3}})
        pixels.plotPixel (p.x, p.y);
    EXPECT_TRUE (g.litPixels().empty());

    pixels.plotPixel (1, 1);
    pixels.plotPixel (canvasSize - 1, canvasSize - 1);
    EXPECT_EQ (g.litPixels().size(), 2u);
}

TEST (GoniometerView, GainLabelCyclesThroughThreeSteps)
{
    Goniometer g;
    g.view.addToDesktop (0);
    g.view.setVisible (true);
    auto& label = g.view.getGainLabel();
    EXPECT_EQ (label.getName(), "input gain label");
    EXPECT_EQ (label.getText(), " 0dB");

    struct Step
    {
        const char* text;
        float gain;
    };
    const Step steps[] = {{"+3dB", 1.5f}, {"+6dB", 2.0f}, {" 0dB", 1.0f}, {"+3dB", 1.5f}};
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.text);
        clickInto (label, label.getLocalBounds().getCentre(), robotLeftButton);
        EXPECT_EQ (label.getText(), s.text);
        EXPECT_FLOAT_EQ (g.measurer.getPointBuffer().gain.get(), s.gain);
    }

    // A text outside the list counts as before the first step.
    label.setText ("?", juce::dontSendNotification);
    clickInto (label, label.getLocalBounds().getCentre(), robotLeftButton);
    EXPECT_EQ (label.getText(), " 0dB");

    // A click on the screen, away from the label, changes nothing.
    clickInto (g.view, {viewSize / 2, viewSize / 2}, robotLeftButton);
    EXPECT_EQ (label.getText(), " 0dB");
}

TEST (GoniometerView, GainStepScalesNewPointsAndRedrawsAtOnce)
{
    Goniometer g;
    g.view.addToDesktop (0);
    g.view.setVisible (true);
    auto& label = g.view.getGainLabel();
    clickInto (label, label.getLocalBounds().getCentre(), robotLeftButton); // +3dB
    clickInto (label, label.getLocalBounds().getCentre(), robotLeftButton); // +6dB: gain 2

    // Mid 0.5 doubled: a whole quarter below the centre. The click itself draws what waits.
    g.writeConstant (0.25f, 0.25f, 3);
    clickInto (label, label.getLocalBounds().getCentre(), robotLeftButton); // back to 0 dB
    EXPECT_TRUE (g.rowLit (centre + quarter));
    EXPECT_FALSE (g.rowLit (centre + quarter / 2));
}

TEST (GoniometerView, BatchesFarAboveTheRunningAverageAreDropped)
{
    Goniometer g;
    struct Step
    {
        int count;
        float level;    // both channels: mid 2 × level lands in its own row
        double average; // the running average after the batch
        bool drawn;     // plotted (a batch above three times the average is not)
    };
    // Below 100 points the average restarts at the batch's size; then a = 0.02 c + 0.98 a.
    const Step steps[] = {
        {50, -0.6f, 50.0, true},
        {400, -0.3f, 400.0, true},
        {1300, 0.3f, 418.0, false}, // 1300 > 3 × 418
        {1200, 0.6f, 433.64, true}, // 1200 <= 3 × 433.64
    };

    std::int64_t dropped = 0;
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.count);
        g.writeConstant (s.level, s.level, s.count);
        g.view.newDataAvailable();
        EXPECT_NEAR (g.view.getBatchStatistics().averageBatchSize, s.average, 1e-9);
        if (! s.drawn)
            dropped += s.count;
        EXPECT_EQ (g.view.getBatchStatistics().pointsDropped, dropped);
    }

    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.level);
        const int row = juce::roundToInt ((float)centre + (float)quarter * 2.0f * s.level);
        EXPECT_EQ (g.rowLit (row), s.drawn);
    }
}

TEST (GoniometerView, AfterAStallTheFullBufferIsSkipped)
{
    Goniometer g;
    // Thirty batches a second at 48 kHz.
    for (int i = 0; i < 10; ++i)
    {
        g.writeConstant (0.1f, 0.1f, 1600);
        g.view.newDataAvailable();
    }
    // The message thread was held up: the buffer filled and the rest was dropped by the writer.
    g.writeConstant (-0.5f, -0.5f, 20000);
    EXPECT_EQ (g.measurer.getPointBuffer().getWriteCount(), g.measurer.getPointBuffer().getCapacity());
    g.view.newDataAvailable();
    EXPECT_FALSE (g.rowLit (centre - quarter));

    // The next ordinary batch is drawn again.
    g.writeConstant (-0.5f, -0.5f, 1600);
    g.view.newDataAvailable();
    EXPECT_TRUE (g.rowLit (centre - quarter));
}

TEST (GoniometerView, TooSmallAViewGetsNoCanvas)
{
    Goniometer g (2 * GoniometerComponent::screenMargin + 40);
    EXPECT_FALSE (g.canvas().isValid());
    EXPECT_TRUE (g.renderer().getCanvas().getBounds().isEmpty());
    g.writeConstant (0.2f, 0.2f, 100);
    g.view.newDataAvailable(); // nothing is plotted, nothing breaks

    // Grown to a usable size, it gets a cleared canvas of its screen's size.
    g.view.setSize (viewSize, viewSize);
    ASSERT_TRUE (g.canvas().isValid());
    EXPECT_EQ (g.canvas().getWidth(), canvasSize);
    EXPECT_EQ (g.renderer().getCanvas().getBounds(), g.view.getScreenArea());
    EXPECT_TRUE (g.litPixels().empty());
}

TEST (GoniometerView, RenderMethodRebuildsTheRendererOnlyWhenItChanges)
{
    Goniometer g;
    EXPECT_EQ (g.view.getRenderMethod(), 1);
    auto* first = g.view.getRenderer();
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->getName(), "draw pixels on a fading canvas");

    g.view.setRenderMethod (1);
    EXPECT_EQ (g.view.getRenderer(), first);

    g.view.setRenderMethod (2);
    EXPECT_EQ (g.view.getRenderMethod(), 2);
    // One canvas child, still listening: new points are drawn.
    int canvases = 0;
    for (auto* child : g.view.getChildren())
        canvases += child->getName() == "canvas" ? 1 : 0;
    EXPECT_EQ (canvases, 1);
    g.writeConstant (0.0f, 0.0f, 3);
    g.measurer.notifyNewData();
    EXPECT_TRUE (g.rowLit (centre));
}

TEST (GoniometerView, FrameFollowsTheMainViewsCurrentRecord)
{
    // The main view holds the settings; the goniometer finds them through its parent.
    OvnPlugin plugin (nullptr, OvnPlugin::Hosting::pluginHost);
    auto& settings = plugin.getSettings();
    OvnComponent mainView (plugin, settings, plugin.getOverloadHistory(), plugin.getConstrainer(), true);
    mainView.setSize (400, 400);
    GoniometerMeasurer measurer;
    GoniometerComponent view (measurer, viewSize);
    mainView.addAndMakeVisible (view);

    struct Case
    {
        const char* name;
        int displayType, placement;
        bool lightLeftEdge; // the light bevel, or the dark shade of a goniometer beside needle faces
        bool darkTopEdge;   // the shaded top strip of a needle display's goniometer
    };
    const Case cases[] = {
        {"needle display, goniometer beside", 30, 2, false, true},
        {"needle display, goniometer below", 30, 1, true, true},
        {"bar display", 70, 2, true, false},
        {"bar display, below", 70, 1, true, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto& record = settings.getCurrentMeterTypeSettings();
        record.displayType = c.displayType;
        record.goniometerPlacement = c.placement;
        const auto image = view.createComponentSnapshot (view.getLocalBounds(), true, 1.0f);

        const auto left = image.getPixelAt (1, viewSize / 2);
        EXPECT_EQ (left.getBrightness() > 0.3f, c.lightLeftEdge) << left.toDisplayString (true);
        // Near the right end of the top strip, where the needle frames' shading is darkest.
        const auto top = image.getPixelAt (viewSize - 15, 5);
        EXPECT_EQ (top.getBrightness() < 0.2f, c.darkTopEdge) << top.toDisplayString (true);

        // The screen inside is green in every frame.
        const auto screen = image.getPixelAt (viewSize / 4, viewSize / 2 + 3);
        EXPECT_GT (screen.getGreen(), 3 * screen.getRed());
    }
    mainView.removeChildComponent (&view);
}

TEST (GoniometerView, ScreenAndGraticuleStayAtTwiceTheScale)
{
    Goniometer g;
    const auto one = g.view.createComponentSnapshot (g.view.getLocalBounds(), true, 1.0f);
    const auto two = g.view.createComponentSnapshot (g.view.getLocalBounds(), true, 2.0f);
    ASSERT_EQ (two.getWidth(), 2 * viewSize);

    // The dashed vertical axis runs through the centre column at both scales: a darker pixel
    // than its neighbours a few pixels across.
    const auto axisAt = [] (const juce::Image& image, int scale, int y)
    {
        const int c = viewSize / 2 * scale;
        return image.getPixelAt (c, y * scale).getGreen() < image.getPixelAt (c + 4 * scale, y * scale).getGreen();
    };
    int darkerOne = 0, darkerTwo = 0;
    for (int y = GoniometerComponent::screenMargin + 2; y < viewSize / 2 - 2; ++y)
    {
        darkerOne += axisAt (one, 1, y) ? 1 : 0;
        darkerTwo += axisAt (two, 2, y) ? 1 : 0;
    }
    // Dashes of 3 on and 3 off: about half of the axis is drawn (more with the dashes' soft ends).
    const int length = viewSize / 2 - GoniometerComponent::screenMargin - 4;
    EXPECT_GT (darkerOne, length * 3 / 10);
    EXPECT_LT (darkerOne, length * 8 / 10);
    EXPECT_NEAR (darkerTwo, darkerOne, 8);
}

TEST (GoniometerView, EachCanvasPixelIsASharpSquareAtWholeScales)
{
    Goniometer g;
    g.view.setDecay (0.3f);
    const auto tone = testsupport::sine (997.0, 48000.0, 0.6, 1600);
    // Two batches: the first one faded, so the canvas holds pixels of more than one alpha.
    g.write (tone, scaled (tone, -0.5f));
    g.view.newDataAvailable();
    g.write (scaled (tone, 0.5f), tone);
    g.view.newDataAvailable();
    ASSERT_FALSE (g.litPixels().empty());

    auto& canvas = g.renderer().getCanvas();
    const juce::Image::BitmapData source (g.canvas(), juce::Image::BitmapData::readOnly);
    for (const int scale : {2, 3, 2, 1})
    {
        SCOPED_TRACE (scale);
        // Over nothing (a transparent picture) a blended pixel is the canvas pixel itself.
        const auto picture = canvas.createComponentSnapshot (canvas.getLocalBounds(), true, (float)scale);
        ASSERT_EQ (picture.getWidth(), canvasSize * scale);
        const juce::Image::BitmapData shown (picture, juce::Image::BitmapData::readOnly);
        int wrong = 0;
        for (int y = 0; y < shown.height; ++y)
            for (int x = 0; x < shown.width; ++x)
                if (reinterpret_cast<const juce::PixelARGB*> (shown.getPixelPointer (x, y))->getNativeARGB() !=
                    reinterpret_cast<const juce::PixelARGB*> (source.getPixelPointer (x / scale, y / scale))
                        ->getNativeARGB())
                    ++wrong;
        EXPECT_EQ (wrong, 0);
    }
}

} // namespace goniometercomponenttest
