// `cmake --install` as a Linux user runs it, into a fresh prefix: the program lands in bin/ with
// its crash companion beside it, the manual where the installed program's help page finds it, the
// plug-ins where hosts look, and a desktop entry (checked with Debian's desktop-file-validate)
// with its icon, so that the program appears in the desktop's menu. Two installs at once into two
// prefixes each get their own entry, and the per-user plug-in install fills ~/.lv2 and ~/.vst3, as
// does a full install into a prefix in the home (~/.local), whose lib/ no host reads. Installed
// binaries are stripped, their debug information kept in the build tree (binutils' readelf reads
// the sections), and the LV2 bundle describes an analyser without an empty e-mail address (lilv's
// lv2info reads it as a host does). Every install runs with HOME in a temporary folder, so that
// none reaches the real home, and from an install tree of its own (a copy of the build tree's
// install scripts, which the install's records go beside), so that none writes the build tree's
// records, those of the user's own install. Needs the whole build tree built first (ctest after a
// full build).
// The icon is drawn as the desktop would and written as desktop-icon-1x.png and -2x.png. Every
// installed file is listed in its install's manifest, and tools/uninstall.sh takes an install away
// without a trace and nothing else with it (a folder made since, a home reached through a link, a
// staged install's manifest). An install writes nothing through a linked bundle folder and strips
// only what it copied; a crash of the installed program reads to function and line with
// tools/read-crash-report.sh and the build tree's debug files. Paths are taken as written (a build
// folder named "build [1]" beside a "build 1"), and the plug-ins' Help page finds the manual of the
// install that put them in place, whatever its prefix.
#include "AppTestSupport.h"
#include "PrivateXServer.h"
#include "RunningProgram.h"
#include "app/crash/CrashReporter.h"
#include "preferences/HelpPage.h"
#include "support/MainViewFixture.h"
#include "support/Screenshots.h"

#include <gtest/gtest.h>

#include <optional>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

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

/** An install tree of a test's own, in a folder of its own: the build tree's install scripts (the
    top folder's cmake_install.cmake and those it includes) copied into the folder, so that
    `cmake --install <folder>` installs what the build tree built and writes the install's records
    (the manifest, which CMake writes where the top script names it, and the folder record, beside
    the top script) into the folder. The build tree's own records are those of the user's install:
    no test writes them (`cmake --install` of the build tree would).
    With Files::inTree the files the scripts install from (the program, the bundles, the debug
    files, the manual) are in the folder too, hard links to the build tree's (copies on another file
    system), and the scripts name them there: the build tree as if it had been built in the folder,
    under whatever name it has. */
class InstallTree
{
public:
    enum class Files
    {
        inBuildTree,
        inTree,
    };

    /** In a temporary folder of its own, which goes with it. */
    InstallTree()
        : ownFolder (std::in_place), folder (ownFolder->get().getChildFile ("build")), files (Files::inBuildTree)
    {
        make();
    }

    /** In the given folder (made if need be), which stays. */
    explicit InstallTree (const juce::File& folderToUse, Files where = Files::inBuildTree)
        : folder (folderToUse), files (where)
    {
        make();
    }

    InstallTree (const InstallTree&) = delete;
    InstallTree& operator= (const InstallTree&) = delete;

    /** Empty when the tree is ready; what failed otherwise. */
    const juce::String& getError() const noexcept { return error; }
    const juce::File& getFolder() const noexcept { return folder; }

    /** A file of the build tree (by its path there) where this tree's scripts install it from. */
    juce::File built (const juce::String& relativePath) const
    {
        return (files == Files::inTree ? folder : build()).getChildFile (relativePath);
    }

    /** `cmake --install` of this tree with HOME set to home (and the user's data folder its default,
        ~/.local/share, unless a variable given sets it), and these arguments after it. */
    juce::StringArray installCommand (const juce::File& home, const juce::StringArray& arguments,
                                      const juce::StringArray& variables = {}) const
    {
        // An empty XDG_DATA_HOME counts as unset, as the XDG base directory rules say.
        juce::StringArray command{"/usr/bin/env", "HOME=" + home.getFullPathName(), "XDG_DATA_HOME="};
        command.addArray (variables);
        command.addArray ({QV_CMAKE_COMMAND, "--install", folder.getFullPathName()});
        command.addArray (arguments);
        return command;
    }

    /** tools/uninstall.sh of this tree, for the full install or a component. */
    Outcome uninstall (const char* component = nullptr) const
    {
        juce::StringArray command{"/usr/bin/env", "QV_BUILD_DIR=" + folder.getFullPathName(),
                                  juce::String (QV_SOURCE_DIR) + "/tools/uninstall.sh"};
        if (component != nullptr)
            command.add (component);
        return run (command, installTimeoutMs);
    }

    /** The manifest and the folder record of an install from this tree (of a component, or of the
        full install). */
    juce::Array<juce::File> records (const char* component = nullptr) const
    {
        const auto suffix = component != nullptr ? juce::String ("_") + component + ".txt" : juce::String (".txt");
        return {folder.getChildFile ("install_manifest" + suffix), folder.getChildFile ("install_folders" + suffix)};
    }

private:
    static juce::File build() { return juce::File (QV_BUILD_DIR); }

    void make()
    {
        if (! folder.createDirectory())
            error = "cannot make " + folder.getFullPathName();
        else if (copyScript (build().getChildFile ("cmake_install.cmake"), folder.getChildFile ("cmake_install.cmake"),
                             true))
            linkBuiltFiles();
    }

    /** Copies the script, naming the scripts it includes in their copies and, for the top script,
        the manifest's place in this folder; with Files::inTree every other path into the build tree
        as the same path below this folder, noted for linkBuiltFiles. */
    bool copyScript (const juce::File& script, const juce::File& copy, bool isTop)
    {
        const auto buildPath = build().getFullPathName() + "/";
        const auto folderPath = folder.getFullPathName() + "/";
        const juce::String includeStart = "include(\"" + buildPath;
        const juce::String manifestWrite = "file(WRITE \"" + buildPath + "${CMAKE_INSTALL_MANIFEST}\"";
        const auto text = script.loadFileAsString();
        if (text.isEmpty())
        {
            error = "cannot read " + script.getFullPathName();
            return false;
        }
        juce::String copied;
        int manifestWrites = 0;
        for (auto line : juce::StringArray::fromLines (text))
        {
            const auto trimmed = line.trim();
            if (trimmed.startsWith (includeStart) && trimmed.endsWith ("/cmake_install.cmake\")"))
            {
                const auto relative = trimmed.fromFirstOccurrenceOf (includeStart, false, false)
                                          .upToLastOccurrenceOf ("\")", false, false);
                if (! copyScript (build().getChildFile (relative), folder.getChildFile (relative), false))
                    return false;
                line = line.replace (buildPath, folderPath);
            }
            else if (isTop && trimmed.startsWith (manifestWrite))
            {
                line = line.replace (buildPath, folderPath);
                ++manifestWrites;
            }
            else if (files == Files::inTree)
            {
                for (auto rest = line; rest.contains (buildPath);)
                {
                    rest = rest.fromFirstOccurrenceOf (buildPath, false, false);
                    builtFiles.addIfNotAlreadyThere (rest.upToFirstOccurrenceOf ("\"", false, false));
                }
                line = line.replace (buildPath, folderPath);
            }
            copied << line << "\n";
        }
        if (isTop && manifestWrites != 1)
        {
            error = "the top install script writes its manifest in no line of the known form";
            return false;
        }
        if (! copy.getParentDirectory().createDirectory() || ! copy.replaceWithText (copied))
        {
            error = "cannot write " + copy.getFullPathName();
            return false;
        }
        return true;
    }

    /** Puts the build tree's files that the scripts name in this folder (Files::inTree): a folder
        before the files in it. */
    void linkBuiltFiles()
    {
        builtFiles.sort (false);
        for (const auto& relative : builtFiles)
        {
            const auto source = build().getChildFile (relative);
            const auto target = folder.getChildFile (relative);
            if (relative.isEmpty() || ! source.exists() || target.exists())
                continue;
            const auto copy = [&] (const char* options) {
                return run ({"cp", options, source.getFullPathName(), target.getFullPathName()}, installTimeoutMs);
            };
            if (target.getParentDirectory().createDirectory() &&
                (copy ("-al").exitCode == 0 || (target.deleteRecursively() && copy ("-a").exitCode == 0)))
                continue;
            error = "cannot put " + source.getFullPathName() + " at " + target.getFullPathName();
            return;
        }
    }

