#include "preferences/HelpPage.h"

#include "display/OvnComponent.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
juce::File executableFolder()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
}

void styleLink (juce::HyperlinkButton& link)
{
    link.setFont (juce::Font (10.0f, juce::Font::bold | juce::Font::underlined), true, juce::Justification::centred);
    link.setColour (juce::HyperlinkButton::textColourId, juce::Colour (0xffd3d3d3));
}
} // namespace

juce::File HelpPage::findManual (const juce::File& exeFolder, const juce::File& installPrefix)
{
    for (const auto& candidate : {exeFolder.getChildFile (manualFileName),
                                  installPrefix.getChildFile ("share/tenvar/Quorvalen3").getChildFile (manualFileName)})
        if (candidate.existsAsFile())
            return candidate;
    return {};
}

juce::File HelpPage::findManualFor (const juce::File& codeFolder)
{
    const auto besideCode = codeFolder.getChildFile (manualFileName);
    if (besideCode.existsAsFile())
        return besideCode;
    if (const auto recorded = recordedManualFor (codeFolder); recorded.existsAsFile())
        return recorded;
    return findManual (codeFolder, installPrefixFor (codeFolder));
}

juce::File HelpPage::bundleFor (const juce::File& codeFolder)
{
    for (auto folder = codeFolder; folder.getParentDirectory() != folder; folder = folder.getParentDirectory())
        if (folder.hasFileExtension ("lv2;vst3"))
            return folder;
    return {};
}

