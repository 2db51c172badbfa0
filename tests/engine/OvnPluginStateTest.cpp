// The processor's state block: its byte format, the round trip of every setting, the blocks it
// rejects, and thousands of random and mutated blocks.

#include "ProcessorTestSupport.h"

#include "engine/OvnPlugin.h"
#include "support/AllocationGuard.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace
{
// Copies the bytes that getStateInformation writes into a vector, so the cases below can index,
// cut and overwrite single bytes of a saved block.
std::vector<char> stateOf (OvnPlugin& plugin)
{
    juce::MemoryBlock block;
    plugin.getStateInformation (block);
    const auto* bytes = static_cast<const char*> (block.getData());
    return std::vector<char> (bytes, bytes + block.getSize());
}

// getSettings is called through a const_cast, and the settings are compared as the text of their
// XML: two processors hold the same settings when these strings are equal.
juce::String settingsXml (const OvnPlugin& plugin)
{
    return const_cast<OvnPlugin&> (plugin).getSettings().createXml()->toString();
}

/** Changes settings of every kind away from their defaults. */
void changeSettings (MeterSettings& s)
{
    // Covers the meter type, gains, flags, channel numbers, a bit set, a weight list, limits, a
    // text path and per-type records. The folder holds spaces and a comma so the round trip shows
    // such a value survives as one attribute.
    s.currentType = MeterType::Loudness_EBU;
    s.monoGainReductionDb = -3;
    s.alwaysOnTop = true;
    s.showPeaks = true;
    s.showPhase = false;
    s.chan1 = 4;
    s.chan2 = 5;
    s.phaseChan1 = 2;
    s.phaseChan2 = 3;
    s.peakLogChans.edit().setBit (3);
    s.channelWeights = {0, 0, 1, 2};
    s.loudnessRangeLimit = 12.5;
    s.momentaryLoudnessLimit = 6.0f;
    s.peakLoggingTimecodeTypeId = 4;
    s.lastPeakLogFolder = "/tmp/logs with spaces, and a comma";
    s.lastBarLength = 600;
    auto& ebu = s.getMeterTypeSettings (MeterType::Loudness_EBU);
    ebu.displayType = 70;
    ebu.isGoniometerEnabled = true;
    ebu.referenceLevel = -24.0;
    ebu.enableSpeechGatedLoudness = true;
    auto& bbc = s.getMeterTypeSettings (MeterType::TypeIIa_BBC);
    bbc.integrationTime = 12;
    bbc.peakHoldTime = -1.0;
    // The first channel display may be absent, so it is changed only when present.
    if (auto* first = s.channelDisplays[0])
        first->channelNum = 7;
}

// Overwrites bytes 4 to 7, the stored length, in little-endian order on any machine. The block
// needs at least 8 bytes; callers either check this or pass a saved block, which is longer.
std::vector<char> withLength (std::vector<char> block, std::int32_t length)
{
    const auto le = juce::ByteOrder::swapIfBigEndian (static_cast<juce::uint32> (length));
    std::memcpy (block.data() + 4, &le, 4);
    return block;
}

/** A block in the state wrapper around the given text. */
std::vector<char> wrap (const std::string& text)
{
    // Builds the same header the loader checks: the magic number that saved blocks start with, a
    // length field, the text, then a terminating zero byte.
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    out.writeInt (static_cast<int> (text.size() + 1));
    out.write (text.data(), text.size());
    out.writeByte (0);
    out.flush();
    const auto* bytes = static_cast<const char*> (block.getData());
    return std::vector<char> (bytes, bytes + block.getSize());
}
} // namespace

TEST (OvnPluginState, TheBlockWrapsTheSettingsXmlOnOneLine)
{
    OvnPlugin plugin;
    const auto block = stateOf (plugin);

    // A block holds 8 header bytes and a final zero, so more than 9 bytes means the XML text is
    // not empty.
    ASSERT_GT (block.size(), 9u);
    EXPECT_EQ (std::string (block.data(), 4), "VC2!");
    juce::uint32 length = 0;
    std::memcpy (&length, block.data() + 4, 4);
    // The stored length counts only the text: it leaves out the 8 header bytes and the final zero.
    EXPECT_EQ (juce::ByteOrder::swapIfBigEndian (length), block.size() - 9);
    EXPECT_EQ (block.back(), '\0');

    // The text runs from offset 8 up to, but not including, the final zero.
    const std::string text (block.data() + 8, block.size() - 9);
    EXPECT_EQ (text.find ('\n'), std::string::npos);
    EXPECT_EQ (text.find ('\r'), std::string::npos);
    // rfind from position 0 only matches at the start, so this checks that the text begins with
    // the declaration followed directly by the root tag.
    EXPECT_EQ (text.rfind ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <MYPLUGINSETTINGS", 0), 0u);

    const auto xml = juce::parseXML (juce::String::fromUTF8 (text.data(), static_cast<int> (text.size())));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "MYPLUGINSETTINGS");
    // The root holds exactly one element, the settings element.
    ASSERT_EQ (xml->getNumChildElements(), 1);
    EXPECT_EQ (xml->getChildElement (0)->getTagName(), "Quorvalen");
}

