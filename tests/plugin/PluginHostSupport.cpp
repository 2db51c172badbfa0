/*
 * Gives the plug-in host tests their two formats, each with what it loads and what it can carry,
 * and edits the plug-in's settings inside a saved state. hostStateWithSettings finds the plug-in's
 * base-64 block in the VST3 host's XML or the LV2 host's Turtle, decodes it, lets
 * pluginBlockWithSettings rewrite the settings element, and writes it back in place. TestPlayHead
 * and toneWithBurstAt5s supply the transport and the signal that the audio tests process. A
 * leak-suppression list hides allocations made by the LV2 host's world.
 */
#include "PluginHostSupport.h"

#include <cmath>
#include <cstring>

namespace pluginhost
{
namespace
{
std::unique_ptr<juce::AudioPluginFormat> createVst3()
{
    return std::make_unique<juce::VST3PluginFormat>();
}

std::unique_ptr<juce::AudioPluginFormat> createLv2()
{
    // The LV2 world knows the bundles of the folders searched: the build folder's only.
    auto format = std::make_unique<juce::LV2PluginFormat>();
    // The search path is the bundle's parent folder, searched recursively and synchronously, so
    // the world holds the build folder's bundles only.
    format->searchPathsForPlugins (
        juce::FileSearchPath (juce::File (QV_PLUGIN_LV2_BUNDLE).getParentDirectory().getFullPathName()), true, false);
    return format;
}
} // namespace

const std::vector<Format>& allFormats()
{
    // Built once on first call. VST3 is found by its bundle path, LV2 by the plug-in's URI, and
    // the two flags record that only VST3 offers every layout and passes a frame rate.
    static const std::vector<Format> formats{{"VST3", createVst3, QV_PLUGIN_VST3_BUNDLE, true, true},
                                             {"LV2", createLv2, lv2Uri, false, false}};
    return formats;
}

juce::MemoryBlock pluginBlockWithSettings (const juce::MemoryBlock& block,
                                           const std::function<void (juce::XmlElement&)>& edit)
{
    auto root = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int)block.getSize());
    // The settings element is the root's first child; a block with none cannot be edited, so the
    // empty block tells the caller so.
    if (root == nullptr || root->getFirstChildElement() == nullptr)
        return {};
    edit (*root->getFirstChildElement());

    juce::MemoryBlock result;
    juce::AudioProcessor::copyXmlToBinary (*root, result);
    // The length sits little-endian after the four magic bytes and counts the XML only, so the
    // block ends after the 8-byte header, the XML and its one terminating byte. For example, a
    // length of 100 in a 150-byte block gives end 109, and the last 41 bytes are carried over
    // unchanged.
    const auto length = (size_t)juce::ByteOrder::littleEndianInt (static_cast<const char*> (block.getData()) + 4);
    // Clamped so that a length larger than the block appends nothing rather than reading past it.
    const auto end = juce::jmin (block.getSize(), 8 + length + 1);
    result.append (static_cast<const char*> (block.getData()) + end, block.getSize() - end);
    return result;
}
juce::String settingOfPluginBlock (const juce::MemoryBlock& block, const juce::String& attribute)
{
    auto root = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int)block.getSize());
    if (root == nullptr || root->getFirstChildElement() == nullptr)
        return {};
    return root->getFirstChildElement()->getStringAttribute (attribute);
}

juce::File vst3Bundle()
{
    return juce::File (QV_PLUGIN_VST3_BUNDLE);
}

void PrintTo (const Format& format, std::ostream* out)
{
    *out << format.name;
}

juce::MemoryBlock stateOf (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock block;
    instance.getStateInformation (block);
    return block;
}