    std::optional<TemporaryFolder> ownFolder;
    juce::File folder;
    Files files;
    juce::StringArray builtFiles;
    juce::String error;
};

bool isExecutableFile (const juce::File& file)
{
    struct stat status
    {
    };
    return ::stat (file.getFullPathName().toRawUTF8(), &status) == 0 && S_ISREG (status.st_mode) &&
           (status.st_mode & S_IXUSR) != 0 && (status.st_mode & S_IXOTH) != 0;
}

/** The names of an ELF file's sections, as readelf lists them (none when it could not read it). */
juce::StringArray sectionNames (const juce::File& binary)
{
    juce::StringArray names;
    const auto listing = run ({QV_READELF, "--section-headers", "--wide", binary.getFullPathName()}, validateTimeoutMs);
    for (const auto& line : juce::StringArray::fromLines (listing.output))
        if (line.trimStart().startsWith ("[") && ! line.contains ("[Nr]"))
            names.add (
                line.fromFirstOccurrenceOf ("]", false, false).trimStart().upToFirstOccurrenceOf (" ", false, false));
    return names;
}

/** What readelf prints after this label in its listing of these options, trimmed (the first such line). */
juce::String readElfValue (const juce::File& binary, const juce::StringArray& options, const juce::String& label)
{
    juce::StringArray command{QV_READELF};
    command.addArray (options);
    command.add (binary.getFullPathName());
    for (const auto& line : juce::StringArray::fromLines (run (command, validateTimeoutMs).output))
        if (line.contains (label))
            return line.fromFirstOccurrenceOf (label, false, false).trim();
    return {};
}

/** The GNU build ID of an ELF file, in hexadecimal. */
juce::String buildId (const juce::File& binary)
{
    return readElfValue (binary, {"--notes"}, "Build ID:");
}

/** The name of the debug file that an ELF file's .gnu_debuglink section gives. */
juce::String debugLinkName (const juce::File& binary)
{
    return readElfValue (binary, {"--string-dump=.gnu_debuglink"}, "[     0]");
}

/** An installed binary is stripped: no symbol table, no debug information, the entry points a host
    calls still exported and the unwinding tables kept. It names its debug file in the build tree,
    which was made from this very binary (the same build ID) and holds what reading a crash dump's
    addresses needs: the symbol table, the debug information and the line tables. */
void expectStrippedWithDebugFileInBuildTree (const juce::File& installed, const char* debugName, const char* exported)
{
    SCOPED_TRACE (installed.getFullPathName());
    const auto sections = sectionNames (installed);
    ASSERT_TRUE (sections.contains (".text")) << "readelf could not read it";
    for (const auto* gone : {".symtab", ".strtab", ".debug_info", ".debug_line", ".debug_str", ".comment"})
        EXPECT_FALSE (sections.contains (gone)) << gone;
    EXPECT_TRUE (sections.contains (".eh_frame"));
    if (exported != nullptr)
    {
        const auto symbols = run ({QV_READELF, "--dyn-syms", "--wide", installed.getFullPathName()}, validateTimeoutMs);
        EXPECT_TRUE (symbols.output.contains (juce::String (" ") + exported + "\n")) << exported;
    }

    const auto debugFile = juce::File (QV_BUILD_DIR).getChildFile ("debug").getChildFile (debugName);
    EXPECT_EQ (debugLinkName (installed), debugName);
    const auto debugSections = sectionNames (debugFile);
    for (const auto* kept : {".symtab", ".debug_info", ".debug_line"})
        EXPECT_TRUE (debugSections.contains (kept)) << debugFile.getFullPathName() << ": " << kept;
    const auto id = buildId (installed);
    EXPECT_TRUE (id.containsOnly ("0123456789abcdef") && id.length() >= 32) << id;
    EXPECT_EQ (buildId (debugFile), id);
}

/** The value of a key of the desktop entry's main group, as written (escapes kept). */
juce::String entryValue (const juce::String& entry, const juce::String& key)
{
    for (const auto& line : juce::StringArray::fromLines (entry))
        if (line.startsWith (key + "="))
            return line.fromFirstOccurrenceOf ("=", false, false);
    return {};
}

