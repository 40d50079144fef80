#include "core/reports/ReportTextBlocks.h"

#include "core/CommonHeaderConstants.h"
#include "core/NumberText.h"
#include "core/reports/ReportTextStream.h"

#include <cmath>

namespace ReportText
{
namespace
{
    juce::String spaces (int count)
    {
        return juce::String::repeatedString (" ", juce::jmax (0, count));
    }

    juce::String numberWithUnit (float number, int decimals, const juce::String& unit)
    {
        return formatFixed ((double)number, decimals) + " " + unit;
    }

    struct OptionalProfileLine
    {
        const char* valueName;
        int decimals;
    };

    // The values the profile block lists after the target, in this order.
    constexpr OptionalProfileLine optionalProfileLines[] = {
        {ProcessingValueNames::maxTruePeak, 2},
        {ProcessingValueNames::maxMomentary, 1},
        {ProcessingValueNames::maxShortTerm, 1},
        {ProcessingValueNames::maxLoudnessRange, 1},
    };
} // namespace

TextAlignment alignmentFromCode (int code) noexcept
{
    if (code == 0)
        return TextAlignment::left;

    if (code == 2)
        return TextAlignment::right;

    return TextAlignment::centred;
}

juce::String alignText (const juce::String& text, int width, TextAlignment alignment, int extraSpaces)
{
    const auto fill = juce::jmax (0, width - text.length());

    switch (alignment)
    {
        case TextAlignment::left:
            return text + spaces (fill) + spaces (extraSpaces);
        case TextAlignment::right:
            return spaces (fill) + text + spaces (extraSpaces);
        case TextAlignment::centred:
            break;
    }

    return spaces (fill / 2) + text + spaces (fill - fill / 2);
}

juce::String formatFixed (double value, int decimals)
{
    const auto text = decimals <= 0 ? NumberText::general (value) : NumberText::fixed (value, decimals);

    // A value that rounds to zero (-0.04 with one decimal, a negative zero) reads as zero:
    // the conversion keeps the sign of the value, which a reader takes for a shortfall.
    if (text.startsWithChar ('-') && text.substring (1).containsOnly ("0."))
        return text.substring (1);

    return text;
}

juce::String formatLevel (bool absolute, float value, float reference, const juce::String& unit)
{
    const auto level = absolute ? value : value - reference;

    if (std::isnan (level) || (double)level < lowestPrintedLevel)
        return CommonHeaderConstants::getMinusInfinityText() + unit;

    return formatFixed ((double)level, 1) + unit;
}

juce::String zeroPadded (juce::int64 value, int width)
{
    return juce::String (value).paddedLeft ('0', width);
}

juce::int64 samplesToMilliseconds (juce::int64 numSamples, double sampleRate) noexcept
{
    if (!(sampleRate > 0.0))
        return 0;

    const auto ms = (double)numSamples / sampleRate * 1000.0;

    // Keeps the conversion defined for absurd rates or positions.
    constexpr auto limit = 9.0e18;
    return (juce::int64)juce::jlimit (-limit, limit, ms);
}

juce::String separator()
{
    return alignText (":", 3, TextAlignment::centred);
}

juce::String labelLine (const juce::String& flag, const juce::String& label, int labelWidth,
                        const juce::String& value)
{
    return alignText (flag, flagWidth, TextAlignment::left) + alignText (label, labelWidth, TextAlignment::left) + separator() + value;
}

juce::String formatCreationTime (juce::Time time)
{
    return time.toString (true, true, true, false);
}

juce::String createReportHeader (juce::Time createdAt)
{
    ReportTextStream text;
    text.writeLine (reportHeaderLine);
    text.writeLine ("Sonorell Version: " + CommonHeaderConstants::getApplicationVersion());
    text.writeLine ({});
    text.writeLine ("Report has been created on: " + formatCreationTime (createdAt));
    return text.toString();
}

juce::String createProfileInformation (const ProcessingProfile& profile, bool scanMode)
{
    ReportTextStream text;
    text.writeLine ("profile: " + escapeControlCharacters (profile.getName()));
    text.writeLine ({});

    if (const auto* target = profile.getValue (ProcessingValueNames::integratedLoudness))
    {
        const auto& value = target->getValue();
        const auto& tolerance = target->getTolerance();
        const auto targetText = alignText (numberWithUnit (value.getValue(), 1, value.unit), profileValueWidth,
                                           TextAlignment::right);

        text.writeLine (labelLine ({}, target->getName(), profileLabelWidth, targetText) + " / " + juce::String::fromUTF8 ("\xc2\xb1") + numberWithUnit (tolerance.getValue(), 2, tolerance.unit));
    }

    for (const auto& line : optionalProfileLines)
    {
        const auto* item = profile.getValue (line.valueName);

        if (item == nullptr || !(scanMode ? item->isActivOnScanning() : item->isActivOnNormalizing()))
            continue;

        const auto& value = item->getValue();
        text.writeLine (labelLine ({}, item->getName(), profileLabelWidth,
                                   alignText (numberWithUnit (value.getValue(), line.decimals, value.unit),
                                              profileValueWidth, TextAlignment::right)));
    }

    return text.toString();
}
} // namespace ReportText