TEST (OvnPluginState, ARoundTripRestoresEverySetting)
{
    OvnPlugin source;
    changeSettings (source.getSettings());
    const auto block = stateOf (source);

    OvnPlugin target;
    // The two processors must differ first, or the comparison after loading would pass without
    // anything being restored.
    ASSERT_NE (settingsXml (target), settingsXml (source));
    target.setStateInformation (block.data(), static_cast<int> (block.size()));
    EXPECT_EQ (settingsXml (target), settingsXml (source));
    EXPECT_EQ (target.getSettings().lastPeakLogFolder, "/tmp/logs with spaces, and a comma");
    EXPECT_EQ (target.getSettings().getMeterTypeSettings (MeterType::Loudness_EBU).referenceLevel, -24.0);
}

TEST (OvnPluginState, AcceptedBlocksAndTheirVariants)
{
    OvnPlugin source;
    changeSettings (source.getSettings());
    const auto block = stateOf (source);
    const auto expected = settingsXml (source);

    // The XML text of the saved block, used to build variants of it.
    juce::String text (block.data() + 8, block.size() - 9);

    struct Row
    {
        const char* name;
        std::vector<char> bytes;
        bool restoresSource; // false: every setting back to its default
    };
    // The root tag is matched in any letter case, and a stored length longer than the data still
    // loads. A right root without the settings element loads, and it leaves the settings at what
    // reading no element gives.
    const Row rows[] = {
        {"root name in other letter case", wrap (text.replace ("MYPLUGINSETTINGS", "myPluginSettings").toStdString()),
         true},
        {"stored length beyond the data", withLength (block, static_cast<std::int32_t> (block.size() + 1000)), true},
        {"right root without settings", wrap ("<MYPLUGINSETTINGS/>"), false},
        {"right root, other child", wrap ("<MYPLUGINSETTINGS><Other a=\"1\"/></MYPLUGINSETTINGS>"), false},
    };

    // What reading no settings element does to the target's settings.
    MeterSettings reset;
    // The reference starts from the same changed values and the same lastBarLength as each target.
    // Whatever readFromXml (nullptr) keeps or resets, it then equals the state a target ends in.
    changeSettings (reset);
    reset.lastBarLength = 777;
    reset.readFromXml (nullptr);
    const auto defaults = reset.createXml()->toString();

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        OvnPlugin target;
        // Each target starts away from the defaults, so a reset or a load shows in the comparison.
        changeSettings (target.getSettings());
        target.getSettings().lastBarLength = 777; // differs from the source
        processortest::ChangeCounter counter;
        target.addChangeListener (&counter);

        target.setStateInformation (row.bytes.data(), static_cast<int> (row.bytes.size()));
        // The change message is sent asynchronously, so the pending messages are dispatched before
        // the counter is read.
        target.dispatchPendingMessages();
        EXPECT_EQ (settingsXml (target), row.restoresSource ? expected : defaults);
        EXPECT_EQ (counter.calls, 1) << "a loaded block sends the change message";
        target.removeChangeListener (&counter);
    }
}

