#pragma once

#include "settings/CheckedPropertiesFile.h"

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

/** The application's persistent values: one compressed binary properties file,
    $XDG_CONFIG_HOME/tenvar/Quorvalen3/Quorvalen3.settings (~/.config when the variable is unset),
    created on first use, written at once after every change, with key names compared without regard
    to case. At its creation the files of earlier versions are taken over: the previous version's
    file ($XDG_CONFIG_HOME/Quorvalen/Quorvalen.settings, its meter type names renamed) is moved to the
    current path, or, when there was none, the values of the oldest file
    ($XDG_CONFIG_HOME/Quorvalen.settings) are copied; an existing current file is never replaced.

    The file holds the preferences password's hash: its folder is created with mode 0700 and the
    file is written with mode 0600. It is read by CheckedPropertiesFile: a missing, unreadable, cut
    off or damaged file starts with no values and is left as it is until a value is set. When the
    settings folder or file is a symbolic link, a line on standard error says so and the values
    live in memory only: nothing is read, written or changed through the link. Temporaries a
    killed write left beside the file are removed at the start.

    Threads: getInstance and deleteInstance from any thread; values are read and written on the
    message thread (the property set guards them with its own lock). */
class OvnAppProperties
{
public:
    /** The key of the meter settings element (with the main window's "windowPos"). */
    static constexpr const char* meterSettingsKey = "unlock";

    /** The name the two files of earlier versions share. */
    static constexpr const char* legacyName = "Quorvalen";

    virtual ~OvnAppProperties();

    /** The one instance, built on the first call (from any thread; later calls take no lock). A call
        made while the instance is being built, from inside its construction, answers nullptr. */
    static OvnAppProperties* getInstance();

    /** Deletes the instance (the processor's destructor does so at the end of the run); the next
        getInstance builds a new one from the files. */
    static void deleteInstance();

    /** The options of the current file: "Quorvalen3", suffix "settings", folder "tenvar/Quorvalen3",
        key names without regard to case, saved at once, compressed binary, no inter-process lock. */
    static juce::PropertiesFile::Options getStorageOptions();

    /** The options of the two earlier files: the legacy name, suffix "settings", compressed binary. */
    static juce::PropertiesFile::Options getLegacyStorageOptions();

    /** Where the files lie, from $XDG_CONFIG_HOME (used when it is an absolute path in strict UTF-8),
        else $HOME/.config, else the password database's home folder /.config. Empty files when no
        folder can be found: the values then live in memory only. */
    struct Locations
    {
        juce::File current;         ///< tenvar/Quorvalen3/Quorvalen3.settings
        juce::File previousVersion; ///< Quorvalen/Quorvalen.settings ("A")
        juce::File oldest;          ///< Quorvalen.settings ("B")
    };
    static Locations getLocations();

    /** When `oldFile` exists and `newFile` does not: creates the folder of `newFile` and moves
        `oldFile` there under the new name. True when it was moved. */
    static bool moveLegacyPropertiesFile (const juce::File& oldFile, const juce::File& newFile);

    //==============================================================================
    // Values. Message thread. A setter answers true when the value is on disk (false for an empty key).

    juce::String getValue (juce::StringRef key, const juce::String& defaultValue = {}) const;
    bool getBoolValue (juce::StringRef key, bool defaultValue) const;

    /** The element stored under `key`, read safely (StoredText::parseXml); none when the key is
        missing or its text is damaged. */
    std::unique_ptr<juce::XmlElement> getXmlValue (juce::StringRef key) const;

    bool containsKey (juce::StringRef key) const;

    bool setValue (juce::StringRef key, const juce::String& value);
    bool setBoolValue (juce::StringRef key, bool value);

    /** Stores the element as its single-line text without header. */
    bool setXmlValue (juce::StringRef key, const juce::XmlElement& value);

    bool removeValue (juce::StringRef key);

    /** The user settings file itself, for the framework's property-set operations. Its getXmlValue
        would hand the stored text to JUCE's parser unchecked: read elements with getXmlValue above. */
    CheckedPropertiesFile& getUserSettings() noexcept { return *userSettings; }

private:
    OvnAppProperties();

    bool afterChange();

    std::unique_ptr<CheckedPropertiesFile> userSettings;

    JUCE_DECLARE_NON_COPYABLE (OvnAppProperties)
};
