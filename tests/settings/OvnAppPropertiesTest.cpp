/*
 * Tests for OvnAppProperties, the shared instance that holds the user settings in a
 * CheckedPropertiesFile. The tests cover where the file lives, taking over values from an earlier
 * file on first use, keys that ignore case, writing to disk on every change, building one instance
 * under concurrent first use, refusing damaged files without touching them, removing left-over
 * temporaries, and refusing symbolic links. Each test runs in a TemporaryHome fixture. Loops that
 * need a clean start call TearDown and SetUp by hand, and deleteInstance forces the next
 * getInstance to load from disk again.
 */
#include "InvalidUtf8.h"
#include "TemporaryHome.h"
#include "settings/MeterSettings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
// A settings element of version 3.5.0 without "scale", holding a record under the old EBU name.
constexpr const char* oldSettingsText = "<Quorvalen version=\"30500\" monoGainReductionDb=\"-4\">"
                                        "<METERTYPE name=\"EBU R 128: Loudness\" fallbackTime=\"1234\"/></Quorvalen>";

using Values = TemporaryHome::Values;

// The three sets have different keys, and p300 has different values in the oldest and current
// sets, so the loaded keys and values show which file was taken over.
const Values previousVersionValues{{"unlock", oldSettingsText}, {"p301", "1"}};
const Values oldestValues{{"audioV2", "<DEVICESETUP deviceType=\"ALSA\"/>"}, {"p300", "b-pass"}, {"zeta", "z"}};
const Values currentValues{{"p300", "c-pass"}};

using Properties = TemporaryHome;
} // namespace

TEST_F (Properties, FilesLieUnderTheXdgConfigurationFolder)
{
    // Without XDG_CONFIG_HOME set, the locations must match the fixture's own paths.
    auto where = OvnAppProperties::getLocations();
    EXPECT_EQ (where.current, currentFile());
    EXPECT_EQ (where.previousVersion, previousVersionFile());
    EXPECT_EQ (where.oldest, oldestFile());

    const auto xdg = home.getChildFile ("xdg");
    // The last argument of 1 overwrites any value that is already set.
    setenv ("XDG_CONFIG_HOME", xdg.getFullPathName().toRawUTF8(), 1);
    EXPECT_EQ (OvnAppProperties::getLocations().current, xdg.getChildFile ("tenvar/Quorvalen3/Quorvalen3.settings"));

    // A relative or undecodable $XDG_CONFIG_HOME is ignored.
    for (const char* ignored : {"relative/config", "/tmp/\xE0\x81\x88"})
    {
        setenv ("XDG_CONFIG_HOME", ignored, 1);
        // An ignored value falls back to the same path as when the variable is unset.
        EXPECT_EQ (OvnAppProperties::getLocations().current, currentFile()) << ignored;
    }
}