TEST (OvnPluginState, RejectedBlocksChangeNothing)
{
    OvnPlugin source;
    const auto good = stateOf (source);

    // A fixed seed keeps the noise the same on every run.
    juce::Random random (7);
    std::vector<char> noise (300);
    for (auto& b : noise)
        b = static_cast<char> (random.nextInt (256));
    std::vector<char> badMagic = good;
    // Only the fourth byte of the magic number changes; the length and text stay valid.
    badMagic[3] = '?';

    struct Row
    {
        const char* name;
        std::vector<char> bytes;
    };
    // The "8 bytes" row has a header and no text. "XML cut short" keeps a stored length beyond the
    // data and has no final zero.
    const Row rows[] = {
        {"empty", {}},
        {"8 bytes", std::vector<char> (good.begin(), good.begin() + 8)},
        {"wrong magic number", badMagic},
        {"stored length 0", withLength (good, 0)},
        {"negative stored length", withLength (good, -5)},
        {"not XML", wrap ("this is not XML at all")},
        {"XML cut short", std::vector<char> (good.begin(), good.begin() + static_cast<long> (good.size() / 2))},
        {"wrong root", wrap ("<OTHERSETTINGS><Quorvalen version=\"30607\"/></OTHERSETTINGS>")},
        {"random bytes", noise},
        // Documents the framework's own XML parser would hang on or read past the end of: the
        // block is outside input and goes through the checked loader first.
        {"processing instruction inside an element", wrap ("<MYPLUGINSETTINGS><?\?>l")},
        {"character reference cut off at the end", wrap ("<MYPLUGINSETTINGS>&#x")},
        {"lone byte of a cut-off character", wrap ("<MYPLUGINSETTINGS>\xC3")},
        {"overlong UTF-8 in a label",
         wrap ("<MYPLUGINSETTINGS><Quorvalen version=\"30607\" label=\"\xE0\x81\x88\"/></MYPLUGINSETTINGS>")},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        OvnPlugin target;
        // Each target is moved away from the defaults, so a reset would show as a change.
        changeSettings (target.getSettings());
        const auto before = settingsXml (target);
        processortest::ChangeCounter counter;
        target.addChangeListener (&counter);

        target.setStateInformation (row.bytes.data(), static_cast<int> (row.bytes.size()));
        target.dispatchPendingMessages();
        EXPECT_EQ (settingsXml (target), before);
        EXPECT_EQ (counter.calls, 0) << "headless, nothing loaded: no change message";
        target.removeChangeListener (&counter);
    }

    OvnPlugin target;
    const auto before = settingsXml (target);
    // A null pointer with a nonzero size must leave the settings untouched.
    target.setStateInformation (nullptr, 100);
    EXPECT_EQ (settingsXml (target), before);
}

// Thousands of random blocks (with and without the right header) and of mutated real blocks
// (flipped, cut, inserted and repeated bytes, changed lengths): never a crash; a block without
// the right header changes nothing, and whatever a mutated block loads saves again.
TEST (OvnPluginState, SurvivesRandomAndMutatedBlocks)
{
    OvnPlugin source;
    changeSettings (source.getSettings());
    const auto good = stateOf (source);

    OvnPlugin target;
    const auto defaults = settingsXml (target);
    // A fixed seed makes any failure repeat on the next run.
    juce::Random random (20240519);

    const auto randomBytes = [&random]
    {
        // Each random block has 0 to 199 bytes.
        std::vector<char> bytes (static_cast<std::size_t> (random.nextInt (200)));
        for (auto& b : bytes)
            b = static_cast<char> (random.nextInt (256));
        return bytes;
    };

    // Without the right magic number nothing is loaded.
    for (int round = 0; round < 1000; ++round)
    {
        auto bytes = randomBytes();
        // A random block that happens to begin with the right magic number gets its first byte
        // changed, so this loop only feeds blocks with a wrong header.
        if (bytes.size() >= 4 && std::memcmp (bytes.data(), "VC2!", 4) == 0)
            bytes[0] = 'X';
        target.setStateInformation (bytes.data(), static_cast<int> (bytes.size()));
    }
    ASSERT_EQ (settingsXml (target), defaults);

    // With it, and a stored length that may be anything.
    for (int round = 0; round < 1000; ++round)
    {
        auto bytes = randomBytes();
        // Blocks shorter than 8 bytes are skipped because withLength writes bytes 4 to 7.
        if (bytes.size() < 8)
            continue;
        std::memcpy (bytes.data(), "VC2!", 4);
        // The stored length is drawn from -50 to 249, so it covers negative, zero, shorter than
        // the data and longer than the data.
        bytes = withLength (bytes, random.nextInt (300) - 50);
        target.setStateInformation (bytes.data(), static_cast<int> (bytes.size()));
    }

    for (int round = 0; round < 2000; ++round)
    {
        auto bytes = good;
        // Each round applies 1 to 8 mutations. The loop stops early once a cut has emptied the
        // block, because the next position needs at least one byte to pick from.
        const int mutations = 1 + random.nextInt (8);
        for (int k = 0; k < mutations && ! bytes.empty(); ++k)
        {
            const auto at = static_cast<std::size_t> (random.nextInt (static_cast<int> (bytes.size())));
            switch (random.nextInt (5))
            {
            case 0:
                bytes[at] = static_cast<char> (random.nextInt (256));
                break;
            case 1:
                bytes.resize (at);
                break;
            case 2:
                bytes.insert (bytes.begin() + static_cast<long> (at), static_cast<char> (random.nextInt (256)));
                break;
            case 3:
                // Repeats the first min(at, 40) bytes at position at, which duplicates the header
                // and the start of the XML; when at is 0 it inserts nothing.
                bytes.insert (bytes.begin() + static_cast<long> (at), bytes.begin(),
                              bytes.begin() + static_cast<long> (std::min<std::size_t> (at, 40)));
                break;
            default:
                // Rewrites the stored length to a value from 0 to size + 19, so it can be shorter
                // than the data or run past its end.
                if (bytes.size() >= 8)
                    bytes = withLength (bytes, random.nextInt (static_cast<int> (bytes.size()) + 20));
                break;
            }
        }

        target.setStateInformation (bytes.data(), static_cast<int> (bytes.size()));
        // Every 50th round checks that the current settings still save to a block with text.
        if (round % 50 == 0)
        {
            ASSERT_GT (stateOf (target).size(), 9u) << "whatever was loaded saves again";
        }
    }

    // After all the bad input, a good block must still restore the source's settings.
    target.setStateInformation (good.data(), static_cast<int> (good.size()));
    EXPECT_EQ (settingsXml (target), settingsXml (source)) << "still loads a good block afterwards";
    EXPECT_NE (settingsXml (target), defaults);
}