/** Every file and folder below the folder (links not followed), by path, sorted. */
juce::StringArray everythingBelow (const juce::File& folder)
{
    juce::StringArray paths;
    for (const auto& file :
         folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*", juce::File::FollowSymlinks::no))
        paths.add (file.getFullPathName() + (file.isDirectory() ? "/" : ""));
    paths.sort (false);
    return paths;
}

/** The regular files among these paths. */
juce::StringArray filesAmong (const juce::StringArray& paths)
{
    juce::StringArray files;
    for (const auto& path : paths)
        if (! path.endsWithChar ('/'))
            files.add (path);
    return files;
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
        const InstallTree tree;
        ASSERT_EQ (tree.getError(), "");

        const auto install = run (tree.installCommand (home, {"--prefix", prefix.getFullPathName()}), installTimeoutMs);
        ASSERT_EQ (install.exitCode, 0) << install.output;

        // A full install into a prefix outside the home writes nothing into the home.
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
        const InstallTree tree;
        ASSERT_EQ (tree.getError(), "");

        juce::ChildProcess installs[2];
        for (int i = 0; i < 2; ++i)
            ASSERT_TRUE (installs[i].start (tree.installCommand (home, {"--prefix", prefixes[i].getFullPathName()}),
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

/** The lines of lv2info's description of the plug-in, keyed by their labels ("Class", "Bundle", ...). */
juce::StringPairArray describedByLv2info (const juce::StringArray& environment)
{
    juce::StringArray command{"/usr/bin/env", "-u", "LV2_PATH"};
    command.addArray (environment);
    command.addArray ({QV_LV2INFO, QV_PLUGIN_LV2_URI});
    const auto described = run (command, validateTimeoutMs);
    juce::StringPairArray values;
    for (const auto& line : juce::StringArray::fromLines (described.output))
        if (line.startsWith ("\t") && ! line.startsWith ("\t\t") && line.containsChar (':'))
            values.set (line.upToFirstOccurrenceOf (":", false, false).trim(),
                        line.fromFirstOccurrenceOf (":", false, false).trim());
    return values;
}

/** lilv, as LV2 hosts use it, finds the plug-in in its default folders for this home, in this folder,
    and reads the meter's class and no empty e-mail address (which it would show as the path of
    dsp.ttl). */
void expectLv2HostsFindTheAnalyser (const juce::File& home, const juce::File& lv2Folder)
{
    const auto described = describedByLv2info ({"HOME=" + home.getFullPathName()});
    EXPECT_EQ (described["Bundle"], "file://" + lv2Folder.getChildFile ("Quorvalen.lv2").getFullPathName() + "/")
        << described.getDescription();
    EXPECT_EQ (described["Class"], "Analyser Plugin");
    EXPECT_EQ (described["Author"], "tenvar");
    EXPECT_FALSE (described.containsKey ("Author Email")) << described["Author Email"];
}

TEST (Install, PerUserPluginsGoWhereHostsLookInTheHome)
{
    const TemporaryFolder temp;
    const auto home = temp.get().getChildFile ("home");
    ASSERT_TRUE (home.createDirectory());
    const auto prefix = temp.get().getChildFile ("prefix");
    const InstallTree tree;
    ASSERT_EQ (tree.getError(), "");

    const auto install =
        run (tree.installCommand (home, {"--component", "user-plugins", "--prefix", prefix.getFullPathName()}),
             installTimeoutMs);
    ASSERT_EQ (install.exitCode, 0) << install.output;

    // The bundles as the build made them, in ~/.lv2 and ~/.vst3, loadable by the host's user: the
    // Turtle as built, the modules stripped.
    struct Bundled
    {
        const char* built;     // in the build tree
        const char* installed; // in the home
        const char* debugName; // a module's debug file in the build tree; none for the Turtle
        const char* exported;  // an entry point a host calls
    };
    const Bundled files[] = {
        {"plugins/LV2/Quorvalen.lv2/manifest.ttl", ".lv2/Quorvalen.lv2/manifest.ttl", nullptr, nullptr},
        {"plugins/LV2/Quorvalen.lv2/dsp.ttl", ".lv2/Quorvalen.lv2/dsp.ttl", nullptr, nullptr},
        {"plugins/LV2/Quorvalen.lv2/libQuorvalen.so", ".lv2/Quorvalen.lv2/libQuorvalen.so", "Quorvalen-lv2.so.debug",
         "lv2_descriptor"},
        {"plugins/VST3/Quorvalen.vst3/Contents/x86_64-linux/Quorvalen.so",
         ".vst3/Quorvalen.vst3/Contents/x86_64-linux/Quorvalen.so", "Quorvalen-vst3.so.debug", "GetPluginFactory"},
    };
    for (const auto& file : files)
    {
        SCOPED_TRACE (file.installed);
        const auto installed = home.getChildFile (file.installed);
        ASSERT_TRUE (installed.existsAsFile());
        if (file.debugName != nullptr)
        {
            EXPECT_TRUE (isExecutableFile (installed));
            expectStrippedWithDebugFileInBuildTree (installed, file.debugName, file.exported);
        }
        else
        {
            EXPECT_TRUE (installed.hasIdenticalContentTo (juce::File (QV_BUILD_DIR).getChildFile (file.built)));
        }
    }

    expectLv2HostsFindTheAnalyser (home, home.getChildFile (".lv2"));

    // The plug-ins only: the program, its entry and the manual stay out of the prefix.
    EXPECT_FALSE (prefix.exists());

    // Without a home there is no per-user folder: the install fails and writes nothing (staged,
    // so that a fault here could not reach the root folder).
    const auto staging = temp.get().getChildFile ("staging");
    const auto homeless = run ({"/usr/bin/env", "-u", "HOME", "DESTDIR=" + staging.getFullPathName(), QV_CMAKE_COMMAND,
                                "--install", tree.getFolder().getFullPathName(), "--component", "user-plugins"},
                               installTimeoutMs);
    EXPECT_NE (homeless.exitCode, 0) << homeless.output;
    EXPECT_TRUE (homeless.output.contains ("HOME")) << homeless.output;
    EXPECT_FALSE (staging.exists());
}

TEST (Install, InstallsStrippedBinariesWhoseDebugInformationStaysInTheBuildTree)
{
    const TemporaryFolder temp;
    const auto home = temp.get().getChildFile ("home");
    ASSERT_TRUE (home.createDirectory());
    const auto prefix = temp.get().getChildFile ("prefix");
    const InstallTree tree;
    ASSERT_EQ (tree.getError(), "");
    const auto install = run (tree.installCommand (home, {"--prefix", prefix.getFullPathName()}), installTimeoutMs);
    ASSERT_EQ (install.exitCode, 0) << install.output;

    struct Binary
    {
        const char* installed; // below the prefix
        const char* debugName; // in <build>/debug
        const char* exported;  // an entry point a host calls
    };
    const Binary binaries[] = {
        {"bin/Quorvalen", "Quorvalen.debug", nullptr},
        {"bin/CrashReporter", "CrashReporter.debug", nullptr},
        {"lib/lv2/Quorvalen.lv2/libQuorvalen.so", "Quorvalen-lv2.so.debug", "lv2_descriptor"},
        {"lib/vst3/Quorvalen.vst3/Contents/x86_64-linux/Quorvalen.so", "Quorvalen-vst3.so.debug", "GetPluginFactory"},
    };
    for (const auto& binary : binaries)
    {
        expectStrippedWithDebugFileInBuildTree (prefix.getChildFile (binary.installed), binary.debugName,
                                                binary.exported);
    }
}

TEST (Install, APrefixInTheHomePutsThePluginsWhereHostsLookInTheHome)
{
    // Hosts read ~/.lv2 and ~/.vst3, not ~/.local/lib: an install into a prefix in the home puts the
    // plug-ins there, and none into the prefix. A staged install (DESTDIR, as a package is built)
    // keeps them below its prefix and writes nothing into the home.
    struct Row
    {
        const char* name;
        bool staged;
    };
    const Row rows[] = {{"into the home", false}, {"staged", true}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const TemporaryFolder temp;
        const auto home = temp.get().getChildFile ("home");
        ASSERT_TRUE (home.createDirectory());
        const auto prefix = home.getChildFile (".local");
        const auto staging = temp.get().getChildFile ("staging");
        const InstallTree tree;
        ASSERT_EQ (tree.getError(), "");

        juce::StringArray arguments{"--prefix", prefix.getFullPathName()};
        auto command = tree.installCommand (home, arguments);
        if (row.staged)
            command.insert (1, "DESTDIR=" + staging.getFullPathName());
        const auto install = run (command, installTimeoutMs);
        ASSERT_EQ (install.exitCode, 0) << install.output;

        const auto root = row.staged ? staging.getChildFile (prefix.getFullPathName().substring (1)) : prefix;
        EXPECT_TRUE (isExecutableFile (root.getChildFile ("bin/Quorvalen")));
        const auto lv2 = row.staged ? root.getChildFile ("lib/lv2") : home.getChildFile (".lv2");
        const auto vst3 = row.staged ? root.getChildFile ("lib/vst3") : home.getChildFile (".vst3");
        EXPECT_TRUE (lv2.getChildFile ("Quorvalen.lv2/manifest.ttl").existsAsFile());
        EXPECT_TRUE (isExecutableFile (vst3.getChildFile ("Quorvalen.vst3/Contents/x86_64-linux/Quorvalen.so")));
        if (row.staged)
        {
            EXPECT_FALSE (home.getChildFile (".lv2").exists());
            EXPECT_FALSE (home.getChildFile (".vst3").exists());

            // The manifest names the paths the files take on the target system: the uninstall
            // refuses to remove them here, and the stage stays as it is.
            const auto staged = everythingBelow (staging);
            const auto uninstall = tree.uninstall();
            EXPECT_NE (uninstall.exitCode, 0) << uninstall.output;
            EXPECT_TRUE (uninstall.output.contains ("staged below " + staging.getFullPathName())) << uninstall.output;
            EXPECT_EQ (everythingBelow (staging), staged);
            continue;
        }
        EXPECT_FALSE (prefix.getChildFile ("lib/lv2").exists());
        EXPECT_FALSE (prefix.getChildFile ("lib/vst3").exists());

        expectLv2HostsFindTheAnalyser (home, lv2);
    }
}

TEST (Install, TheBuiltLv2DescriptionNamesAnAnalyserAndNoEmptyMailbox)
{
    // JUCE's helper writes every plug-in as a plain lv2:Plugin with the company's e-mail as
    // foaf:mbox, `<>` when there is none; the build corrects the bundle's description before
    // anything installs it. The plug-in's own block, as written.
    const auto description =
        juce::File (QV_BUILD_DIR).getChildFile ("plugins/LV2/Quorvalen.lv2/dsp.ttl").loadFileAsString();
    const auto plugin = description.fromFirstOccurrenceOf (juce::String ("<") + QV_PLUGIN_LV2_URI + ">\n", false, false)
                            .upToFirstOccurrenceOf ("\n\n", false, false);
    ASSERT_TRUE (plugin.contains ("doap:maintainer")) << description;
    EXPECT_TRUE (plugin.contains ("\ta lv2:Plugin, lv2:AnalyserPlugin ;\n")) << plugin;
    EXPECT_FALSE (description.contains ("foaf:mbox <>")) << plugin;
    EXPECT_TRUE (plugin.contains ("foaf:name \"tenvar\"")) << plugin;
}

TEST (Install, APrefixInTheHomePutsTheMenuEntryAndItsIconWhereTheDesktopLooks)
{
    // Desktops read a user's menu entries from $XDG_DATA_HOME/applications (~/.local/share): a
    // prefix in the home other than ~/.local puts the entry and its icon there, naming the program
    // in the prefix; the program and its manual stay in the prefix.
    struct Row
    {
        const char* name;
        const char* dataHome; // XDG_DATA_HOME below the home; none: unset
    };
    const Row rows[] = {{"the default data folder", nullptr}, {"XDG_DATA_HOME set", "data"}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const TemporaryFolder temp;
        const auto home = temp.get().getChildFile ("home");
        ASSERT_TRUE (home.createDirectory());
        const auto prefix = home.getChildFile ("apps/q");
        const auto data =
            row.dataHome != nullptr ? home.getChildFile (row.dataHome) : home.getChildFile (".local/share");
        juce::StringArray variables;
        if (row.dataHome != nullptr)
            variables.add ("XDG_DATA_HOME=" + data.getFullPathName());
        const InstallTree tree;
        ASSERT_EQ (tree.getError(), "");

        const auto install =
            run (tree.installCommand (home, {"--prefix", prefix.getFullPathName()}, variables), installTimeoutMs);
        ASSERT_EQ (install.exitCode, 0) << install.output;

        const auto entry = data.getChildFile ("applications/com.tenvar.Quorvalen.desktop");
        ASSERT_TRUE (entry.existsAsFile());
        EXPECT_EQ (entryValue (entry.loadFileAsString(), "Exec"), prefix.getFullPathName() + "/bin/Quorvalen");
        EXPECT_TRUE (data.getChildFile ("icons/hicolor/scalable/apps/com.tenvar.Quorvalen.svg").existsAsFile());
        EXPECT_FALSE (prefix.getChildFile ("share/applications").exists());
        EXPECT_FALSE (prefix.getChildFile ("share/icons").exists());
        EXPECT_TRUE (isExecutableFile (prefix.getChildFile ("bin/Quorvalen")));
        EXPECT_TRUE (
            prefix.getChildFile ("share/tenvar/Quorvalen3").getChildFile (HelpPage::manualFileName).existsAsFile());
    }
}

/** The file, or every file below the folder (links not followed), each with its size and SHA-256
    checksum, one a line (find's and sha256sum's own listings, sorted by path). */
juce::String sizesAndChecksums (const juce::File& fileOrFolder)
{
    return run ({"/bin/sh", "-c",
                 "find \"$1\" -type f -printf '%s %p\\n' | sort && find \"$1\" -type f -print0 | sort -z | "
                 "xargs -0 -r sha256sum",
                 "sh", fileOrFolder.getFullPathName()},
                validateTimeoutMs)
        .output;
}

/** Whether a line of the output names the path as a symbolic link. */
bool namesTheLink (const juce::String& output, const juce::File& link)
{
    for (const auto& line : juce::StringArray::fromLines (output))
        if (line.contains (link.getFullPathName() + " ") && line.contains ("symbolic link"))
            return true;
    return false;
}

/** The folders a folder record names as made by the install, with a '/' after each, sorted. */
juce::StringArray madeFoldersOf (const juce::File& record)
{
    juce::StringArray made;
    for (const auto& line : juce::StringArray::fromLines (record.loadFileAsString()))
        if (line.startsWith ("made "))
            made.add (line.fromFirstOccurrenceOf (" ", false, false).fromFirstOccurrenceOf (" ", false, false) + "/");
    made.sort (false);
    return made;
}

/** The two install trees of a build folder named "build [1]" beside a "build 1": paths that name the
    one, read as patterns, name the other. */
struct BracketedBuildFolders
{
    BracketedBuildFolders()
        : bracketed (temp.get().getChildFile ("build [1]"), InstallTree::Files::inTree),
          plain (temp.get().getChildFile ("build 1"), InstallTree::Files::inTree)
    {
    }

    const TemporaryFolder temp;
    const InstallTree bracketed, plain;
};

/** Each install fills a home that already holds a file and an empty folder of the user's in
    places the install uses; after tools/uninstall.sh the home and the prefix hold exactly what
    they held before: the installed files are gone, so are the folders the install created, and
    the user's own stay. The manifest of the install (of the component, for the per-user plug-ins)
    lists every file the install put there, and its folder record names as made exactly the
    folders it created. An install over an earlier one (an update) is removed as completely.
    Installed from the tree given; from one in a build folder named "build [1]" beside a "build 1"
    (bracketed), into a home named "home [1]" beside a "home 1" that holds an install, where a
    folder of a bundle may also be a link (to the tree's own bundle or to a copy): the install
    names it, installs nothing through it, and the uninstall leaves it as it is. */
void expectEachInstallListedAndRemovedWhole (const InstallTree& from, bool bracketed)
{
    enum class Link
    {
        none,
        lv2BundleToTheTrees,
        vst3ContentsToACopy,
    };
    struct Row
    {
        const char* name;
        const char* prefix; // below the temporary folder; "~/..." lies in the home
        const char* component;
        int installs;
        Link link;
    };
    const Row rows[] = {
        {"a prefix outside the home", "prefix", nullptr, 1, Link::none},
        {"the per-user prefix, installed twice", "~/.local", nullptr, 2, Link::none},
        {"another prefix in the home, an unpaired bracket, '*' and '?' in its name", "~/apps [q*?/q", nullptr, 1,
         Link::none},
        {"the per-user plug-ins", "prefix", "user-plugins", 1, Link::none},
        {"the per-user plug-ins, the LV2 bundle linked to the tree's", "prefix", "user-plugins", 1,
         Link::lv2BundleToTheTrees},
        {"the per-user plug-ins, the VST3 bundle's Contents linked to a copy", "prefix", "user-plugins", 1,
         Link::vst3ContentsToACopy},
        {"the per-user prefix, the VST3 bundle's Contents linked to a copy", "~/.local", nullptr, 1,
         Link::vst3ContentsToACopy},
    };
    for (const auto& row : rows)
    {
        if (row.link != Link::none && ! bracketed)
            continue; // the build tree's own links: NeverWritesThroughALinkedBundleNorStripsAFileItDidNotCopy
        SCOPED_TRACE (juce::String (row.name) + " from " + from.getFolder().getFullPathName());
        const TemporaryFolder temp;
        const auto home = temp.get().getChildFile (bracketed ? "home [1]" : "home");
        ASSERT_TRUE (home.getChildFile (".local/bin").createDirectory());
        ASSERT_TRUE (home.getChildFile (".local/share/applications/other.desktop").create());
        if (bracketed)
        {
            // Another user's home, which "home [1]" read as a pattern names, holding an install.
            for (const auto* file :
                 {".local/bin/Quorvalen", ".local/share/applications/other.desktop", ".lv2/Quorvalen.lv2/manifest.ttl",
                  ".vst3/Quorvalen.vst3/Contents/x86_64-linux/Quorvalen.so"})
                ASSERT_TRUE (temp.get().getChildFile ("home 1").getChildFile (file).create());
        }
        const auto prefix = juce::String (row.prefix).startsWith ("~/")
                                ? home.getChildFile (juce::String (row.prefix).substring (2))
                                : temp.get().getChildFile (row.prefix);

        // The linked folder and what it leads to, which stay as they are.
        juce::File link, linked;
        if (row.link == Link::lv2BundleToTheTrees)
        {
            link = home.getChildFile (".lv2/Quorvalen.lv2");
            linked = from.built ("plugins/LV2/Quorvalen.lv2");
        }
        if (row.link == Link::vst3ContentsToACopy)
        {
            link = home.getChildFile (".vst3/Quorvalen.vst3/Contents");
            linked = temp.get().getChildFile ("develop/Contents");
            ASSERT_TRUE (from.built ("plugins/VST3/Quorvalen.vst3/Contents").copyDirectoryTo (linked));
        }
        if (link != juce::File())
        {
            ASSERT_TRUE (link.getParentDirectory().createDirectory());
            ASSERT_TRUE (linked.createSymbolicLink (link, false));
        }
        const auto linkedBefore = link != juce::File() ? sizesAndChecksums (linked) : juce::String();
        const auto before = everythingBelow (temp.get());

        juce::StringArray arguments{"--prefix", prefix.getFullPathName()};
        if (row.component != nullptr)
            arguments.addArray ({"--component", row.component});
        for (int i = 0; i < row.installs; ++i)
        {
            const auto install = run (from.installCommand (home, arguments), installTimeoutMs);
            ASSERT_EQ (install.exitCode, 0) << install.output;
            if (link != juce::File())
            {
                EXPECT_TRUE (namesTheLink (install.output, link)) << install.output;
            }
        }

        const auto records = from.records (row.component);
        auto listed = juce::StringArray::fromLines (records[0].loadFileAsString().trim());
        listed.sort (false);
        juce::StringArray added, madeFolders;
        for (const auto& path : everythingBelow (temp.get()))
            if (! before.contains (path))
                (path.endsWithChar ('/') ? madeFolders : added).add (path);
        EXPECT_EQ (listed.joinIntoString ("\n"), added.joinIntoString ("\n"));
        EXPECT_GE (added.size(), row.link != Link::none ? 1 : row.component != nullptr ? 4 : 10);
        EXPECT_EQ (madeFoldersOf (records[1]).joinIntoString ("\n"), madeFolders.joinIntoString ("\n"))
            << records[1].loadFileAsString();

        const auto uninstall = from.uninstall();
        if (row.component != nullptr)
        {
            // The full install's manifest is not this one's: the full uninstall finds nothing
            // to remove and touches nothing of this one.
            EXPECT_NE (uninstall.exitCode, 0) << uninstall.output;
            EXPECT_TRUE (uninstall.output.contains ("Nothing to remove")) << uninstall.output;
            const auto plugins = from.uninstall (row.component);
            EXPECT_EQ (plugins.exitCode, 0) << plugins.output;
        }
        else
        {
            EXPECT_EQ (uninstall.exitCode, 0) << uninstall.output;
        }
        EXPECT_EQ (everythingBelow (temp.get()).joinIntoString ("\n"), before.joinIntoString ("\n"))
            << uninstall.output;
        if (link != juce::File())
        {
            EXPECT_TRUE (link.isSymbolicLink());
            EXPECT_EQ (sizesAndChecksums (linked), linkedBefore);
        }
    }
}

TEST (Install, EveryInstalledFileIsInTheManifestAndTheUninstallLeavesNothingBehind)
{
    const InstallTree tree;
    ASSERT_EQ (tree.getError(), "");
    expectEachInstallListedAndRemovedWhole (tree, false);
}

TEST (Install, FromABuildFolderNamedWithBracketsEveryPathIsTakenAsWritten)
{
    // A path read as a pattern: "build [1]" names "build 1" and not itself, "home [1]" names
    // "home 1", and an unpaired bracket splits no CMake list where it should.
    const BracketedBuildFolders builds;
    ASSERT_EQ (builds.bracketed.getError(), "");
    ASSERT_EQ (builds.plain.getError(), "");
    expectEachInstallListedAndRemovedWhole (builds.bracketed, true);
}

TEST (Install, AnUninstallWithNothingOfTheInstallLeftSaysSoAndFails)
{
    // Records that name nothing that is there (none, as after an uninstall, or those of an install
    // whose files and folders were all removed by other means) are no install to remove: the
    // uninstall says so, fails and keeps the records as they are. Where the files went but folders
    // the install made are left, those folders are still the install's and go.
    struct Row
    {
        const char* name;
        bool installs;
        bool removesFolders; // of the install, after its files
        bool succeeds;
    };
    const Row rows[] = {
        {"no install recorded", false, false, false},
        {"an install whose files and folders were all removed since", true, true, false},
        {"an install whose files were removed since, its folders left", true, false, true},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const TemporaryFolder temp;
        const auto home = temp.get().getChildFile ("home");
        ASSERT_TRUE (home.createDirectory());
        const auto prefix = temp.get().getChildFile ("prefix");
        const InstallTree tree;
        ASSERT_EQ (tree.getError(), "");
        const auto records = tree.records();
        if (row.installs)
        {
            const auto install =
                run (tree.installCommand (home, {"--prefix", prefix.getFullPathName()}), installTimeoutMs);
            ASSERT_EQ (install.exitCode, 0) << install.output;
            for (const auto& path : juce::StringArray::fromLines (records[0].loadFileAsString().trim()))
                ASSERT_TRUE (juce::File (path).deleteFile()) << path;
            if (row.removesFolders)
            {
                ASSERT_TRUE (prefix.deleteRecursively());
            }
        }
        const auto before = everythingBelow (temp.get());
        const juce::String recordsBefore[] = {records[0].loadFileAsString(), records[1].loadFileAsString()};

        const auto removal = tree.uninstall();
        if (row.succeeds)
        {
            EXPECT_EQ (removal.exitCode, 0) << removal.output;
            EXPECT_FALSE (prefix.exists()) << removal.output;
            EXPECT_FALSE (records[0].exists());
            continue;
        }
        EXPECT_NE (removal.exitCode, 0) << removal.output;
        EXPECT_TRUE (removal.output.contains ("Nothing to remove")) << removal.output;
        EXPECT_EQ (everythingBelow (temp.get()).joinIntoString ("\n"), before.joinIntoString ("\n"));
        for (int i = 0; i < 2; ++i)
        {
            EXPECT_EQ (records[i].existsAsFile(), row.installs) << records[i].getFullPathName();
            EXPECT_EQ (records[i].loadFileAsString(), recordsBefore[i]) << records[i].getFullPathName();
        }
    }
}

TEST (Install, RefusesADestinationWhoseFilesItsManifestCouldNotList)
{
    // The manifest lists one path a line, written from a ';'-separated list: a path with a line
    // break or a ';' in it would be listed as other paths, which the uninstall would remove. The
    // install refuses such a prefix, or such a home for the per-user folders, and installs nothing.
    struct Row
    {
        const char* name;
        const char* prefix; // below the temporary folder
        const char* home;   // below the temporary folder
        const char* component;
    };
    const Row rows[] = {
        {"a prefix with a line break", "pre\nfix", "home", nullptr},
        {"a prefix with a ';'", "pre;fix", "home", nullptr},
        {"a home with a line break, the per-user plug-ins", "prefix", "ho\nme", "user-plugins"},
        {"a home with a line break, a prefix in it", "ho\nme/.local", "ho\nme", nullptr},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.name));
        const TemporaryFolder temp;
        const auto home = temp.get().getChildFile (row.home);
        ASSERT_TRUE (home.createDirectory());
        const InstallTree tree;
        ASSERT_EQ (tree.getError(), "");
        const auto before = everythingBelow (temp.get());

        juce::StringArray arguments{"--prefix", temp.get().getChildFile (row.prefix).getFullPathName()};
        if (row.component != nullptr)
            arguments.addArray ({"--component", row.component});
        const auto install = run (tree.installCommand (home, arguments), installTimeoutMs);
        EXPECT_NE (install.exitCode, 0) << install.output;
        EXPECT_TRUE (install.output.contains ("holds a line break or a ';'")) << install.output;
        EXPECT_EQ (everythingBelow (temp.get()).joinIntoString ("\n"), before.joinIntoString ("\n"));
        EXPECT_FALSE (tree.records (row.component)[0].exists());
    }
}

TEST (Install, NeverWritesThroughALinkedBundleNorStripsAFileItDidNotCopy)
{
    // A developer points ~/.lv2/Quorvalen.lv2 at the build tree's bundle, or keeps a copy of a
    // bundle or of the program and links to it. The install leaves each link and what it leads to
    // as they are (CMake writes through a link to a folder, and keeps a linked file whose target
    // is as new as the built one, which strip would then rewrite in place), names the link, and
    // installs the rest; the uninstall leaves them too. A copy keeps the built files' times, as
    // `cp -a` makes it. Should the build tree's files change, they are put back from a copy
    // afterwards, so that later tests and builds meet them as built.
    struct Row
    {
        const char* name;
        const char* component; // none: the full install into a prefix outside the home
        const char* link;      // below the temporary folder
        const char* built;     // what the link leads to, in the build tree
        bool toCopy;           // to a copy of it in the temporary folder, not to the build tree's own
    };
    const Row rows[] = {
        {"the LV2 bundle linked to the build tree's", "user-plugins", "home/.lv2/Quorvalen.lv2",
         "plugins/LV2/Quorvalen.lv2", false},
        {"the LV2 bundle linked to a copy", "user-plugins", "home/.lv2/Quorvalen.lv2", "plugins/LV2/Quorvalen.lv2",
         true},
        {"a folder inside the VST3 bundle linked to a copy", "user-plugins",
         "home/.vst3/Quorvalen.vst3/Contents/x86_64-linux", "plugins/VST3/Quorvalen.vst3/Contents/x86_64-linux", true},
        {"the installed program linked to a copy", nullptr, "prefix/bin/Quorvalen", "app/Quorvalen", true},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const TemporaryFolder temp;
        const auto home = temp.get().getChildFile ("home");
        ASSERT_TRUE (home.createDirectory());
        const InstallTree tree;
        ASSERT_EQ (tree.getError(), "");
        const auto built = tree.built (row.built);
        const auto saved = temp.get().getChildFile ("saved");
        ASSERT_EQ (run ({"cp", "-a", built.getFullPathName(), saved.getFullPathName()}, validateTimeoutMs).exitCode, 0);
        auto target = built;
        if (row.toCopy)
        {
            target = temp.get().getChildFile ("copy").getChildFile (built.getFileName());
            ASSERT_TRUE (target.getParentDirectory().createDirectory());
            ASSERT_EQ (
                run ({"cp", "-a", built.getFullPathName(), target.getFullPathName()}, validateTimeoutMs).exitCode, 0);
        }
        const auto link = temp.get().getChildFile (row.link);
        ASSERT_TRUE (link.getParentDirectory().createDirectory());
        ASSERT_TRUE (target.createSymbolicLink (link, false));
        const auto before = sizesAndChecksums (target);
        const auto builtBefore = sizesAndChecksums (built);
        ASSERT_TRUE (before.contains (target.getFullPathName())) << before;

        juce::StringArray arguments{"--prefix", temp.get().getChildFile ("prefix").getFullPathName()};
        if (row.component != nullptr)
            arguments.addArray ({"--component", row.component});
        const auto install = run (tree.installCommand (home, arguments), installTimeoutMs);
        EXPECT_EQ (install.exitCode, 0) << install.output;
        EXPECT_TRUE (namesTheLink (install.output, link)) << install.output;
        EXPECT_TRUE (link.isSymbolicLink());
        EXPECT_EQ (sizesAndChecksums (target), before);

        // The rest is installed, stripped.
        const auto otherModule = row.component == nullptr ? temp.get().getChildFile ("prefix/bin/CrashReporter")
                                 : juce::String (row.link).contains (".lv2")
                                     ? home.getChildFile (".vst3/Quorvalen.vst3/Contents/x86_64-linux/Quorvalen.so")
                                     : home.getChildFile (".lv2/Quorvalen.lv2/libQuorvalen.so");
        EXPECT_TRUE (isExecutableFile (otherModule)) << otherModule.getFullPathName();
        EXPECT_FALSE (sectionNames (otherModule).contains (".symtab"));

        const auto removal = tree.uninstall (row.component);
        EXPECT_EQ (removal.exitCode, 0) << removal.output;
        EXPECT_TRUE (link.isSymbolicLink());
        EXPECT_EQ (sizesAndChecksums (target), before);
        EXPECT_FALSE (otherModule.exists());

        if (sizesAndChecksums (built) != builtBefore)
        {
            ADD_FAILURE() << "the install changed the build tree's " << built.getFullPathName()
                          << "; put back as built";
            run ({"/bin/sh", "-c", "rm -rf -- \"$2\" && cp -a -- \"$1\" \"$2\"", "sh", saved.getFullPathName(),
                  built.getFullPathName()},
                 validateTimeoutMs);
        }
    }
}

TEST (Install, TheUninstallRemovesTheInstallsOwnFilesAndNothingElse)
{
    // The uninstall removes what the last install put and ends its records, so that no later
    // install counts as its own a folder the user made since. A folder counts as the install's
    // only when the install made it, not because an older record names it: here the record of an
    // earlier install, left in place, names a ~/.vst3 that the user made again after the
    // uninstall. Links above the install's own folders are followed as the install followed them
    // (a home reached through a link, as /home -> /var/home). A staged install's manifest says
    // itself that it names the target system's files, with the folder record deleted: nothing is
    // removed. A link inside the install's own folders is not followed. Each row compares
    // everything below its temporary folder before the last install and after the uninstall.
    enum class Kind
    {
        olderRecordAndFolderMadeSince,
        homeThroughALink,
        stagedWithoutFolderRecord,
        bundleLinkedAfterTheInstall,
    };
    struct Row
    {
        const char* name;
        Kind kind;
        const char* component;
    };
    const Row rows[] = {
        {"an older record and an empty ~/.vst3 made after the uninstall", Kind::olderRecordAndFolderMadeSince,
         "user-plugins"},
        {"the home reached through a link", Kind::homeThroughALink, nullptr},
        {"a staged install's manifest without its folder record", Kind::stagedWithoutFolderRecord, nullptr},
        {"the LV2 bundle moved away and linked to after the install", Kind::bundleLinkedAfterTheInstall,
         "user-plugins"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const TemporaryFolder temp;
        auto home = temp.get().getChildFile ("home");
        auto prefix = temp.get().getChildFile ("system");
        if (row.kind == Kind::homeThroughALink)
        {
            // temp/home links to temp/var/home, and HOME names the user's folder through the link.
            ASSERT_TRUE (temp.get().getChildFile ("var/home/user").createDirectory());
            ASSERT_TRUE (temp.get().getChildFile ("var/home").createSymbolicLink (home, false));
            home = home.getChildFile ("user");
            prefix = home.getChildFile (".local");
        }
        else
        {
            ASSERT_TRUE (home.createDirectory());
        }
        juce::StringArray arguments{"--prefix", prefix.getFullPathName()};
        if (row.component != nullptr)
            arguments.addArray ({"--component", row.component});
        const InstallTree tree;
        ASSERT_EQ (tree.getError(), "");
        const auto records = tree.records (row.component);
        auto command = tree.installCommand (home, arguments);

        if (row.kind == Kind::olderRecordAndFolderMadeSince)
        {
            // An install and its uninstall; then the record as that install wrote it is back, and
            // the user makes an empty ~/.vst3.
            const auto first = run (command, installTimeoutMs);
            ASSERT_EQ (first.exitCode, 0) << first.output;
            const auto olderRecord = records[1].loadFileAsString();
            const auto removal = tree.uninstall (row.component);
            ASSERT_EQ (removal.exitCode, 0) << removal.output;
            ASSERT_FALSE (home.getChildFile (".vst3").exists()) << removal.output;
            ASSERT_TRUE (records[1].replaceWithText (olderRecord));
            ASSERT_TRUE (home.getChildFile (".vst3").createDirectory());
        }
        if (row.kind == Kind::stagedWithoutFolderRecord)
        {
            // The system's own copies of the files, which the staged manifest names.
            const auto system = run (command, installTimeoutMs);
            ASSERT_EQ (system.exitCode, 0) << system.output;
            command.insert (1, "DESTDIR=" + temp.get().getChildFile ("stage").getFullPathName());
        }

        auto before = everythingBelow (temp.get());
        const auto install = run (command, installTimeoutMs);
        ASSERT_EQ (install.exitCode, 0) << install.output;
        juce::StringArray installed;
        for (const auto& path : everythingBelow (temp.get()))
            if (! before.contains (path))
                installed.add (path);
        ASSERT_FALSE (filesAmong (installed).isEmpty());
        if (row.kind == Kind::stagedWithoutFolderRecord)
        {
            ASSERT_TRUE (records[1].deleteFile());
        }
        if (row.kind == Kind::bundleLinkedAfterTheInstall)
        {
            // The developer moves the installed bundle away to work on it and links to it: a link
            // inside the install's own folders, which the uninstall does not follow. The moved
            // bundle, the link and ~/.lv2, which holds it, are theirs now.
            const auto bundle = home.getChildFile (".lv2/Quorvalen.lv2");
            const auto moved = temp.get().getChildFile ("develop/Quorvalen.lv2");
            ASSERT_TRUE (moved.getParentDirectory().createDirectory());
            ASSERT_TRUE (bundle.moveFileTo (moved));
            ASSERT_TRUE (moved.createSymbolicLink (bundle, false));
            for (const auto& path :
                 {bundle.getFullPathName() + "/", bundle.getParentDirectory().getFullPathName() + "/"})
            {
                installed.removeString (path);
                before.add (path);
            }
            for (const auto& path : everythingBelow (temp.get()))
                if (! installed.contains (path))
                    before.addIfNotAlreadyThere (path);
        }

        const auto removal = tree.uninstall (row.component);
        const auto after = everythingBelow (temp.get());
        juce::StringArray removed, kept;
        for (const auto& path : before)
            if (! after.contains (path))
                removed.add (path);
        for (const auto& path : installed)
            if (after.contains (path))
                kept.add (path);
        EXPECT_TRUE (removed.isEmpty()) << "removed what the install did not put:\n"
                                        << removed.joinIntoString ("\n") << "\n"
                                        << removal.output;
        if (row.kind == Kind::stagedWithoutFolderRecord)
        {
            EXPECT_NE (removal.exitCode, 0) << removal.output;
            EXPECT_TRUE (
                removal.output.contains ("staged below " + temp.get().getChildFile ("stage").getFullPathName()))
                << removal.output;
            continue;
        }
        EXPECT_EQ (removal.exitCode, 0) << removal.output;
        EXPECT_TRUE (kept.isEmpty()) << "left what the install put:\n"
                                     << kept.joinIntoString ("\n") << "\n"
                                     << removal.output;
        for (const auto& record : records)
            EXPECT_FALSE (record.exists()) << record.getFullPathName();
    }
}

/** The README's commands in its Install section that remove files (the indented command lines and
    the inline code that run the uninstall or rm), without a leading sudo. */
juce::StringArray readmeRemovalCommands()
{
    const auto readme = juce::File (QV_SOURCE_DIR).getChildFile ("README.md").loadFileAsString();
    const auto install =
        readme.fromFirstOccurrenceOf ("\n## Install\n", false, false).upToFirstOccurrenceOf ("\n## ", false, false);
    juce::StringArray commands;
    for (const auto& line : juce::StringArray::fromLines (install))
    {
        if (line.startsWith ("    "))
            commands.add (line.trim());
        for (auto rest = line; rest.fromFirstOccurrenceOf ("`", false, false).contains ("`");)
        {
            const auto span = rest.fromFirstOccurrenceOf ("`", false, false);
            commands.add (span.upToFirstOccurrenceOf ("`", false, false));
            rest = span.fromFirstOccurrenceOf ("`", false, false);
        }
    }
    juce::StringArray removing;
    for (auto command : commands)
    {
        if (command.startsWith ("sudo "))
            command = command.substring (5);
        if (command.contains ("uninstall.sh") || command.contains ("rm "))
            removing.addIfNotAlreadyThere (command);
    }
    return removing;
}

/** Runs a command of the README as a user types it in the source tree, its build/ being the install
    tree's folder, with HOME set to home and these variables. */
Outcome runReadmeCommand (const juce::String& command, const InstallTree& tree, const juce::File& home,
                          const juce::StringArray& variables = {})
{
    const auto line = command.replace (" build/", " " + tree.getFolder().getFullPathName() + "/");
    juce::StringArray arguments{"/usr/bin/env", "QV_BUILD_DIR=" + tree.getFolder().getFullPathName(),
                                "HOME=" + home.getFullPathName(), "XDG_CONFIG_HOME="};
    arguments.addArray (variables);
    arguments.addArray ({"bash", "-c", "cd \"$1\" && " + line, "bash", QV_SOURCE_DIR});
    return run (arguments, installTimeoutMs);
}

TEST (Install, NoRemovalLineOfTheReadmeRemovesWhatTheLastInstallDidNotPut)
{
    // Each row's last install leaves in place what was there before it: after a staged install
    // (DESTDIR), whose manifest names the target system's paths, the system's own copies of those
    // files (an earlier install into the same prefix stands for them); and a development bundle
    // that ~/.lv2/Quorvalen.lv2 links to (the install leaves the link and says so).
    // After every README line that removes what an install of the row's kind put, everything that
    // was there before the last install is still there, and the uninstall says what it left.
    const auto commands = readmeRemovalCommands();
    ASSERT_FALSE (commands.isEmpty());
    struct Row
    {
        const char* name;
        const char* component; // the per-user plug-ins; none: the full install
        bool isStaged;
        bool linksTheLv2Bundle; // ~/.lv2/Quorvalen.lv2 links to a development bundle
    };
    const Row rows[] = {
        {"a staged install over the system's own copies", nullptr, true, false},
        {"the per-user plug-ins with the LV2 bundle linked to a development bundle", "user-plugins", false, true},
        {"a full install into ~/.local with the LV2 bundle linked to a development bundle", nullptr, false, true},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const TemporaryFolder temp;
        const auto home = temp.get().getChildFile ("home");
        ASSERT_TRUE (home.createDirectory());
        const auto prefix = row.isStaged ? temp.get().getChildFile ("system") : home.getChildFile (".local");
        juce::StringArray arguments{"--prefix", prefix.getFullPathName()};
        if (row.component != nullptr)
            arguments.addArray ({"--component", row.component});
        const InstallTree tree;
        ASSERT_EQ (tree.getError(), "");

        const auto developmentBundle = temp.get().getChildFile ("develop/Quorvalen.lv2");
        if (row.linksTheLv2Bundle)
        {
            ASSERT_TRUE (juce::File (QV_BUILD_DIR)
                             .getChildFile ("plugins/LV2/Quorvalen.lv2")
                             .copyDirectoryTo (developmentBundle));
            ASSERT_TRUE (home.getChildFile (".lv2").createDirectory());
            ASSERT_TRUE (developmentBundle.createSymbolicLink (home.getChildFile (".lv2/Quorvalen.lv2"), false));
        }
        if (row.isStaged)
        {
            const auto system = run (tree.installCommand (home, arguments), installTimeoutMs);
            ASSERT_EQ (system.exitCode, 0) << system.output;
        }

        const auto before = everythingBelow (temp.get());
        auto command = tree.installCommand (home, arguments);
        if (row.isStaged)
            command.insert (1, "DESTDIR=" + temp.get().getChildFile ("stage").getFullPathName());
        const auto install = run (command, installTimeoutMs);
        ASSERT_EQ (install.exitCode, 0) << install.output;
        if (row.linksTheLv2Bundle)
        {
            // The install says that it left the link and installed nothing through it.
            EXPECT_TRUE (namesTheLink (install.output, home.getChildFile (".lv2/Quorvalen.lv2"))) << install.output;
        }

        int linesRun = 0;
        for (const auto& line : commands)
        {
            if (line.contains ("tenvar/Quorvalen3") || line.contains ("user-plugins") != (row.component != nullptr))
                continue;
            SCOPED_TRACE (line);
            ++linesRun;
            const auto removal = runReadmeCommand (line, tree, home);
            juce::StringArray gone;
            const auto after = everythingBelow (temp.get());
            for (const auto& path : before)
                if (! after.contains (path))
                    gone.add (path);
            EXPECT_TRUE (gone.isEmpty()) << "removed:\n" << gone.joinIntoString ("\n") << "\n" << removal.output;
            if (row.linksTheLv2Bundle && line.contains ("uninstall.sh"))
            {
                EXPECT_EQ (removal.exitCode, 0) << removal.output;
            }
        }
        EXPECT_GT (linesRun, 0) << "no line of the README removes such an install";
    }
}

TEST (Install, TheReadmeGivesTheLineThatRemovesTheSettingsFolderAndNothingElse)
{
    // No install puts the settings folder in place and no uninstall removes it: the README says so
    // and gives the line that removes it, with the settings, the lock file and the crash reports,
    // leaving the rest of the user's configuration (another program of the maker's among it).
    juce::StringArray lines;
    for (const auto& line : readmeRemovalCommands())
        if (line.contains ("tenvar/Quorvalen3"))
            lines.add (line);
    ASSERT_EQ (lines.size(), 1) << readmeRemovalCommands().joinIntoString ("\n");
    const auto readme = juce::File (QV_SOURCE_DIR).getChildFile ("README.md").loadFileAsString();
    EXPECT_TRUE (readme.contains ("`~/.config/tenvar/Quorvalen3`"));

    struct Row
    {
        const char* name;
        const char* configHome; // XDG_CONFIG_HOME below the temporary folder; none: unset
        bool hasAnotherProgramOfTheMaker;
    };
    const Row rows[] = {
        {"the default folder, beside another program of the maker's", nullptr, true},
        {"XDG_CONFIG_HOME set, the maker's folder left empty", "config", false},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const TemporaryFolder temp;
        const auto home = temp.get().getChildFile ("home");
        const auto config =
            row.configHome != nullptr ? temp.get().getChildFile (row.configHome) : home.getChildFile (".config");
        const auto settings = config.getChildFile ("tenvar/Quorvalen3");
        for (const auto* file : {"Quorvalen3.settings", "Quorvalen3.lock", "Crash Reports/Pending/report.dmp"})
            ASSERT_TRUE (settings.getChildFile (file).create());
        ASSERT_TRUE (config.getChildFile ("other-program/settings").create());
        if (row.hasAnotherProgramOfTheMaker)
        {
            ASSERT_TRUE (config.getChildFile ("tenvar/Other/settings").create());
        }
        juce::StringArray expected;
        for (const auto& path : everythingBelow (temp.get()))
            if (! path.startsWith (settings.getFullPathName() + "/"))
                expected.add (path);
        if (! row.hasAnotherProgramOfTheMaker)
            expected.removeString (config.getChildFile ("tenvar").getFullPathName() + "/");

        juce::StringArray variables;
        if (row.configHome != nullptr)
            variables.add ("XDG_CONFIG_HOME=" + config.getFullPathName());
        const InstallTree tree;
        ASSERT_EQ (tree.getError(), "");
        const auto removal = runReadmeCommand (lines[0], tree, home, variables);
        EXPECT_EQ (removal.exitCode, 0) << removal.output;
        EXPECT_EQ (everythingBelow (temp.get()).joinIntoString ("\n"), expected.joinIntoString ("\n"));
    }
}

TEST (Install, ACrashOfTheInstalledProgramReadsToFunctionAndLine)
{
    // The installed program is stripped; its crash report lists the crashed thread's frames, which
    // tools/read-crash-report.sh reads with the build tree's debug files. The program is ended by
    // SIGSEGV from outside, sent to its main thread once its crash handler is installed: the frames
    // of that thread run from the C library through the program's code down to the start. (A
    // signal sent to the process goes to whichever of its threads the kernel picks; on a busy
    // machine that was a worker thread, whose frames do not reach the program's start.)
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer handles the crash signals of its processes itself";
#endif
    const TemporaryFolder temp;
    const auto home = temp.get().getChildFile ("home");
    ASSERT_TRUE (home.createDirectory());
    const auto prefix = temp.get().getChildFile ("prefix");
    const InstallTree tree;
    ASSERT_EQ (tree.getError(), "");
    const auto install = run (tree.installCommand (home, {"--prefix", prefix.getFullPathName()}), installTimeoutMs);
    ASSERT_EQ (install.exitCode, 0) << install.output;

    const PrivateXServer server (temp.get().getChildFile ("xvfb.log"));
    ASSERT_TRUE (server.getDisplayName().isNotEmpty());
    juce::StringPairArray environment;
    environment.set ("HOME", home.getFullPathName());
    environment.set ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName());
    environment.set ("JACK_DEFAULT_SERVER", "qv-no-server-" + juce::String (::getpid()));
    environment.set ("DISPLAY", server.getDisplayName());
    const auto log = temp.get().getChildFile ("program.log");
    RunningProgram program ({prefix.getChildFile ("bin/Quorvalen").getFullPathName()}, environment, log);
    ASSERT_TRUE (program.hasStarted());

    // The crash handler is installed once the process catches SIGSEGV (its status says so).
    const auto statusFile = juce::File ("/proc/" + juce::String (program.getPid()) + "/status");
    const auto catchesSegmentationFaults = [&]
    {
        for (const auto& line : juce::StringArray::fromLines (statusFile.loadFileAsString()))
            if (line.startsWith ("SigCgt:"))
                return (line.fromFirstOccurrenceOf (":", false, false).trim().getHexValue64() &
                        (juce::int64 (1) << (SIGSEGV - 1))) != 0;
        return false;
    };
    ASSERT_TRUE (waitForCondition (catchesSegmentationFaults, 20000)) << log.loadFileAsString();
    ASSERT_EQ (::syscall (SYS_tgkill, program.getPid(), program.getPid(), SIGSEGV), 0);
    EXPECT_EQ (program.waitForExit (20000), 128 + SIGSEGV) << log.loadFileAsString();

    const auto pending = home.getChildFile (".config/tenvar/Quorvalen3/Crash Reports/Pending");
    juce::File report;
    EXPECT_TRUE (waitForCondition (
        [&]
        {
            const auto reports = pending.findChildFiles (juce::File::findFiles, false, "*.txt");
            report = reports.isEmpty() ? juce::File() : reports.getFirst();
            return report.existsAsFile();
        },
        20000))
        << log.loadFileAsString();
    ASSERT_TRUE (report.existsAsFile());

    const auto read = run ({"/usr/bin/env", "QV_BUILD_DIR=" + juce::String (QV_BUILD_DIR),
                            juce::String (QV_SOURCE_DIR) + "/tools/read-crash-report.sh", report.getFullPathName()},
                           installTimeoutMs);
    EXPECT_EQ (read.exitCode, 0) << read.output;
    EXPECT_TRUE (read.output.contains ("crashSignal=SIGSEGV (11), sent by kill(), raise() or abort()")) << read.output;
    // The program's frames are read with its debug file in the build tree, to function and line.
    EXPECT_TRUE (read.output.contains ("juce::JUCEApplicationBase::main() at ") &&
                 read.output.contains ("juce_ApplicationBase.cpp:"))
        << read.output;
    EXPECT_FALSE (read.output.contains ("/bin/Quorvalen (no debug file")) << read.output;
    EXPECT_TRUE (read.output.contains ("(Quorvalen 0x")) << read.output;
}

TEST (Install, ThePluginsHelpPageFindsTheManualOfTheInstallThatPutThemThere)
{
    // The Help page of a plug-in looks for the manual beside its module, then where its bundle's
    // record names it, then below the prefix its folder suggests (~/.local for ~/.lv2 and ~/.vst3).
    // After a full install into another prefix in the home, whose plug-ins go into ~/.lv2 and
    // ~/.vst3, the page finds that prefix's manual; without it, the page names the bundle as such
    // and that prefix's place. A staged install's bundles name the target system's manual; the
    // plug-ins alone carry no manual and name none.
    struct Row
    {
        const char* name;
        const char* prefix; // below the temporary folder; "~/..." lies in the home
        const char* component;
        bool staged;
    };
    const Row rows[] = {
        {"another prefix in the home", "~/apps/quorvalen", nullptr, false},
        {"a prefix outside the home", "opt/quorvalen", nullptr, false},
        {"staged", "usr", nullptr, true},
        {"the plug-ins alone", "prefix", "user-plugins", false},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const TemporaryFolder temp;
        const auto home = temp.get().getChildFile ("home");
        ASSERT_TRUE (home.createDirectory());
        const auto prefix = juce::String (row.prefix).startsWith ("~/")
                                ? home.getChildFile (juce::String (row.prefix).substring (2))
                                : temp.get().getChildFile (row.prefix);
        const auto stage = temp.get().getChildFile ("stage");
        const InstallTree tree;
        ASSERT_EQ (tree.getError(), "");
        juce::StringArray arguments{"--prefix", prefix.getFullPathName()};
        if (row.component != nullptr)
            arguments.addArray ({"--component", row.component});
        auto command = tree.installCommand (home, arguments);
        if (row.staged)
            command.insert (1, "DESTDIR=" + stage.getFullPathName());
        const auto install = run (command, installTimeoutMs);
        ASSERT_EQ (install.exitCode, 0) << install.output;

        const auto inHome = row.component != nullptr || juce::String (row.prefix).startsWith ("~/");
        const auto root = row.staged ? stage.getChildFile (prefix.getFullPathName().substring (1)) : prefix;
        const juce::File codeFolders[] = {
            inHome ? home.getChildFile (".lv2/Quorvalen.lv2") : root.getChildFile ("lib/lv2/Quorvalen.lv2"),
            (inHome ? home.getChildFile (".vst3") : root.getChildFile ("lib/vst3"))
                .getChildFile ("Quorvalen.vst3/Contents/x86_64-linux"),
        };
        const auto manual = prefix.getChildFile ("share/tenvar/Quorvalen3").getChildFile (HelpPage::manualFileName);
        const auto userShared = home.getChildFile (".local/share/tenvar/Quorvalen3");
        for (const auto& code : codeFolders)
        {
            SCOPED_TRACE (code.getFullPathName());
            ASSERT_TRUE (code.isDirectory());
            if (row.staged)
            {
                // The target system's manual, not the stage's.
                EXPECT_EQ (HelpPage::recordedManualFor (code).getFullPathName(), manual.getFullPathName());
                continue;
            }
            mainviewtest::MainView main (OvnPlugin::Hosting::pluginHost);
            if (row.component != nullptr)
            {
                EXPECT_EQ (HelpPage::recordedManualFor (code).getFullPathName(), "");
                HelpPage page (main.view(), HelpPage::findManualFor (code), code);
                EXPECT_FALSE (page.getManualLink().isEnabled());
                EXPECT_EQ (page.getManualMissingLabel().getText(),
                           "The user manual was not found in the plug-in's bundle (" + code.getFullPathName() +
                               ") or in " + userShared.getFullPathName() + ".");
                continue;
            }

            {
                HelpPage page (main.view(), HelpPage::findManualFor (code), code);
                EXPECT_TRUE (page.getManualLink().isEnabled());
                EXPECT_FALSE (page.getManualMissingLabel().isVisible());
                EXPECT_EQ (page.getManualLink().getURL().getLocalFile().getFullPathName(), manual.getFullPathName());
            }

            // Without the manual the page names the bundle and the place the install put the
            // manual in, not the one the bundle's folder suggests.
            const auto away = temp.get().getChildFile ("manual away.pdf");
            ASSERT_TRUE (manual.moveFileTo (away));
            {
                HelpPage page (main.view(), HelpPage::findManualFor (code), code);
                EXPECT_FALSE (page.getManualLink().isEnabled());
                EXPECT_TRUE (page.getManualMissingLabel().isVisible());
                EXPECT_EQ (page.getManualMissingLabel().getText(),
                           "The user manual was not found in the plug-in's bundle (" + code.getFullPathName() +
                               ") or in " + manual.getParentDirectory().getFullPathName() + ".");
            }
            ASSERT_TRUE (away.moveFileTo (manual));
        }
    }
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
