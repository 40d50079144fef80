#include "toolkit/components/SystemInformation.h"

#include "toolkit/look/TextStyle.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace quorix
{
namespace
{
    constexpr int standaloneWrapper = 6;
} // namespace

juce::String createSystemInformationText (const juce::String& productName, const juce::String& productVersion)
{
    juce::XmlElement info ("SystemInfo");
    info.setAttribute ("JuceVersion", juce::SystemStats::getJUCEVersion());
    info.setAttribute ("OSType", juce::SystemStats::getOperatingSystemName());
    info.setAttribute ("OSBuild", juce::SystemStats::isOperatingSystem64Bit() ? "x64" : "x86");
    info.setAttribute ("CPUVendor", juce::SystemStats::getCpuVendor());
    info.setAttribute ("NumCPUs", juce::SystemStats::getNumCpus());
    info.setAttribute ("CPUSpeed", juce::SystemStats::getCpuSpeedInMegahertz());
    info.setAttribute ("ProductBuild", getBuildArchitecture());
    info.setAttribute ("ProductName", productName);
    info.setAttribute ("ProductVersion", productVersion);

    if (juce::JUCEApplicationBase::isStandaloneApp())
        info.setAttribute ("ProductWrapper", getWrapperTypeName (standaloneWrapper));

    return info.toString();
}

bool copySystemInformationToClipboard (const juce::String& productName, const juce::String& productVersion)
{
    const auto text = createSystemInformationText (productName, productVersion);
    juce::SystemClipboard::copyTextToClipboard (text);
    return juce::SystemClipboard::getTextFromClipboard().equalsIgnoreCase (text);
}

juce::String getWrapperTypeName (int index)
{
    static const char* const names[] = {"Undefined", "VST", "VST3", "AudioUnit", "RTAS", "AAX", "Standalone"};
    if (index < 0 || index >= (int)std::size (names))
        return names[0];
    return names[index];
}
} // namespace quorix
