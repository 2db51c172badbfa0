#pragma once

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cstdlib>
#include <sys/stat.h>

namespace testsupport
{
/** A fresh folder under the temporary folder, removed with everything in it afterwards. mkdtemp
    picks and creates the name in one step: tests running in parallel never share it. */
struct TempFolder
{
    explicit TempFolder (const char* prefix = "qv-test")
    {
        auto pattern =
            (juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName() + "/" + prefix + "-XXXXXX")
                .toStdString();
        const bool created = ::mkdtemp (pattern.data()) != nullptr;
        EXPECT_TRUE (created);
        folder = juce::File (juce::String (pattern));
    }

    ~TempFolder()
    {
        // A test may have taken away the write permission to see a write refused.
        ::chmod (folder.getFullPathName().toRawUTF8(), 0755);
        folder.deleteRecursively();
    }

    TempFolder (const TempFolder&) = delete;
    TempFolder& operator= (const TempFolder&) = delete;

    /** A name in the folder, built as text: getChildFile would read a name beginning with "~" as a
        home folder. */
    juce::File file (const juce::String& name) const
    {
        return juce::File (juce::File::addTrailingSeparator (folder.getFullPathName()) + name);
    }

    /** Every name in the folder, hidden ones and links included, sorted. */
    juce::StringArray names() const
    {
        juce::StringArray result;
        for (const auto& entry :
             folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no))
            result.add (entry.getFileName());
        result.sort (false);
        return result;
    }

    juce::File folder;
};
} // namespace testsupport