TEST (OvnPluginState, TicksWhileNothingChangesMakeNothingAndAChangeIsStillSaved)
{
    // The allocation count only works when C library allocations are counted, which is not the
    // case under a sanitizer.
    if (! testsupport::AllocationGuard::countsCLibraryAllocations())
        GTEST_SKIP() << "malloc is not counted under a sanitizer";

    OvnPlugin plugin (nullptr, OvnPlugin::Hosting::pluginHost);
    auto& group = plugin.getMeasurerGroup();
    plugin.getSettings().lastPeakLogFolder = "/tmp/before";
    // This tick publishes the folder written just above, so the guarded ticks below start with
    // nothing pending.
    group.tick (juce::Time::getMillisecondCounter()); // the change above is published

    // The message thread's ticks for a third of a second, time enough for several of the
    // publications the ticks make for a written setting: with nothing written they make no
    // settings element (nor anything else).
    {
        testsupport::AllocationGuard guard;
        const auto end = juce::Time::getMillisecondCounter() + 333;
        int ticks = 0;
        // The loop runs for at least 333 ms and at least 10 ticks, whichever takes longer.
        while (juce::Time::getMillisecondCounter() < end || ticks < 10)
        {
            group.tick (juce::Time::getMillisecondCounter());
            ++ticks;
        }
        EXPECT_EQ (guard.count(), 0u) << "over " << ticks << " ticks";
    }

    // A setting written then reaches the block a host thread saves, by the ticks alone.
    plugin.getSettings().lastPeakLogFolder = "/tmp/after";
    // Saves the state on a separate thread, as a host would, and reads the folder attribute back
    // from the settings element. It returns an empty string when the block or the element is
    // missing.
    const auto savedFolder = [&plugin]
    {
        juce::MemoryBlock block;
        std::thread host ([&] { plugin.getStateInformation (block); });
        host.join();
        const auto root = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int)block.getSize());
        const auto* element = root != nullptr ? root->getChildByName (settingsRootTag) : nullptr;
        return element != nullptr ? element->getStringAttribute ("lastPeakLogFolder") : juce::String();
    };
    const auto end = juce::Time::getMillisecondCounter() + 2000;
    // Only ticks move the written setting into what a save sees. The loop ticks until the saved
    // folder matches or 2 seconds pass.
    while (savedFolder() != "/tmp/after" && juce::Time::getMillisecondCounter() < end)
        group.tick (juce::Time::getMillisecondCounter());
    EXPECT_EQ (savedFolder(), "/tmp/after");
}
