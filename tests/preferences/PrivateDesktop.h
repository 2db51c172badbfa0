#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <memory>
#include <unistd.h>
#include <vector>

namespace testsupport
{
/** Sets environment variables for the life of the object (an empty value unsets one). */
class ScopedEnvironment
{
public:
    explicit ScopedEnvironment (const juce::StringPairArray& values)
    {
        for (const auto& name : values.getAllKeys())
        {
            const char* value = std::getenv (name.toRawUTF8());
            saved.push_back ({name, value != nullptr, value != nullptr ? juce::String (value) : juce::String()});
            set (name, values[name].isNotEmpty(), values[name]);
        }
    }
    ~ScopedEnvironment()
    {
        for (auto it = saved.rbegin(); it != saved.rend(); ++it)
            set (it->name, it->wasSet, it->value);
    }

    ScopedEnvironment (const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator= (const ScopedEnvironment&) = delete;

    static juce::StringPairArray variables (std::initializer_list<std::pair<juce::String, juce::String>> values)
    {
        juce::StringPairArray result;
        for (const auto& [name, value] : values)
            result.set (name, value);
        return result;
    }

private:
    static void set (const juce::String& name, bool isSet, const juce::String& value)
    {
        if (isSet)
            ::setenv (name.toRawUTF8(), value.toRawUTF8(), 1);
        else
            ::unsetenv (name.toRawUTF8());
    }

    struct Saved
    {
        juce::String name;
        bool wasSet;
        juce::String value;
    };
    std::vector<Saved> saved;
};

/** A desktop of the test's own, for the life of the object, on which the system's real xdg-utils
    open files: the XDG data and configuration folders lie in the given folder, so that none of the
    machine's programs and associations takes part; the desktop is a generic one
    (XDG_CURRENT_DESKTOP=X-Generic: xdg-open's own way to open, without a desktop's launcher and
    without asking D-Bus or the X server which desktop runs); $BROWSER is unset; and the PATH holds
    only the tools xdg-utils run (linked from the machine's PATH), then the programs the test
    installs (bin): none of the machine's browsers and viewers is found. xdg-open on that PATH is a
    script that notes each start and then runs the real one in its place (exec: the same process,
    the same arguments).

    Installed programs (stubs) note the argument they are started with, and their process id, in
    files the test reads. */
class PrivateDesktop
{
public:
    explicit PrivateDesktop (const juce::File& folder)
        : root (folder), tools (folder.getChildFile ("tools")), bin (folder.getChildFile ("bin")),
          notes (folder.getChildFile ("notes")), dataHome (folder.getChildFile ("data-home")),
          dataDir (folder.getChildFile ("data-dir")), configHome (folder.getChildFile ("config-home")),
          configDir (folder.getChildFile ("config-dir")), tail (findOnPath ("tail"))
    {
        for (const auto& made : {tools, bin, notes, dataHome, dataDir, configHome, configDir})
            made.createDirectory();

        // What xdg-open and xdg-mime (1.1) run in a generic desktop; `file` reads a file's type
        // (xdg-mime prefers File::MimeInfo's `mimetype` where it is installed; that one is left out,
        // so that the type never depends on a MIME database of the machine's).
        for (const auto* tool : {"xdg-mime", "which", "grep", "egrep", "sed", "cut", "tr", "head", "readlink", "awk",
                                 "basename", "dirname", "cat", "uname", "file"})
        {
            const auto found = findOnPath (tool);
            if (found.isEmpty())
                missing.add (tool);
            else
                juce::File (found).createSymbolicLink (tools.getChildFile (tool), true);
        }
        const auto realXdgOpen = findOnPath ("xdg-open");
        if (realXdgOpen.isEmpty())
            missing.add ("xdg-open");
        writeProgram (tools.getChildFile ("xdg-open"), "printf '%s\\n' \"$1\" >> " +
                                                           quoted (notes.getChildFile ("xdg-open")) + "\nexec " +
                                                           quoted (realXdgOpen) + " \"$@\"\n");

        environment = std::make_unique<ScopedEnvironment> (ScopedEnvironment::variables ({
            {"PATH", tools.getFullPathName() + ":" + bin.getFullPathName()},
            {"XDG_DATA_HOME", dataHome.getFullPathName()},
            {"XDG_DATA_DIRS", dataDir.getFullPathName()},
            {"XDG_CONFIG_HOME", configHome.getFullPathName()},
            {"XDG_CONFIG_DIRS", configDir.getFullPathName()},
            {"XDG_CURRENT_DESKTOP", "X-Generic"},
            {"BROWSER", {}},
        }));
    }

