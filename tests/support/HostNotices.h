#pragma once

#include "engine/OvnPlugin.h"
#include "settings/MeterSettings.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <thread>

namespace testsupport
{
/** What a processor tells its host about its state outside the parameters (which a host takes for
    an edit: it marks its session modified and asks for a save on quit), counted while this listens
    to the processor. */
class HostNotices : private juce::AudioProcessorListener
{
public:
    explicit HostNotices (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~HostNotices() override { processor.removeListener (this); }

    int count() const noexcept { return stateChanges.load(); }
    bool any() const noexcept { return count() > 0; }

private:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.nonParameterStateChanged)
            ++stateChanges;
    }

    juce::AudioProcessor& processor;
    std::atomic<int> stateChanges{0};

    JUCE_DECLARE_NON_COPYABLE (HostNotices)
};

/** The settings element of the state block a host saves on a thread of its own, as it saves a
    session (such a save waits for no other thread, so the calling message thread may wait for it);
    null when the block holds none. */
inline std::unique_ptr<juce::XmlElement> settingsSavedByAHostThread (OvnPlugin& plugin)
{
    juce::MemoryBlock block;
    std::thread host ([&] { plugin.getStateInformation (block); });
    host.join();
    auto root = juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
    if (root == nullptr || ! root->hasTagName (OvnPlugin::stateRootTag))
        return nullptr;
    if (auto* element = root->getChildByName (settingsRootTag))
        return std::make_unique<juce::XmlElement> (*element);
    return nullptr;
}
} // namespace testsupport