juce::File HelpPage::recordedManualFor (const juce::File& codeFolder)
{
    const auto bundle = bundleFor (codeFolder);
    if (bundle == juce::File())
        return {};
    const auto record = (bundle.hasFileExtension ("vst3") ? bundle.getChildFile ("Contents/Resources") : bundle)
                            .getChildFile (manualRecordName);

    // Read as what it may be, anything: only a regular file (a pipe or a device at its place would
    // make a read wait or never end), at most mostBytes of it, one line of text.
    constexpr size_t mostBytes = 4096;
    char text[mostBytes + 1];
    size_t size = 0;
    {
        const int fd = ::open (record.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            return {};
        struct stat status
        {
        };
        bool isRegular = ::fstat (fd, &status) == 0 && S_ISREG (status.st_mode);
        while (isRegular && size < sizeof (text))
        {
            const auto got = ::read (fd, text + size, sizeof (text) - size);
            if (got == 0)
                break;
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                isRegular = false;
            else
                size += (size_t)got;
        }
        ::close (fd);
        if (! isRegular || size > mostBytes)
            return {};
    }
    if (size > 0 && text[size - 1] == '\n')
        --size;
    if (size == 0 || ! juce::CharPointer_UTF8::isValidString (text, (int)size))
        return {};
    for (size_t i = 0; i < size; ++i)
        if (static_cast<unsigned char> (text[i]) < 0x20 || text[i] == 0x7f)
            return {};
    const auto path = juce::String::fromUTF8 (text, (int)size);

    // An absolute path to the manual by its name, with no part that would lead elsewhere.
    if (! path.startsWithChar ('/'))
        return {};
    auto parts = juce::StringArray::fromTokens (path.substring (1), "/", {});
    for (const auto& part : parts)
        if (part.isEmpty() || part == "." || part == "..")
            return {};
    if (parts[parts.size() - 1] != manualFileName)
        return {};
    return juce::File (path);
}

juce::String HelpPage::manualMissingText (const juce::File& codeFolder)
{
    // One line under the link: the code's folder and the place the manual belongs in, which for a
    // plug-in is where its install put it when the bundle's record names that, the place below
    // the prefix its folder suggests otherwise.
    const auto underPrefix = installPrefixFor (codeFolder).getChildFile ("share/tenvar/Quorvalen3");
    if (bundleFor (codeFolder) == juce::File())
        return "The user manual was not found beside the program (" + codeFolder.getFullPathName() + ") or in " +
               underPrefix.getFullPathName() + ".";
    const auto recorded = recordedManualFor (codeFolder);
    return "The user manual was not found in the plug-in's bundle (" + codeFolder.getFullPathName() + ") or in " +
           (recorded != juce::File() ? recorded.getParentDirectory() : underPrefix).getFullPathName() + ".";
}

juce::File HelpPage::getCodeFolder()
{
    return executableFolder();
}

juce::File HelpPage::installPrefixFor (const juce::File& codeFolder)
{
    if (const auto bundle = bundleFor (codeFolder); bundle != juce::File())
    {
        // A bundle in a user's own plug-in folder (~/.lv2, ~/.vst3) was installed for that user,
        // whose prefix for the rest is ~/.local (an install into another prefix in the home names
        // its manual in the bundle's record, recordedManualFor).
        const auto pluginFolder = bundle.getParentDirectory();
        if (pluginFolder.getFileName() == ".lv2" || pluginFolder.getFileName() == ".vst3")
            return pluginFolder.getParentDirectory().getChildFile (".local");
        return pluginFolder.getParentDirectory().getParentDirectory();
    }
    return codeFolder.getParentDirectory();
}

juce::String HelpPage::getBuildArchitecture()
{
#if defined(__aarch64__)
    return "aarch64";
#elif defined(__x86_64__)
    return "x86_64";
#else
    return "unknown";
#endif
}

juce::String HelpPage::wrapperTypeName (int wrapperType)
{
    const char* const names[] = {"Undefined", "VST", "VST3", "AudioUnit", "RTAS", "AAX", "Standalone"};
    if (juce::isPositiveAndBelow (wrapperType, (int)std::size (names)))
        return names[wrapperType];
    // On Linux the plug-in also comes as LV2, the framework's wrapper type 8.
    return wrapperType == juce::AudioProcessor::wrapperType_LV2 ? "LV2" : "Unknown";
}

juce::String HelpPage::systemInfoXml (bool isPlugin, int wrapperType)
{
    juce::XmlElement info ("SystemInfo");
    info.setAttribute ("JuceVersion", juce::SystemStats::getJUCEVersion());
    info.setAttribute ("OSType", juce::SystemStats::getOperatingSystemName());
    info.setAttribute ("OSBuild", "64Bit");
    info.setAttribute ("CPUModel", juce::SystemStats::getCpuModel());
    info.setAttribute ("NumCPUs", juce::SystemStats::getNumCpus());
    info.setAttribute ("CPUSpeed", juce::SystemStats::getCpuSpeedInMegahertz());
    info.setAttribute ("DeviceDescription", juce::SystemStats::getDeviceDescription());
    info.setAttribute ("ProductBuild", getBuildArchitecture());
    info.setAttribute ("ProductName", productName);
    info.setAttribute ("ProductVersion", productVersion);
    info.setAttribute ("ProductWrapper", isPlugin ? "Plugin" : "Standalone");
    if (isPlugin)
    {
        if (wrapperType >= 0)
            info.setAttribute ("PluginWrapperType", wrapperTypeName (wrapperType));
        juce::PluginHostType host;
        const auto* description = host.getHostDescription();
        info.setAttribute ("HostType", host.type == juce::PluginHostType::UnknownHost || description == nullptr
                                           ? juce::String ("Unknown")
                                           : juce::String (description));
        info.setAttribute ("HostPath",
                           juce::File::getSpecialLocation (juce::File::hostApplicationPath).getFullPathName());
    }
    return info.toString();
}

HelpPage::HelpPage (OvnComponent& o) : HelpPage (o, findManualFor (getCodeFolder())) {}

HelpPage::HelpPage (OvnComponent& o, const juce::File& found, const juce::File& codeFolder) : owner (o)
{
    const auto manual = found.existsAsFile() ? found : juce::File();
    manualLink.setButtonText ("Help documents in PDF format");
    if (manual != juce::File())
        manualLink.setURL (juce::URL (manual));
    productPageLink.setButtonText ("Visit product page");
    productPageLink.setURL (juce::URL (productPageUrl));

    for (auto* link : {&manualLink, &productPageLink})
    {
        styleLink (*link);
        addAndMakeVisible (link);
    }
    // Without the manual the link would open nothing: it is disabled and the page says why.
    manualLink.setEnabled (manual != juce::File());
    manualMissing.setText (manualMissingText (codeFolder), juce::dontSendNotification);
    manualMissing.setJustificationType (juce::Justification::centred);
    manualMissing.setColour (juce::Label::textColourId, juce::Colour (0xffd3d3d3));
    manualMissing.setFont (juce::Font (12.0f));
    manualMissing.setMinimumHorizontalScale (0.7f);
    addChildComponent (manualMissing);
    manualMissing.setVisible (manual == juce::File());

    copyInfoButton.onClick = [this] { copySystemInfo(); };
    addAndMakeVisible (copyInfoButton);
}

void HelpPage::copySystemInfo()
{
    const auto& plugin = owner.getPlugin();
    const bool isPlugin = ! plugin.isRunningAsStandalone();
    juce::SystemClipboard::copyTextToClipboard (systemInfoXml (isPlugin, isPlugin ? (int)plugin.wrapperType : -1));
}

void HelpPage::visibilityChanged()
{
    // What opens the manual is asked when the page shows, ahead of a click, which can then report
    // at once that no program to open PDF files is installed.
    if (isVisible() && manualLink.isEnabled())
        DocumentOpener::prepare (DocumentOpener::pdfFiles);
}

void HelpPage::paint (juce::Graphics& g)
{
    g.setFont (15.0f);
    g.drawFittedText (introText, juce::Rectangle<int> (10, 10, getWidth() - 20, getHeight()),
                      juce::Justification::topLeft, 10);
}

void HelpPage::resized()
{
    const int h = getHeight();
    const int centreX = juce::roundToInt (0.5 * getWidth());
    for (const auto& [link, y] : {std::pair<juce::HyperlinkButton*, double> (&manualLink, 0.28),
                                  std::pair<juce::HyperlinkButton*, double> (&productPageLink, 0.35)})
    {
        link->setSize (10, 20);
        link->changeWidthToFitText();
        link->setCentrePosition (centreX, juce::roundToInt (y * h));
    }
    copyInfoButton.setSize (copyInfoButton.getBestWidthForHeight (20), 20);
    copyInfoButton.setCentrePosition (centreX, juce::roundToInt (0.45 * h));
    manualMissing.setBounds (10, manualLink.getBottom(), getWidth() - 20, 18);
}
