#include "preferences/HelpPage.h"

#include "display/OvnComponent.h"

#include <juce_audio_processors/juce_audio_processors.h>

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

juce::File HelpPage::getInstallPrefix()
{
    return installPrefixFor (executableFolder());
}

juce::File HelpPage::installPrefixFor (const juce::File& codeFolder)
{
    for (auto folder = codeFolder; folder.getParentDirectory() != folder; folder = folder.getParentDirectory())
        if (folder.hasFileExtension ("lv2;vst3"))
        {
            // A bundle in a user's own plug-in folder (~/.lv2, ~/.vst3) was installed for that
            // user, whose prefix for the rest is ~/.local.
            const auto pluginFolder = folder.getParentDirectory();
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

HelpPage::HelpPage (OvnComponent& o) : HelpPage (o, findManual (executableFolder(), getInstallPrefix())) {}

HelpPage::HelpPage (OvnComponent& o, const juce::File& found) : owner (o)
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
    manualMissing.setText ("The user manual was not found beside the program (" + executableFolder().getFullPathName() +
                               ") or in " +
                               getInstallPrefix().getChildFile ("share/tenvar/Quorvalen3").getFullPathName() + ".",
                           juce::dontSendNotification);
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
