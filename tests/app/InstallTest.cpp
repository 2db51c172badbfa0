// `cmake --install` as a Linux user runs it, into a fresh prefix: the program lands in bin/ with
// its crash companion beside it, the manual where the installed program's help page finds it, the
// plug-ins where hosts look, and a desktop entry (checked with Debian's desktop-file-validate)
// with its icon, so that the program appears in the desktop's menu. Two installs at once into two
// prefixes each get their own entry, and the per-user plug-in install fills ~/.lv2 and ~/.vst3.
// Every install runs with HOME in a temporary folder, so that none reaches the real home. Needs
// the whole build tree built first (ctest after a full build). The icon is drawn as the desktop
// would and written as desktop-icon-1x.png and -2x.png.
#include "AppTestSupport.h"
#include "app/crash/CrashReporter.h"
#include "preferences/HelpPage.h"
#include "support/Screenshots.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace installtest
{
constexpr int installTimeoutMs = 120000, validateTimeoutMs = 30000;
constexpr const char* desktopEntryPath = "share/applications/com.tenvar.Quorvalen.desktop";
constexpr const char* iconPath = "share/icons/hicolor/scalable/apps/com.tenvar.Quorvalen.svg";

struct Outcome
{
    int exitCode = -1;
    juce::String output;
};

/** Runs a program with these arguments (no shell) and waits for it; its exit code and output. */
Outcome run (const juce::StringArray& arguments, int timeoutMs)
{
    juce::ChildProcess process;
    Outcome outcome;
    if (! process.start (arguments, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return outcome;
    outcome.output = process.readAllProcessOutput();
    if (process.waitForProcessToFinish (timeoutMs))
        outcome.exitCode = static_cast<int> (process.getExitCode());
    return outcome;
}

/** `cmake --install` of the build tree with HOME set to home, and these arguments after it. */
juce::StringArray installCommand (const juce::File& home, const juce::StringArray& arguments)
{
    juce::StringArray command{"/usr/bin/env", "HOME=" + home.getFullPathName(), QV_CMAKE_COMMAND, "--install",
                              QV_BUILD_DIR};
    command.addArray (arguments);
    return command;
}

bool isExecutableFile (const juce::File& file)
{
    struct stat status
    {
    };
    return ::stat (file.getFullPathName().toRawUTF8(), &status) == 0 && S_ISREG (status.st_mode) &&
           (status.st_mode & S_IXUSR) != 0 && (status.st_mode & S_IXOTH) != 0;
}

/** The value of a key of the desktop entry's main group, as written (escapes kept). */
juce::String entryValue (const juce::String& entry, const juce::String& key)
{
    for (const auto& line : juce::StringArray::fromLines (entry))
        if (line.startsWith (key + "="))
            return line.fromFirstOccurrenceOf ("=", false, false);
    return {};
}

TEST (Install, PutsTheProgramItsCompanionManualPluginsAndDesktopEntryWhereTheyAreLookedFor)
{
    // A prefix as a packager gives it, and one with a blank, which the entry's Exec must quote.
    struct Row
    {
        const char* prefixName;
        const char* execTemplate; // %s: the prefix
    };
    const Row rows[] = {
        {"prefix", "%s/bin/Quorvalen"},
        {"my prefix", "\"%s/bin/Quorvalen\""},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.prefixName);
        const TemporaryFolder temp;
        const auto prefix = temp.get().getChildFile (row.prefixName);
        const auto home = temp.get().getChildFile ("home");
        ASSERT_TRUE (home.createDirectory());

        const auto install = run (installCommand (home, {"--prefix", prefix.getFullPathName()}), installTimeoutMs);
        ASSERT_EQ (install.exitCode, 0) << install.output;

        // Only the per-user component writes into the home; a full install stays in its prefix.
        EXPECT_TRUE (
            home.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no)
                .isEmpty());

        // The program, and its companion where the crash handler looks: beside the executable.
        const auto bin = prefix.getChildFile ("bin");
        const auto program = bin.getChildFile ("Quorvalen");
        EXPECT_TRUE (isExecutableFile (program)) << program.getFullPathName();
        EXPECT_TRUE (
            isExecutableFile (program.getSiblingFile (tenvar::CrashReporter::getDefaultCompanion().getFileName())));

        // The manual where the installed program's help page finds it.
        EXPECT_EQ (HelpPage::installPrefixFor (bin), prefix);
        EXPECT_EQ (HelpPage::findManual (bin, HelpPage::installPrefixFor (bin)),
                   prefix.getChildFile ("share/tenvar/Quorvalen3").getChildFile (HelpPage::manualFileName));

        // The plug-ins where Linux hosts look.
        EXPECT_TRUE (prefix.getChildFile ("lib/lv2/Quorvalen.lv2/manifest.ttl").existsAsFile());
        EXPECT_TRUE (prefix.getChildFile ("lib/vst3/Quorvalen.vst3").isDirectory());

        // The desktop entry: valid for the desktops, starting the installed program, with its icon
        // in the theme every desktop reads.
        const auto entryFile = prefix.getChildFile (desktopEntryPath);
        ASSERT_TRUE (entryFile.existsAsFile());
        const auto validation = run ({QV_DESKTOP_FILE_VALIDATE, entryFile.getFullPathName()}, validateTimeoutMs);
        EXPECT_EQ (validation.exitCode, 0) << validation.output;
        EXPECT_TRUE (validation.output.trim().isEmpty()) << validation.output;

        const auto entry = entryFile.loadFileAsString();
        EXPECT_EQ (entryValue (entry, "Type"), "Application");
        EXPECT_EQ (entryValue (entry, "Name"), "Quorvalen");
        EXPECT_EQ (entryValue (entry, "Exec"),
                   juce::String (row.execTemplate).replace ("%s", prefix.getFullPathName()));
        EXPECT_EQ (entryValue (entry, "StartupWMClass"), "Quorvalen"); // the program's window class
        EXPECT_EQ (prefix.getChildFile ("share/icons/hicolor/scalable/apps")
                       .getChildFile (entryValue (entry, "Icon") + ".svg"),
                   prefix.getChildFile (iconPath));

        const auto icon = juce::parseXML (prefix.getChildFile (iconPath));
        ASSERT_NE (icon, nullptr);
        EXPECT_TRUE (icon->hasTagName ("svg"));
        const auto drawable = juce::Drawable::createFromSVG (*icon);
        ASSERT_NE (drawable, nullptr);
        EXPECT_FALSE (drawable->getDrawableBounds().isEmpty());
    }
}

/** The desktop entries under the build tree changed since the given time. */
juce::Array<juce::File> entriesWrittenIntoBuildTreeSince (juce::Time since)
{
    juce::Array<juce::File> written;
    for (const auto& file :
         juce::File (QV_BUILD_DIR)
             .findChildFiles (juce::File::findFiles, true, "*.desktop", juce::File::FollowSymlinks::no))
        if (file.getLastModificationTime() >= since)
            written.add (file);
    return written;
}

TEST (Install, TwoInstallsAtOnceEachWriteTheirOwnEntryAtItsDestinationOnly)
{
    // Each install names its own prefix in Exec, whatever the other does meanwhile, and none
    // writes the entry into the build tree first (where installs would overwrite each other's,
    // and an install as root would leave a file of root's). A few rounds, as the overlap varies.
    constexpr int rounds = 3;
    const auto started = juce::Time::getCurrentTime() - juce::RelativeTime::seconds (2.0); // coarse file times

    for (int round = 0; round < rounds; ++round)
    {
        SCOPED_TRACE (round);
        const TemporaryFolder temp;
        const auto home = temp.get().getChildFile ("home");
        ASSERT_TRUE (home.createDirectory());
        const juce::File prefixes[] = {temp.get().getChildFile ("first"), temp.get().getChildFile ("second prefix")};

        juce::ChildProcess installs[2];
        for (int i = 0; i < 2; ++i)
            ASSERT_TRUE (installs[i].start (installCommand (home, {"--prefix", prefixes[i].getFullPathName()}),
                                            juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
        for (auto& install : installs)
        {
            const auto output = install.readAllProcessOutput();
            ASSERT_TRUE (install.waitForProcessToFinish (installTimeoutMs)) << output;
            ASSERT_EQ (install.getExitCode(), 0u) << output;
        }

        const juce::String expectedExec[] = {prefixes[0].getFullPathName() + "/bin/Quorvalen",
                                             "\"" + prefixes[1].getFullPathName() + "/bin/Quorvalen\""};
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ (entryValue (prefixes[i].getChildFile (desktopEntryPath).loadFileAsString(), "Exec"),
                       expectedExec[i]);
    }

    for (const auto& file : entriesWrittenIntoBuildTreeSince (started))
    {
        ADD_FAILURE() << "an install wrote " << file.getFullPathName();
    }
}

TEST (Install, PerUserPluginsGoWhereHostsLookInTheHome)
{
    const TemporaryFolder temp;
    const auto home = temp.get().getChildFile ("home");
    ASSERT_TRUE (home.createDirectory());
    const auto prefix = temp.get().getChildFile ("prefix");

    const auto install = run (
        installCommand (home, {"--component", "user-plugins", "--prefix", prefix.getFullPathName()}), installTimeoutMs);
    ASSERT_EQ (install.exitCode, 0) << install.output;

    // The bundles as the build made them, in ~/.lv2 and ~/.vst3, loadable by the host's user.
    struct Bundled
    {
        const char* built;     // in the build tree
        const char* installed; // in the home
        bool isModule;
    };
    const Bundled files[] = {
        {"plugins/LV2/Quorvalen.lv2/manifest.ttl", ".lv2/Quorvalen.lv2/manifest.ttl", false},
        {"plugins/LV2/Quorvalen.lv2/dsp.ttl", ".lv2/Quorvalen.lv2/dsp.ttl", false},
        {"plugins/LV2/Quorvalen.lv2/libQuorvalen.so", ".lv2/Quorvalen.lv2/libQuorvalen.so", true},
        {"plugins/VST3/Quorvalen.vst3/Contents/x86_64-linux/Quorvalen.so",
         ".vst3/Quorvalen.vst3/Contents/x86_64-linux/Quorvalen.so", true},
    };
    for (const auto& file : files)
    {
        SCOPED_TRACE (file.installed);
        const auto installed = home.getChildFile (file.installed);
        ASSERT_TRUE (installed.existsAsFile());
        EXPECT_TRUE (installed.hasIdenticalContentTo (juce::File (QV_BUILD_DIR).getChildFile (file.built)));
        if (file.isModule)
        {
            EXPECT_TRUE (isExecutableFile (installed));
        }
    }

    // The plug-ins only: the program, its entry and the manual stay out of the prefix.
    EXPECT_FALSE (prefix.exists());

    // Without a home there is no per-user folder: the install fails and writes nothing (staged,
    // so that a fault here could not reach the root folder).
    const auto staging = temp.get().getChildFile ("staging");
    const auto homeless = run ({"/usr/bin/env", "-u", "HOME", "DESTDIR=" + staging.getFullPathName(), QV_CMAKE_COMMAND,
                                "--install", QV_BUILD_DIR, "--component", "user-plugins"},
                               installTimeoutMs);
    EXPECT_NE (homeless.exitCode, 0) << homeless.output;
    EXPECT_TRUE (homeless.output.contains ("HOME")) << homeless.output;
    EXPECT_FALSE (staging.exists());
}

TEST (Install, TheIconReadsAtMenuSizes)
{
    const auto icon = juce::parseXML (juce::File (QV_SOURCE_DIR).getChildFile ("app/desktop/com.tenvar.Quorvalen.svg"));
    ASSERT_NE (icon, nullptr);
    const auto drawable = juce::Drawable::createFromSVG (*icon);
    ASSERT_NE (drawable, nullptr);

    // Drawn as a menu draws it at 48 pixels, on a light and on a dark menu.
    for (const int scale : {1, 2})
    {
        constexpr int side = 48, gap = 8;
        const int pixels = side * scale;
        juce::Image image (juce::Image::ARGB, 2 * pixels + 3 * gap * scale, pixels + 2 * gap * scale, true);
        juce::Graphics g (image);
        g.fillAll (juce::Colour (0xffeeeeee));
        g.setColour (juce::Colour (0xff2a2a2a));
        g.fillRect (image.getBounds().withTrimmedLeft (image.getWidth() / 2));
        for (const int x : {gap * scale, 2 * gap * scale + pixels})
            drawable->drawWithin (g, juce::Rectangle<int> (x, gap * scale, pixels, pixels).toFloat(),
                                  juce::RectanglePlacement::centred, 1.0f);
        writeScreenshot (image, "desktop-icon-" + juce::String (scale) + "x.png");

        // The face is dark and the bars are lit: the middle bar's green reads at its foot.
        const auto foot = image.getPixelAt (gap * scale + pixels * 37 / 64, gap * scale + pixels * 50 / 64);
        EXPECT_GT (foot.getGreen(), foot.getRed());
        EXPECT_GT (foot.getGreen(), 150);
    }
}
} // namespace installtest
