#include "settings/OvnAppProperties.h"

#include "settings/MeterSettings.h"
#include "settings/PrivateFiles.h"
#include "settings/StoredText.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <pthread.h>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace
{
constexpr const char* applicationName = "Quorvalen3";
constexpr const char* fileSuffix = "settings";
constexpr const char* folderName = "tenvar/Quorvalen3";
constexpr int legacyMillisecondsBeforeSaving = 3000;

/** The process-wide holder of the instance: a recursive mutex with priority inheritance, the
    instance (read without the lock, exchanged under it) and the flag raised while it is built. */
class InstanceHolder
{
public:
    InstanceHolder()
    {
        pthread_mutexattr_t attributes;
        pthread_mutexattr_init (&attributes);
        pthread_mutexattr_settype (&attributes, PTHREAD_MUTEX_RECURSIVE);
        pthread_mutexattr_setprotocol (&attributes, PTHREAD_PRIO_INHERIT);
        pthread_mutex_init (&mutex, &attributes);
        pthread_mutexattr_destroy (&attributes);
    }

    ~InstanceHolder() { pthread_mutex_destroy (&mutex); }

    void lock() { pthread_mutex_lock (&mutex); }
    void unlock() { pthread_mutex_unlock (&mutex); }

    std::atomic<OvnAppProperties*> instance{nullptr};
    bool isCreating = false; // guarded by the mutex

private:
    pthread_mutex_t mutex;

    JUCE_DECLARE_NON_COPYABLE (InstanceHolder)
};

InstanceHolder& holder()
{
    // Built on first use, so that a call from another unit's static initialisation finds it ready.
    static InstanceHolder theHolder;
    return theHolder;
}

struct HolderLock
{
    explicit HolderLock (InstanceHolder& h) : held (h) { held.lock(); }
    ~HolderLock() { held.unlock(); }
    InstanceHolder& held;
};

/** An absolute folder from outside text (an environment variable, the password database), or none
    when the text is empty, relative or not strict UTF-8. */
juce::File absoluteFolder (const char* path)
{
    if (path == nullptr || path[0] != '/')
        return {};

    const auto text = StoredText::toString (path, std::strlen (path));
    return text ? juce::File (*text) : juce::File();
}

juce::File homeFolder()
{
    if (auto home = absoluteFolder (std::getenv ("HOME")); home != juce::File())
        return home;

    std::vector<char> buffer (16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r (getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
        return absoluteFolder (found->pw_dir);

    return {};
}

juce::File configFolder()
{
    // The XDG base directory rules: a relative $XDG_CONFIG_HOME is ignored.
    if (auto config = absoluteFolder (std::getenv ("XDG_CONFIG_HOME")); config != juce::File())
        return config;

    const auto home = homeFolder();
    return home != juce::File() ? home.getChildFile (".config") : juce::File();
}

juce::String fileName (const juce::PropertiesFile::Options& options)
{
    return options.applicationName + "." + options.filenameSuffix;
}
} // namespace

OvnAppProperties* OvnAppProperties::getInstance()
{
    auto& h = holder();

    if (auto* existing = h.instance.load (std::memory_order_acquire))
        return existing;

    const HolderLock lock (h);

    if (auto* existing = h.instance.load (std::memory_order_acquire))
        return existing;

    if (h.isCreating)
        return nullptr;

    h.isCreating = true;
    std::unique_ptr<OvnAppProperties> created;

    try
    {
        created.reset (new OvnAppProperties());
    }
    catch (...)
    {
        h.isCreating = false;
        throw;
    }

    h.isCreating = false;
    h.instance.store (created.get(), std::memory_order_release);
    return created.release();
}

void OvnAppProperties::deleteInstance()
{
    auto& h = holder();
    const HolderLock lock (h);
    delete h.instance.exchange (nullptr, std::memory_order_acq_rel);
}

juce::PropertiesFile::Options OvnAppProperties::getStorageOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = applicationName;
    options.filenameSuffix = fileSuffix;
    options.folderName = folderName;
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = true;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 0;
    options.storageFormat = juce::PropertiesFile::storeAsCompressedBinary;
    options.processLock = nullptr;
    return options;
}

juce::PropertiesFile::Options OvnAppProperties::getLegacyStorageOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = legacyName;
    options.filenameSuffix = fileSuffix;
    options.folderName = legacyName;
    options.osxLibrarySubFolder = "Application Support";
    options.millisecondsBeforeSaving = legacyMillisecondsBeforeSaving;
    options.storageFormat = juce::PropertiesFile::storeAsCompressedBinary;
    return options;
}