juce::MemoryBlock hostStateWithSettings (const juce::MemoryBlock& hostState,
                                         const std::function<void (juce::XmlElement&)>& edit)
{
    const auto patchToken = [&edit] (const juce::String& token) -> juce::String
    {
        juce::MemoryBlock inner;
        // The token must decode and hold at least the 8-byte header plus one byte, starting with
        // the plug-in's magic.
        if (! inner.fromBase64Encoding (token) || inner.getSize() < 9 || std::memcmp (inner.getData(), "VC2!", 4) != 0)
            return {};
        const auto patched = pluginBlockWithSettings (inner, edit);
        return patched.isEmpty() ? juce::String() : patched.toBase64Encoding();
    };

    // Text that parses as the framework's binary XML is the VST3 host's state; anything else is
    // read as Turtle below.
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int)hostState.getSize()))
    {
        auto* component = xml->getChildByName ("IComponent");
        if (component == nullptr)
            return {};
        const auto patched = patchToken (component->getAllSubText().trim());
        if (patched.isEmpty())
            return {};
        component->deleteAllTextElements();
        component->addTextElement (patched);
        juce::MemoryBlock result;
        juce::AudioProcessor::copyXmlToBinary (*xml, result);
        return result;
    }

    // Turtle: the first quoted base-64 text that holds the plug-in's block.
    const auto text = hostState.toString();
    for (int start = text.indexOfChar ('"'); start >= 0; start = text.indexOfChar (start + 1, '"'))
    {
        const int end = text.indexOfChar (start + 1, '"');
        if (end < 0)
            break;
        const auto token = text.substring (start + 1, end);
        const auto patched = patchToken (token);
        if (patched.isNotEmpty())
        {
            // Only the text between the quotes is replaced, so the quotes and the rest of the
            // Turtle stay as they were.
            const auto replaced = text.substring (0, start + 1) + patched + text.substring (end);
            return juce::MemoryBlock (replaced.toRawUTF8(), replaced.getNumBytesAsUTF8());
        }
        // Without this, the loop would take this closing quote as the next opening one and test
        // the text between two strings as a token.
        start = end;
    }
    return {};
}

juce::MemoryBlock hostStateWithSetting (const juce::MemoryBlock& hostState, const juce::String& attribute,
                                        const juce::String& value)
{
    return hostStateWithSettings (hostState,
                                  [&] (juce::XmlElement& settings) { settings.setAttribute (attribute, value); });
}

void TestPlayHead::moveTo (juce::int64 sample, bool playing)
{
    info.setTimeInSamples (sample);
    info.setTimeInSeconds ((double)sample / sampleRate);
    info.setIsPlaying (playing);
    info.setFrameRate (juce::AudioPlayHead::fps25);
    // A host sends its frame rate to a VST3 only together with the session's time-code origin.
    info.setEditOriginTime (0.0);
    info.setBpm (120.0);
    info.setTimeSignature (juce::AudioPlayHead::TimeSignature{});
    // At 120 bpm there are two quarter notes a second: sample 96000 at 48 kHz is 2 s, which gives
    // 4.0 quarter notes.
    info.setPpqPosition ((double)sample / sampleRate * 2.0);
}

float toneWithBurstAt5s (int sampleIndex, int channel)
{
    const double t = sampleIndex / sampleRate;
    // A gain of 0.1 is -20 dBFS; the burst covers samples 240000 to 244799, and each channel is
    // shifted by half a radian.
    const double gain = (t >= 5.0 && t < 5.1) ? 1.0 : 0.1;
    return (float)(gain * std::sin (2.0 * juce::MathConstants<double>::pi * 997.0 * t + channel * 0.5));
}
} // namespace pluginhost

// Under AddressSanitizer: the LV2 host's world (JUCE's bundled lilv), loaded once from the default
// folders and again from the build folder, keeps the plug-in classes and the path option of the
// first load unfreed. Host side only; the plug-in's own leaks still show.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions()
{
    // One suppression pattern per line, each matching a lilv function in the leak's stack.
    return "leak:lilv_world_load_plugin_classes\nleak:lilv_world_set_option\n";
}
