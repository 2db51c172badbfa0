#pragma once

#include "ProductVersion.h"
#include "preferences/DocumentOpener.h"

#include <juce_gui_basics/juce_gui_basics.h>

class OvnComponent;

/** The preferences page "Help": links to the user manual (PDF) and the product page, and a button
    that copies a description of the system to the clipboard for a support request. Message thread. */
class HelpPage : public juce::Component
{
public:
    /** The manual is looked for with findManualFor, for the running code (the program, or the
        plug-in's module). */
    explicit HelpPage (OvnComponent& owner);
    /** With the manual found elsewhere (none: a file that does not exist); without it, the page names
        the places looked in for the code in codeFolder (manualMissingText), by default the running
        code's. */
    HelpPage (OvnComponent& owner, const juce::File& manual, const juce::File& codeFolder = getCodeFolder());

    /** Puts the system information (systemInfoXml) on the clipboard. */
    void copySystemInfo();

    /** Shown with the manual found, it asks what opens PDF files (DocumentOpener::prepare). */
    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;

    static constexpr const char* manualFileName = "Quorvalen User Manual.pdf";
    /** The maker's page for the program; every address the program shows starts with it. */
    static constexpr const char* productPageUrl = "https://www.tenvar.com/quorvalen";
    /** The maker's answers to frequent questions, below the product page. */
    static constexpr const char* faqUrl = "https://www.tenvar.com/quorvalen/faq";
    static constexpr const char* productName = "Quorvalen";
    static constexpr const char* productVersion = ProductVersion::text;
    static constexpr const char* introText =
        "The Quorvalen help documents are available as an Adobe Acrobat PDF file, or online on our "
        "website.\n\nChoose a link below to view them.";

    /** Where the manual is: beside the executable (its folder, the build tree's app/ folder), then
        <install prefix>/share/tenvar/Quorvalen3/. The first that exists; none when neither does. */
    static juce::File findManual (const juce::File& executableFolder, const juce::File& installPrefix);

    /** Where the manual is for the code in this folder (the program's folder, or the folder of a
        plug-in's module): beside it, then where its bundle's record names it (recordedManualFor: the
        manual of the install that put the plug-in there, whatever its prefix), then below the
        prefix of installPrefixFor. The first that exists; none when none does. */
    static juce::File findManualFor (const juce::File& codeFolder);

    /** The name of the file in an installed plug-in's bundle that names the manual its install put
        in place: in the LV2 bundle's folder, in Contents/Resources of the VST3 bundle. One line, the
        manual's full path. */
    static constexpr const char* manualRecordName = "manual-location.txt";

    /** The manual that the record of the bundle holding this folder names, when the record can be
        trusted as one: a regular file of at most 4096 bytes, one line (a line end after it at most)
        of valid UTF-8 without control characters, an absolute path without "." or ".." parts or
        empty parts, to a file named manualFileName. None otherwise, and for code in no bundle.
        Whether that file exists is not asked. */
    static juce::File recordedManualFor (const juce::File& codeFolder);

    /** The bundle (Quorvalen.lv2, Quorvalen.vst3) that holds this folder or is it; none when none does. */
    static juce::File bundleFor (const juce::File& codeFolder);

    /** The page's text without a manual, for the code in this folder: the program's folder, or the
        plug-in's bundle named as such, and the place the manual belongs in (for a plug-in, the one
        its bundle's record names, when it is sound). */
    static juce::String manualMissingText (const juce::File& codeFolder);

    /** The folder of the running code: the program's, or the plug-in module's. */
    static juce::File getCodeFolder();

    /** The install prefix its folder suggests for the code in it: for the program the folder's
        parent (<prefix>/bin). A plug-in's code lies in its bundle, <prefix>/lib/lv2/Quorvalen.lv2/ or
        <prefix>/lib/vst3/Quorvalen.vst3/Contents/<arch>-linux/: the prefix is above lib/; a bundle
        installed for one user, in ~/.lv2 or ~/.vst3, has ~/.local as its prefix (an install into
        another prefix names its manual in the bundle's record, recordedManualFor). */
    static juce::File installPrefixFor (const juce::File& codeFolder);

    /** The system information as the attributes of one "SystemInfo" element, as text. As the
        standalone application the keys are JuceVersion .. ProductWrapper; as a plug-in
        PluginWrapperType (when wrapperType >= 0), HostType and HostPath follow. */
    static juce::String systemInfoXml (bool isPlugin, int wrapperType);

    /** The wrapper type's name: 0 "Undefined" .. 6 "Standalone", 8 "LV2"; "Unknown" for others. */
    static juce::String wrapperTypeName (int wrapperType);

    /** "x86_64" or "aarch64": the processor the program was built for. */
    static juce::String getBuildArchitecture();

    DocumentLink& getManualLink() noexcept { return manualLink; }
    DocumentLink& getProductPageLink() noexcept { return productPageLink; }
    juce::TextButton& getCopyInfoButton() noexcept { return copyInfoButton; }
    juce::Label& getManualMissingLabel() noexcept { return manualMissing; }

private:
    OvnComponent& owner;
    // Opened through DocumentOpener with the desktop's own opener: a failure is reported with the
    // file's or the page's address; for the manual, a desktop without any program to open PDF
    // files is named as such.
    DocumentLink manualLink{"The user manual", &DocumentOpener::pdfFiles};
    DocumentLink productPageLink{"The product page"};
    juce::TextButton copyInfoButton{"Copy System Info to Clipboard"};
    juce::Label manualMissing;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HelpPage)
};
