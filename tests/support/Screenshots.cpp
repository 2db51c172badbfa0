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