TEST_F (Properties, EarlierFilesAreTakenOverOnFirstUse)
{
    struct Row
    {
        const char* name;
        bool hasPrevious, hasOldest, hasCurrent;
        const Values* expected;
    };
    const Values none;
    const Row rows[] = {
        {"previous version's file only", true, false, false, &previousVersionValues},
        {"oldest file only", false, true, false, &oldestValues},
        {"both earlier files: the previous version's wins", true, true, false, &previousVersionValues},
        {"current file present: the previous version's is left alone", true, false, true, &currentValues},
        {"no file", false, false, false, &none},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // Resets the fixture between rows so files and the instance left by one row cannot leak
        // into the next.
        TearDown();
        SetUp();

        if (row.hasPrevious)
            writeWithFramework (previousVersionFile(), previousVersionValues);
        if (row.hasOldest)
            writeWithFramework (oldestFile(), oldestValues);
        if (row.hasCurrent)
            writeWithFramework (currentFile(), currentValues);
        // Bytes are taken before getInstance, because getInstance is what performs the takeover.
        const auto previousBytes = bytesOf (previousVersionFile());
        const auto oldestBytes = bytesOf (oldestFile());

        auto* properties = OvnAppProperties::getInstance();
        ASSERT_NE (properties, nullptr);
        const auto& values = properties->getUserSettings().getAllProperties();

        // The "no file" row expects an empty set of values.
        ASSERT_EQ (values.size(), static_cast<int> (row.expected->size()));
        for (int i = 0; i < values.size(); ++i)
        {
            const auto& [key, value] = (*row.expected)[(size_t)i];
            // Keys must come out in the earlier file's order, not sorted.
            EXPECT_EQ (values.getAllKeys()[i], key) << "in the earlier file's order";
            // The unlock value is rewritten during the takeover (checked in the moved block
            // below), so only its key is compared.
            if (key != "unlock")
            {
                EXPECT_EQ (values.getAllValues()[i], value);
            }
        }

        // The previous version's file is moved only when no current file exists. The oldest file
        // is only ever copied, as the check on its bytes below shows.
        const bool moved = row.hasPrevious && ! row.hasCurrent;
        EXPECT_EQ (previousVersionFile().exists(), row.hasPrevious && ! moved);
        EXPECT_EQ (previousVersionFile().getParentDirectory().exists(), row.hasPrevious && ! moved)
            << "the previous version's folder goes when it is empty";
        if (! moved)
        {
            EXPECT_EQ (bytesOf (previousVersionFile()), previousBytes);
        }
        EXPECT_EQ (bytesOf (oldestFile()), oldestBytes) << "the oldest file is never changed";
        // In the "no file" row, no current file may appear.
        EXPECT_EQ (currentFile().exists(), row.expected->size() > 0) << "nothing is written until there is a value";

        if (row.expected->size() > 0)
        {
            // The taken-over file must be readable by its owner only, and so must its folder.
            EXPECT_EQ (modeOf (currentFile()), 0600);
            EXPECT_EQ (modeOf (currentFile().getParentDirectory()), 0700);
            // Reads the file independently of the instance, to prove the takeover was written and
            // not just held in memory.
            EXPECT_EQ (readWithFramework (currentFile()).size(), values.size()) << "on disk as in memory";
        }

        if (moved)
        {
            // The meter type names were renamed, and the element without "scale" got the name of the
            // type a reset makes current (an empty name would have read as type 0).
            const auto element = properties->getXmlValue ("unlock");
            ASSERT_NE (element, nullptr);
            EXPECT_EQ (element->getStringAttribute ("scale"), "IEC 268-10 Type IIa: BBC Scale");
            EXPECT_EQ (element->getChildElement (0)->getStringAttribute ("name"), "EBU R 128 (2020): Loudness");

            MeterSettings settings;
            // Reading the rewritten element must give the type named by the added scale attribute,
            // and keep the other values from the old text.
            settings.readFromXml (element.get());
            EXPECT_EQ (settings.currentType, MeterType::TypeIIa_BBC);
            EXPECT_EQ (settings.monoGainReductionDb, -4);
            EXPECT_EQ (settings.getMeterTypeSettings (MeterType::Loudness_EBU).fallbackTime, 1234);
        }
    }
}

TEST_F (Properties, KeysAreFoundWithoutRegardToCase)
{
    // The key is stored in upper case but looked up in lower case.
    writeWithFramework (currentFile(), {{"UNLOCK", "<Quorvalen version=\"30607\" chan1=\"5\"/>"}});

    auto* properties = OvnAppProperties::getInstance();
    EXPECT_TRUE (properties->containsKey ("unlock"));
    const auto element = properties->getXmlValue ("unlock");
    ASSERT_NE (element, nullptr);
    EXPECT_EQ (element->getStringAttribute ("chan1"), "5");

    // A set under a third spelling must replace the stored entry, not add a second one.
    EXPECT_TRUE (properties->setValue ("Unlock", "replaced"));
    EXPECT_EQ (properties->getUserSettings().getAllProperties().size(), 1);
    EXPECT_EQ (properties->getValue ("UNLOCK"), "replaced");
}

