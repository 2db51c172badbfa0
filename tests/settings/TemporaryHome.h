#pragma once

#include "settings/CheckedPropertiesFile.h"
#include "settings/OvnAppProperties.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

/** A fresh home folder for one test: $HOME points at it, $XDG_CONFIG_HOME is unset (so the
    configuration folder is <home>/.config), and the properties instance is deleted before and after.
    Environment variables are changed only while no other thread runs. */
class TemporaryHome : public testing::Test
{
public:
    using Values = std::vector<std::pair<juce::String, juce::String>>;

protected:
    void SetUp() override
    {
        OvnAppProperties::deleteInstance();
        // mkdtemp: test programs run side by side, and each needs a folder no other one picks.
        const auto temp = juce::File::getSpecialLocation (juce::File::tempDirectory);
        auto pattern = temp.getChildFile ("qv-home-XXXXXX").getFullPathName().toStdString();
        ASSERT_NE (::mkdtemp (pattern.data()), nullptr);
        home = juce::File (pattern);
        savedHome = saved ("HOME");
        savedConfig = saved ("XDG_CONFIG_HOME");
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        unsetenv ("XDG_CONFIG_HOME");
    }

    void TearDown() override
    {
        OvnAppProperties::deleteInstance();
        restore ("HOME", savedHome);
        restore ("XDG_CONFIG_HOME", savedConfig);
        home.setReadOnly (false, true);
        home.deleteRecursively();
    }

    juce::File config() const { return home.getChildFile (".config"); }
    juce::File currentFile() const { return config().getChildFile ("tenvar/Quorvalen3/Quorvalen3.settings"); }
    juce::File previousVersionFile() const { return config().getChildFile ("Quorvalen/Quorvalen.settings"); }
    juce::File oldestFile() const { return config().getChildFile ("Quorvalen.settings"); }

    /** Writes `values` with the framework's own writer, as earlier versions did. */
    static void
    writeWithFramework (const juce::File& file, const Values& values,
                        juce::PropertiesFile::StorageFormat format = juce::PropertiesFile::storeAsCompressedBinary)
    {
        ASSERT_FALSE (file.exists()) << "the framework would read it";
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        juce::PropertiesFile::Options options;
        options.storageFormat = format;
        options.millisecondsBeforeSaving = -1;
        juce::PropertiesFile properties (file, options);
        for (const auto& [key, value] : values)
            properties.setValue (key, value);
        ASSERT_TRUE (properties.save());
    }

    /** The values of `file` as the framework's own reader sees them (a second reader). Only for
        files this program wrote: the framework's reader is not safe on damaged files. */
    static juce::StringPairArray readWithFramework (const juce::File& file)
    {
        juce::PropertiesFile::Options options;
        options.storageFormat = juce::PropertiesFile::storeAsCompressedBinary;
        options.ignoreCaseOfKeyNames = true;
        options.doNotSave = true;
        juce::PropertiesFile properties (file, options);
        return properties.getAllProperties();
    }

    static juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock data;
        file.loadFileAsData (data);
        return data;
    }

    static void writeBytes (const juce::File& file, const void* data, size_t size)
    {
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (file.deleteFile());
        juce::FileOutputStream out (file); // replaceWithData would delete the file for no bytes
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (out.write (data, size));
    }

    static mode_t modeOf (const juce::File& file)
    {
        struct stat info
        {
        };
        return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 ? (info.st_mode & 07777) : 0;
    }

    juce::File home;

private:
    static std::optional<std::string> saved (const char* name)
    {
        const char* value = std::getenv (name);
        return value != nullptr ? std::optional<std::string> (value) : std::nullopt;
    }

    static void restore (const char* name, const std::optional<std::string>& value)
    {
        if (value)
            setenv (name, value->c_str(), 1);
        else
            unsetenv (name);
    }

    std::optional<std::string> savedHome, savedConfig;
};
