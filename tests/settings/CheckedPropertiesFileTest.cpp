#include "TemporaryHome.h"
#include "settings/PrivateFiles.h"

#include <gtest/gtest.h>

namespace
{
using CheckedFile = TemporaryHome;

const TemporaryHome::Values sample{
    {"unlock", "<Quorvalen version=\"30607\" label=\"&#233;\"/>"},
    {"p300", juce::String (juce::CharPointer_UTF8 ("p\xC3\xA4ss \xF0\x9F\x98\x80"))},
    {"empty", ""},
};

juce::StringPairArray sampleValues()
{
    juce::StringPairArray values (true);
    for (const auto& [key, value] : sample)
        values.set (key, value);
    return values;
}
} // namespace

TEST_F (CheckedFile, ReadsEveryFormatTheFrameworkWrites)
{
    const std::pair<const char*, juce::PropertiesFile::StorageFormat> formats[] = {
        {"compressed binary", juce::PropertiesFile::storeAsCompressedBinary},
        {"binary", juce::PropertiesFile::storeAsBinary},
        {"XML", juce::PropertiesFile::storeAsXML},
    };
    for (const auto& [name, format] : formats)
    {
        SCOPED_TRACE (name);
        const auto file = home.getChildFile (name);
        writeWithFramework (file, sample, format);

        juce::StringPairArray values (true);
        ASSERT_EQ (CheckedPropertiesFile::readFile (file, values), CheckedPropertiesFile::LoadResult::loaded);
        EXPECT_EQ (values, sampleValues());
    }

    juce::StringPairArray values;
    EXPECT_EQ (CheckedPropertiesFile::readFile (home.getChildFile ("missing"), values),
               CheckedPropertiesFile::LoadResult::missing);
}

TEST_F (CheckedFile, WritesWhatTheFrameworkReads)
{
    const auto file = home.getChildFile ("folder/written.settings");
    {
        CheckedPropertiesFile written (file, OvnAppProperties::getStorageOptions());
        EXPECT_EQ (written.getLoadResult(), CheckedPropertiesFile::LoadResult::missing);
        for (const auto& [key, value] : sample)
            written.setValue (key, value);
        EXPECT_TRUE (written.isWritten());
    }

    EXPECT_EQ (readWithFramework (file), sampleValues());
    EXPECT_EQ (modeOf (file), 0600);
    EXPECT_EQ (modeOf (file.getParentDirectory()), 0700);
}

TEST_F (CheckedFile, AFileCutAtAnyByteIsDamaged)
{
    const auto bytes = CheckedPropertiesFile::toCompressedBinary (sampleValues());
    const auto file = home.getChildFile ("cut.settings");

    for (size_t length = 0; length < bytes.getSize(); ++length)
    {
        writeBytes (file, bytes.getData(), length);
        juce::StringPairArray values;
        ASSERT_EQ (CheckedPropertiesFile::readFile (file, values), CheckedPropertiesFile::LoadResult::damaged)
            << "cut after " << length << " bytes";
        ASSERT_EQ (values.size(), 0) << "all or nothing";
    }
}

TEST_F (CheckedFile, AFailedWriteLeavesTheFileAsItWas)
{
    const auto file = home.getChildFile ("kept.settings");
    ASSERT_TRUE (PrivateFiles::replaceFile (file, "old", 3));

    // The folder of the temporary file is a regular file: nothing can be written.
    const auto blocked = home.getChildFile ("blocked");
    ASSERT_TRUE (blocked.replaceWithText ("a file"));
    EXPECT_FALSE (PrivateFiles::replaceFile (blocked.getChildFile ("x.settings"), "new", 3));
    EXPECT_FALSE (PrivateFiles::replaceFile (home, "new", 3)) << "a folder is never replaced";

    EXPECT_TRUE (PrivateFiles::replaceFile (file, "new", 3));
    EXPECT_EQ (file.loadFileAsString(), "new");
    EXPECT_EQ (home.getNumberOfChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, "*"), 2);
    EXPECT_EQ (home.getNumberOfChildFiles (juce::File::findFiles, ".*"), 0) << "no temporary file is left";
}
