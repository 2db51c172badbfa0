// The LV2 module instantiated by a minimal lilv host, the way hosts outside JUCE do it, with the
// block-length options at each integer width hosts pass: the 32-bit atom:Int, the 64-bit value some
// hosts (Audacity 3.2) store under atom:Int, and atom:Long. The instance is made and passes the
// audio through unchanged; the options' rewriting itself is tested in Lv2IntOptionsTest.cpp.

#include "Lv2TestHost.h"
#include "support/LeftoverChildren.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/urid/urid.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace lv2optionshost
{
using namespace lv2testhost;

// The module's framework forks helpers (gsettings) while the host's threads run; GoogleTest's own
// main ends this program, and this object, destroyed as it exits, ends what they left running.
const LeftoverChildren leftoverChildren;

constexpr double hostSampleRate = 48000.0;
constexpr int maxBlock = 512;

struct OptionWidth
{
    const char* name;
    const char* typeUri;
    uint32_t size;
};

void PrintTo (const OptionWidth& width, std::ostream* out)
{
    *out << width.name;
}

/** The block-length options at one width, each value stored as the host stores it. */
class BlockLengthOptions
{
public:
    BlockLengthOptions (UridMap& urids, const OptionWidth& width)
    {
        const auto type = urids.map (width.typeUri);
        const int64_t lengths[] = {1, maxBlock, maxBlock};
        const char* keys[] = {LV2_BUF_SIZE__minBlockLength, LV2_BUF_SIZE__maxBlockLength,
                              LV2_BUF_SIZE__nominalBlockLength};
        for (size_t i = 0; i < 3; ++i)
        {
            if (width.size == sizeof (int32_t))
                narrowValues[i] = static_cast<int32_t> (lengths[i]);
            else
                wideValues[i] = lengths[i];
            const void* value = width.size == sizeof (int32_t) ? static_cast<const void*> (&narrowValues[i])
                                                               : static_cast<const void*> (&wideValues[i]);
            options.push_back ({LV2_OPTIONS_INSTANCE, 0, urids.map (keys[i]), width.size, type, value});
        }
        options.push_back ({LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_PARAMETERS__sampleRate), sizeof (float),
                            urids.map (LV2_ATOM__Float), &sampleRate});
        options.push_back ({LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr});
    }

    const LV2_Options_Option* data() const { return options.data(); }

private:
    int32_t narrowValues[3]{};
    int64_t wideValues[3]{};
    float sampleRate = static_cast<float> (hostSampleRate);
    std::vector<LV2_Options_Option> options;
};

class Lv2OptionsHostTest : public ::testing::TestWithParam<OptionWidth>
{
};

TEST_P (Lv2OptionsHostTest, InstantiatesAndPassesAudioUnchanged)
{
    auto world = loadBundle();
    const LilvPlugin* plugin = findPlugin (*world);
    ASSERT_NE (plugin, nullptr) << "no plug-in in " << QV_PLUGIN_LV2_BUNDLE;

    UridMap urids;
    const BlockLengthOptions options (urids, GetParam());
    const LV2_Feature mapFeature{LV2_URID__map, &urids.feature};
    const LV2_Feature optionsFeature{LV2_OPTIONS__options, const_cast<LV2_Options_Option*> (options.data())};
    const LV2_Feature boundedFeature{LV2_BUF_SIZE__boundedBlockLength, nullptr};
    const LV2_Feature* features[] = {&mapFeature, &optionsFeature, &boundedFeature, nullptr};

    Instance instance (lilv_plugin_instantiate (plugin, hostSampleRate, features));
    ASSERT_NE (instance, nullptr);

    // Every port connected: audio to its buffers, controls to their defaults, atoms to sequences.
    ConnectedPorts ports (*world, *plugin, *instance, urids, maxBlock);
    auto& audioIn = ports.audioIn;
    auto& audioOut = ports.audioOut;
    ASSERT_FALSE (audioIn.empty());
    ASSERT_EQ (audioIn.size(), audioOut.size());

    lilv_instance_activate (instance.get());
    int sampleIndex = 0;
    for (int block = 0; block < 8; ++block)
    {
        for (size_t channel = 0; channel < audioIn.size(); ++channel)
            for (int i = 0; i < maxBlock; ++i)
                audioIn[channel][static_cast<size_t> (i)] =
                    0.5f * static_cast<float> (std::sin (0.05 * (sampleIndex + i) + static_cast<double> (channel)));
        sampleIndex += maxBlock;
        ports.prepareAtoms();

        lilv_instance_run (instance.get(), maxBlock);

        for (size_t channel = 0; channel < audioIn.size(); ++channel)
            ASSERT_EQ (audioOut[channel], audioIn[channel]) << "block " << block << ", channel " << channel;
    }
    lilv_instance_deactivate (instance.get());
}

INSTANTIATE_TEST_SUITE_P (IntegerWidths, Lv2OptionsHostTest,
                          ::testing::Values (OptionWidth{"Int32", LV2_ATOM__Int, sizeof (int32_t)},
                                             OptionWidth{"Int64", LV2_ATOM__Int, sizeof (int64_t)},
                                             OptionWidth{"Long64", LV2_ATOM__Long, sizeof (int64_t)}),
                          [] (const ::testing::TestParamInfo<OptionWidth>& param)
                          { return std::string (param.param.name); });
} // namespace lv2optionshost