    /** The tools this desktop needs that the machine lacks (none: it is complete). */
    const juce::StringArray& missingTools() const noexcept { return missing; }

    /** Installs a program that notes its argument and its process id, then ends with status 0 or,
        when it stays open, runs on until it is ended (as a viewer shows a document until closed). */
    juce::File addProgram (const juce::String& name, bool staysOpen = false) const
    {
        const auto program = bin.getChildFile (name);
        juce::String body = "printf '%s' \"$1\" > " + quoted (notes.getChildFile (name)) + "\nprintf '%s' $$ > " +
                            quoted (notes.getChildFile (name + ".pid")) + "\n";
        if (staysOpen)
            body << "exec " << quoted (tail) << " -f -- \"$1\" > /dev/null\n";
        writeProgram (program, body);
        return program;
    }

    /** Installs a viewer: a program (addProgram) and its desktop entry at this path below the
        applications folder of a data folder, Exec naming the program, with these keys after it. */
    juce::File addViewer (const juce::File& dataFolder, const juce::String& entryPath, const juce::String& name,
                          const juce::String& keys, bool staysOpen = false) const
    {
        const auto program = addProgram (name, staysOpen);
        return write (dataFolder, "applications/" + entryPath,
                      "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + program.getFullPathName() +
                          " %f\n" + keys);
    }

    /** Writes a file below a folder, creating its parents. */
    static juce::File write (const juce::File& folder, const juce::String& path, const juce::String& content)
    {
        const auto file = folder.getChildFile (path);
        file.getParentDirectory().createDirectory();
        file.replaceWithText (content, false, false, "\n");
        return file;
    }

    /** The argument the named program was started with; empty when it was not started. */
    juce::String received (const juce::String& name) const { return notes.getChildFile (name).loadFileAsString(); }

    /** The process id the named program noted; 0 when it was not started. */
    int processIdOf (const juce::String& name) const
    {
        return notes.getChildFile (name + ".pid").loadFileAsString().getIntValue();
    }

    /** The targets xdg-open was started with on this desktop, in order. */
    juce::StringArray xdgOpenStarts() const
    {
        return juce::StringArray::fromLines (notes.getChildFile ("xdg-open").loadFileAsString().trimEnd());
    }

    /** Forgets what the programs noted. */
    void forgetNotes() const
    {
        notes.deleteRecursively();
        notes.createDirectory();
    }

    const juce::File root, tools, bin, notes, dataHome, dataDir, configHome, configDir;

private:
    static juce::String quoted (const juce::File& file) { return quoted (file.getFullPathName()); }
    static juce::String quoted (const juce::String& text) { return "'" + text.replace ("'", "'\\''") + "'"; }

    static void writeProgram (const juce::File& program, const juce::String& body)
    {
        program.replaceWithText ("#!/bin/sh\n" + body, false, false, "\n");
        program.setExecutePermission (true);
    }

    /** The full path of a program on the machine's PATH; empty when none is there. */
    static juce::String findOnPath (const juce::String& name)
    {
        for (const auto& folder :
             juce::StringArray::fromTokens (std::getenv ("PATH") != nullptr ? std::getenv ("PATH") : "", ":", {}))
        {
            const juce::File candidate (folder + "/" + name);
            if (juce::File::isAbsolutePath (folder) && candidate.existsAsFile() &&
                ::access (candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
                return candidate.getFullPathName();
        }
        return {};
    }

    const juce::String tail;
    juce::StringArray missing;
    std::unique_ptr<ScopedEnvironment> environment;
};
} // namespace testsupport
