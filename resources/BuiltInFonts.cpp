#include "resources/BuiltInFonts.h"

#include <EmbeddedResources.h>

juce::Typeface::Ptr loadBuiltInFont (BuiltInFont font)
{
    const char* data = nullptr;
    int size = 0;

    switch (font)
    {
    case BuiltInFont::sans:
        data = EmbeddedResources::DejaVuSans_ttf;
        size = EmbeddedResources::DejaVuSans_ttfSize;
        break;
    case BuiltInFont::sansBold:
        data = EmbeddedResources::DejaVuSansBold_ttf;
        size = EmbeddedResources::DejaVuSansBold_ttfSize;
        break;
    case BuiltInFont::mono:
        data = EmbeddedResources::LiberationMonoRegular_ttf;
        size = EmbeddedResources::LiberationMonoRegular_ttfSize;
        break;
    }

    if (data == nullptr || size <= 0)
        return nullptr;

    auto face = juce::Typeface::createSystemTypefaceFor (data, (size_t)size);

    // The framework hands back a face without a name when the data is not a font it can read.
    if (face == nullptr || face->getName().isEmpty())
        return nullptr;

    return face;
}