TEST_F (Properties, EverySetValueIsOnDiskAtOnce)
{
    auto* properties = OvnAppProperties::getInstance();
    juce::XmlElement device ("DEVICESETUP");
    device.setAttribute ("deviceType", "ALSA");

    EXPECT_TRUE (properties->setValue ("p300", "hash"));
    // Each set is checked by reading the file right away, with no save or flush call in between.
    EXPECT_EQ (readWithFramework (currentFile())["p300"], "hash");

    EXPECT_TRUE (properties->setBoolValue ("p301", true));
    EXPECT_EQ (readWithFramework (currentFile())["p301"], "1");
    EXPECT_TRUE (properties->getBoolValue ("p301", false));

    EXPECT_TRUE (properties->setXmlValue ("audioV2", device));
    EXPECT_TRUE (readWithFramework (currentFile())["audioV2"].startsWith ("<DEVICESETUP"));
    EXPECT_TRUE (properties->getXmlValue ("audioV2")->isEquivalentTo (&device, false));

    EXPECT_TRUE (properties->setBoolValue ("p301", false));
    EXPECT_EQ (readWithFramework (currentFile())["p301"], "0");

    EXPECT_TRUE (properties->removeValue ("p300"));
    EXPECT_FALSE (readWithFramework (currentFile()).containsKey ("p300"));

    // A new instance reads what was written; no temporary file is left beside it.
    OvnAppProperties::deleteInstance();
    properties = OvnAppProperties::getInstance();
    EXPECT_FALSE (properties->getBoolValue ("p301", true));
    EXPECT_EQ (properties->getValue ("p300", "none"), "none");
    // Only the settings file may be left in its folder, which means no temporary file remains
    // after the writes.
    EXPECT_EQ (currentFile().getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
    EXPECT_EQ (modeOf (currentFile()), 0600);
    // The folder one level below the configuration folder must also be private.
    EXPECT_EQ (modeOf (config().getChildFile ("tenvar")), 0700);
}

TEST_F (Properties, ConcurrentFirstUseBuildsOneInstance)
{
    writeWithFramework (oldestFile(), oldestValues);

    constexpr int numThreads = 8;
    // Each thread decrements the counter and then spins until all threads have started, so their
    // getInstance calls overlap as closely as possible.
    std::atomic<int> waiting{numThreads};
    std::vector<OvnAppProperties*> seen (numThreads, nullptr);
    std::vector<std::thread> threads;

    for (int t = 0; t < numThreads; ++t)
    {
        threads.emplace_back (
            [&, t]
            {
                waiting.fetch_sub (1);
                while (waiting.load() > 0)
                    std::this_thread::yield();
                seen[(size_t)t] = OvnAppProperties::getInstance();
            });
    }
    for (auto& thread : threads)
        thread.join();

    ASSERT_NE (seen[0], nullptr);
    for (auto* instance : seen)
        EXPECT_EQ (instance, seen[0]);
    // The oldest file holds three values. Seeing exactly those three, with p300 from that file,
    // shows the takeover ran once and did not add duplicates.
    EXPECT_EQ (seen[0]->getValue ("p300"), "b-pass") << "the oldest file was copied once";
    EXPECT_EQ (seen[0]->getUserSettings().getAllProperties().size(), 3);
}

TEST_F (Properties, DamagedFileStartsEmptyAndIsKeptUntilAValueIsSet)
{
    // A well-formed file in the class's own compressed format, used to cut off at several points
    // below.
    const auto valid = CheckedPropertiesFile::toCompressedBinary (
        []
        {
            juce::StringPairArray values (true);
            values.set ("unlock", oldSettingsText);
            values.set ("p300", "hash");
            return values;
        }());
    const auto* validBytes = static_cast<const char*> (valid.getData());

    // The uncompressed binary layout: magic, count 1, key, value with an overlong form.
    const std::string invalidUtf8Value ("PROP\x01\x00\x00\x00key\x00\xE0\x81\x88\x00", 16);

    struct Row
    {
        const char* name;
        std::string bytes;
    };
    // Covers files cut at several points, empty files, non-settings content, an XML form that must
    // not hang the reader, invalid UTF-8, and a file one byte over the size limit.
    const Row rows[] = {
        {"cut after the magic", std::string (validBytes, 4)},
        {"cut in the middle", std::string (validBytes, valid.getSize() / 2)},
        {"cut before the checksum", std::string (validBytes, valid.getSize() - 1)},
        {"empty", ""},
        {"garbage", std::string ("\x00\x01\x02\xFF\xFE garbage", 13)},
        {"text that is not XML", "p300=hash\n"},
        {"XML that hangs JUCE's parser", "<PROPERTIES><?"
                                         "?>l"},
        {"XML of another kind", "<OTHER><VALUE name=\"p300\" val=\"x\"/></OTHER>"},
        {"invalid UTF-8 in a value", invalidUtf8Value},
        {"too large", std::string (CheckedPropertiesFile::maxFileBytes + 1, '<')},
    };

    // For each damaged file: the load must report damaged and give no values, and releasing the
    // instance must leave the bytes exactly as they were. The first set afterwards must then
    // replace the file with one holding only the new value.
    const auto check = [this] (const std::string& bytes)
    {
        TearDown();
        SetUp();
        writeBytes (currentFile(), bytes.data(), bytes.size());

        auto* properties = OvnAppProperties::getInstance();
        EXPECT_EQ (properties->getUserSettings().getLoadResult(), CheckedPropertiesFile::LoadResult::damaged);
        EXPECT_EQ (properties->getUserSettings().getAllProperties().size(), 0);
        EXPECT_EQ (properties->getXmlValue ("unlock"), nullptr);
        OvnAppProperties::deleteInstance();
        EXPECT_EQ (bytesOf (currentFile()), juce::MemoryBlock (bytes.data(), bytes.size())) << "left as it was";

        properties = OvnAppProperties::getInstance();
        // A fresh instance, so the set goes through a new load of the damaged file.
        EXPECT_TRUE (properties->setValue ("p300", "new"));
        const auto onDisk = readWithFramework (currentFile());
        EXPECT_EQ (onDisk.size(), 1);
        EXPECT_EQ (onDisk["p300"], "new");
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        check (row.bytes);
    }

    if (geteuid() != 0) // root reads any file
    {
        SCOPED_TRACE ("unreadable");
        TearDown();
        SetUp();
        writeBytes (currentFile(), valid.getData(), valid.getSize());
        ASSERT_TRUE (currentFile().setReadOnly (true)); // 0444 first, then no reading at all
        ::chmod (currentFile().getFullPathName().toRawUTF8(), 0);
        // Only the empty result is checked here, not the load result.
        EXPECT_EQ (OvnAppProperties::getInstance()->getUserSettings().getAllProperties().size(), 0);
    }

    {
        // A FIFO in the file's place must not stall the start: it is refused without reading.
        SCOPED_TRACE ("a FIFO in its place");
        TearDown();
        SetUp();
        ASSERT_TRUE (currentFile().getParentDirectory().createDirectory());
        // mkfifo must succeed; otherwise the case would not test anything.
        ASSERT_EQ (::mkfifo (currentFile().getFullPathName().toRawUTF8(), 0600), 0);
        EXPECT_EQ (OvnAppProperties::getInstance()->getUserSettings().getLoadResult(),
                   CheckedPropertiesFile::LoadResult::damaged);
        OvnAppProperties::deleteInstance();
        // The FIFO is left in place; it is neither read nor removed.
        EXPECT_TRUE (currentFile().exists());
    }

    // A folder in the file's place cannot be read, nor replaced.
    SCOPED_TRACE ("a folder in its place");
    TearDown();
    SetUp();
    ASSERT_TRUE (currentFile().createDirectory());
    auto* properties = OvnAppProperties::getInstance();
    EXPECT_EQ (properties->getUserSettings().getLoadResult(), CheckedPropertiesFile::LoadResult::damaged);
    // setValue returns false when the file cannot be written.
    EXPECT_FALSE (properties->setValue ("p300", "new")) << "a failed write is reported";
    EXPECT_TRUE (currentFile().isDirectory());
}

TEST_F (Properties, InvalidUtf8InTheFileLeavesItEmpty)
{
    for (const auto& bad : invalidUtf8Table)
    {
        SCOPED_TRACE (bad.name);
        if (bad.bytes.find ('\0') != std::string::npos)
            continue; // in this format a NUL ends the text

        for (const bool inKey : {true, false})
        {
            // The framework's binary layout, compressed, with the bytes in a key or a value.
            juce::MemoryOutputStream layout;
            // The layout holds two pairs: a valid p300 pair first, then a pair carrying the bad
            // bytes in either the key or the value.
            layout.writeInt (2);
            layout.writeString ("p300");
            layout.writeString ("fine");
            const auto key = inKey ? "key" + bad.bytes : std::string ("unlock");
            const auto value = inKey ? std::string ("value") : "<Quorvalen label=\"" + bad.bytes + "\"/>";
            // size() + 1 also writes the NUL that ends each string in this layout.
            layout.write (key.data(), key.size() + 1);
            layout.write (value.data(), value.size() + 1);

            juce::MemoryOutputStream file;
            // The four-byte tag comes first, then the gzip stream. The inner scope destroys the
            // compressor so its last block is written before the bytes are used.
            file.write ("CPRP", 4);
            {
                juce::GZIPCompressorOutputStream zipped (file, 9);
                zipped.write (layout.getData(), layout.getDataSize());
            }
            TearDown();
            SetUp();
            writeBytes (currentFile(), file.getData(), file.getDataSize());

            auto* properties = OvnAppProperties::getInstance();
            EXPECT_EQ (properties->getUserSettings().getLoadResult(), CheckedPropertiesFile::LoadResult::damaged);
            // One bad string marks the whole file damaged, so even the valid p300 that comes
            // before it is not kept.
            EXPECT_FALSE (properties->containsKey ("p300"));
        }
    }
}

TEST_F (Properties, TemporariesOfAKilledWriteAreRemovedAtStart)
{
    // Each holds a whole copy of the settings, the password hash included.
    const auto folder = currentFile().getParentDirectory();
    ASSERT_TRUE (folder.createDirectory());
    // A stale temporary is a dot, the settings file name, a dot and a six-character suffix. The
    // kept files differ in suffix length, base name or form.
    const auto stale = folder.getChildFile (".Quorvalen3.settings.aB3xY9");
    const juce::File kept[] = {folder.getChildFile (".Quorvalen3.settings.toolong7"),
                               folder.getChildFile (".Other.settings.aB3xY9"), folder.getChildFile ("notes.txt")};
    ASSERT_TRUE (stale.replaceWithText ("p300=hash"));
    for (const auto& file : kept)
        ASSERT_TRUE (file.replaceWithText ("kept"));
    const auto elsewhere = home.getChildFile ("elsewhere.txt");
    ASSERT_TRUE (elsewhere.replaceWithText ("kept"));
    // The link has the name of a temporary but must not be removed, and neither must the file it
    // points to.
    const auto linkLikeATemporary = folder.getChildFile (".Quorvalen3.settings.Lnk123");
    ASSERT_TRUE (elsewhere.createSymbolicLink (linkLikeATemporary, true));

    ASSERT_NE (OvnAppProperties::getInstance(), nullptr);
    EXPECT_FALSE (stale.exists());
    for (const auto& file : kept)
        EXPECT_TRUE (file.existsAsFile()) << file.getFileName();
    EXPECT_TRUE (linkLikeATemporary.isSymbolicLink());
    EXPECT_TRUE (elsewhere.existsAsFile());
}

TEST_F (Properties, ALinkInPlaceOfTheSettingsFileOrFolderIsRefused)
{
    // A file and a folder of someone else's, readable by all.
    const auto target = home.getChildFile ("target.settings");
    ASSERT_TRUE (target.replaceWithText ("someone else's"));
    ASSERT_EQ (::chmod (target.getFullPathName().toRawUTF8(), 0644), 0);
    const auto targetFolder = home.getChildFile ("target folder");
    ASSERT_TRUE (targetFolder.createDirectory());
    ASSERT_EQ (::chmod (targetFolder.getFullPathName().toRawUTF8(), 0755), 0);
    ASSERT_TRUE (targetFolder.getChildFile ("precious.txt").replaceWithText ("precious"));
    ASSERT_TRUE (targetFolder.getChildFile (".Quorvalen3.settings.aB3xY9").replaceWithText ("not ours"));

    for (const bool linkIsTheFolder : {false, true})
    {
        SCOPED_TRACE (linkIsTheFolder ? "folder" : "file");
        // The instance and the configuration folder are removed, so each case loads again through
        // the new link.
        OvnAppProperties::deleteInstance();
        config().deleteRecursively();
        const auto link = linkIsTheFolder ? currentFile().getParentDirectory() : currentFile();
        ASSERT_TRUE (link.getParentDirectory().createDirectory());
        ASSERT_TRUE ((linkIsTheFolder ? targetFolder : target).createSymbolicLink (link, true));

        // The refusal is reported on stderr, which is captured to check for the message.
        testing::internal::CaptureStderr();
        auto* properties = OvnAppProperties::getInstance();
        const auto said = testing::internal::GetCapturedStderr();
        ASSERT_NE (properties, nullptr);
        EXPECT_NE (said.find ("is a symbolic link"), std::string::npos) << said;

        // A write through the link must fail, while the new value is still kept in memory.
        EXPECT_FALSE (properties->setValue ("p300", "hash")) << "not saved through the link";
        EXPECT_EQ (properties->getValue ("p300"), "hash") << "kept in memory";
        EXPECT_TRUE (link.isSymbolicLink());
        EXPECT_EQ (target.loadFileAsString(), "someone else's");
        EXPECT_EQ (modeOf (target), 0644u);
        EXPECT_EQ (modeOf (targetFolder), 0755u);
        // Both files in the linked folder must remain, including the one with a temporary's name,
        // so start-up cleanup never reaches through a linked folder.
        EXPECT_EQ (targetFolder.getNumberOfChildFiles (juce::File::findFiles), 2);
    }
}