OvnAppProperties::Locations OvnAppProperties::getLocations()
{
    const auto config = configFolder();
    if (config == juce::File())
        return {};

    const auto current = getStorageOptions();
    const auto legacy = getLegacyStorageOptions();
    return {config.getChildFile (current.folderName).getChildFile (fileName (current)),
            config.getChildFile (legacy.folderName).getChildFile (fileName (legacy)),
            config.getChildFile (fileName (legacy))};
}

bool OvnAppProperties::moveLegacyPropertiesFile (const juce::File& oldFile, const juce::File& newFile)
{
    if (! oldFile.existsAsFile() || newFile == juce::File() || newFile.exists())
        return false;

    return PrivateFiles::moveFile (oldFile, newFile);
}

OvnAppProperties::OvnAppProperties()
{
    auto where = getLocations();

    // Our folder and file must be our own: through a symbolic link planted in their place the
    // settings would be written, their mode changed or their temporaries removed wherever it
    // points. The values then live in memory only.
    for (const auto& own : {where.current.getParentDirectory(), where.current})
    {
        if (where.current != juce::File() && PrivateFiles::isLink (own))
        {
            std::cerr << "Quorvalen: " << own.getFullPathName() << " is a symbolic link; the settings are not read or "
                      << "saved there." << std::endl;
            where = {};
        }
    }

    const auto& a = where.previousVersion;
    const auto& c = where.current;

    // A write killed before its rename leaves a temporary with a whole copy of the settings.
    if (c != juce::File())
        PrivateFiles::removeStaleTemporaries (c);

    if (a.existsAsFile() && ! c.exists())
    {
        // The previous version knew two loudness types under older names. An element without
        // "scale" gets the name of the type a reset makes current, which is what its reader chose.
        CheckedPropertiesFile previous (a, getLegacyStorageOptions());

        if (auto element = previous.getXmlValueChecked (meterSettingsKey))
        {
            MeterSettings::migrateMeterTypeNames (*element, meterTypeDisplayName (MeterSettings::defaultMeterType));
            previous.setValue (meterSettingsKey, element.get());
        }
    }

    moveLegacyPropertiesFile (a, c);

    // The previous version's folder goes when it is empty now (rmdir removes only an empty folder).
    if (a != juce::File())
        ::rmdir (a.getParentDirectory().getFullPathName().toRawUTF8());

    PrivateFiles::restrictAccess (c);
    userSettings = std::make_unique<CheckedPropertiesFile> (c, getStorageOptions());

    if (c == juce::File() || ! c.exists())
    {
        // The oldest file is only read: its values are copied in its order, each written at once.
        CheckedPropertiesFile oldest (where.oldest, getLegacyStorageOptions());
        const juce::ScopedLock oldestLock (oldest.getLock());
        const auto& values = oldest.getAllProperties();

        for (int i = 0; i < values.size(); ++i)
            userSettings->setValue (values.getAllKeys()[i], values.getAllValues()[i]);
    }
}

OvnAppProperties::~OvnAppProperties() = default;

juce::String OvnAppProperties::getValue (juce::StringRef key, const juce::String& defaultValue) const
{
    return userSettings->getValue (key, defaultValue);
}

bool OvnAppProperties::getBoolValue (juce::StringRef key, bool defaultValue) const
{
    if (! userSettings->containsKey (key))
        return defaultValue;

    // The framework writes booleans as "1" and "0" and reads any non-zero integer as true.
    return StoredText::parseLeadingInt (userSettings->getValue (key).toRawUTF8()) != 0;
}

std::unique_ptr<juce::XmlElement> OvnAppProperties::getXmlValue (juce::StringRef key) const
{
    return userSettings->getXmlValueChecked (key);
}

bool OvnAppProperties::containsKey (juce::StringRef key) const
{
    return userSettings->containsKey (key);
}

bool OvnAppProperties::setValue (juce::StringRef key, const juce::String& value)
{
    if (key.isEmpty())
        return false;

    userSettings->setValue (key, value);
    return afterChange();
}

bool OvnAppProperties::setBoolValue (juce::StringRef key, bool value)
{
    if (key.isEmpty())
        return false;

    userSettings->setValue (key, value);
    return afterChange();
}

bool OvnAppProperties::setXmlValue (juce::StringRef key, const juce::XmlElement& value)
{
    if (key.isEmpty())
        return false;

    userSettings->setValue (key, &value);
    return afterChange();
}

bool OvnAppProperties::removeValue (juce::StringRef key)
{
    if (key.isEmpty())
        return false;

    userSettings->removeValue (key);
    return afterChange();
}

bool OvnAppProperties::afterChange()
{
    // A value equal to the stored one writes nothing; a write that failed before is tried again.
    return userSettings->isWritten() || userSettings->writeNow();
}
