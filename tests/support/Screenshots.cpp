#include "support/Screenshots.h"

#include <gtest/gtest.h>

void writeScreenshot (const juce::Image& image, const juce::String& fileName)
{
    const auto folder = juce::File (QV_SCREENSHOT_DIR);
    ASSERT_TRUE (folder.createDirectory()) << folder.getFullPathName();
    const auto file = folder.getChildFile (fileName);
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk()) << file.getFullPathName();
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
}

bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

juce::Image ownPicture (juce::Component& component, float scale)
{
    juce::Image image (juce::Image::RGB, juce::roundToInt ((float)component.getWidth() * scale),
                       juce::roundToInt ((float)component.getHeight() * scale), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    component.paint (g);
    return image;
}
