#pragma once

#include "core/profiles/ProcessingProfile.h"
#include "engine/naming/ControlCharacters.h"

#include <juce_core/juce_core.h>

/** Where alignText() puts a text in its field. */
enum class TextAlignment
{
    left = 0,
    centred = 1,
    right = 2
};

/** The pieces both kinds of report are built from: column alignment, number formats, the
    report header and the profile block. They keep no state; thread: any. */
namespace ReportText
{
/** The first line of every per-file and summary report: a file that starts with it is one
    of ours, which a new report may replace. */
constexpr const char* reportHeaderLine = "******* Sonorell Report ******";

/** Width of the flag field ("!!!" or empty) at the start of a labelled line. */
constexpr int flagWidth = 6;

/** Label widths: the measurement lines of the per-file report and the profile block. */
constexpr int measurementLabelWidth = 27;
constexpr int profileLabelWidth = 20;

/** Width of a value in the profile block: the length of "-123.99 LUFS". */
constexpr int profileValueWidth = 12;

/** Levels below this (strictly) print as the minus-infinity text, in dB. */
constexpr double lowestPrintedLevel = -160.0;

/** Maps a numeric alignment code: 0 left, 2 right, anything else centred. */
TextAlignment alignmentFromCode (int code) noexcept;

/** The text placed in a field of the given width, in code points. A text as long as the
    field or longer is never shortened. Left and right alignment append extraSpaces after
    the field; centred ignores them and puts an odd fill space on the right. */
juce::String alignText (const juce::String& text, int width, TextAlignment alignment, int extraSpaces = 0);

/** A loudness or peak level: the value (absolute) or value - reference (relative, in LU),
    with one decimal, rounded to nearest from the exact value with ties to even (a value
    that rounds to zero reads "0.0", without a sign), then the unit as passed (with its
    leading space, e.g. " LUFS"). Below -160.0, and for NaN, the number is the
    minus-infinity text. */
juce::String formatLevel (bool absolute, float value, float reference, const juce::String& unit);

/** The value in fixed notation with the given number of decimals (rounded to nearest from
    the exact value, ties to even). With 0 decimals: general notation with up to six
    significant digits, as a float is shown without decimals (48000 -> "48000"). A value
    that rounds to zero has no sign (-0.04 with one decimal -> "0.0"). */
juce::String formatFixed (double value, int decimals);

/** The decimal digits of a value >= 0, with leading zeros up to the width; never cut. */
juce::String zeroPadded (juce::int64 value, int width);

/** samples / sampleRate * 1000, truncated toward zero. 0 when the rate is not above 0. */
juce::int64 samplesToMilliseconds (juce::int64 numSamples, double sampleRate) noexcept;

/** The one-line separator between a label and its value: " : ". */
juce::String separator();

/** A labelled line: flag field, label left-aligned in labelWidth, separator, value. */
juce::String labelLine (const juce::String& flag, const juce::String& label, int labelWidth,
                        const juce::String& value);

/** The name as a report writes it: ControlCharacters::escape, the one escaping of names
    that every told text shares. Thread: any. */
inline juce::String escapeControlCharacters (const juce::String& text)
{
    return ControlCharacters::escape (text);
}

/** The creation time as the report header shows it: "5 Jan 2026 12:05:09am" (local time,
    12-hour clock). */
juce::String formatCreationTime (juce::Time time);

/** The four header lines, each ended by a line feed: the title, the application's
    version, an empty line and the creation time. */
juce::String createReportHeader (juce::Time createdAt);

/** The profile block, each line ended by a line feed: "profile: " and the name, an empty
    line, the integrated-loudness target with its tolerance, then one line for each of
    "Max. True Peak", "Max. Momentary", "Max. Short-Term" and "Max. Loudness Range" that
    is active in the mode (scanMode: active on scanning, else on normalising). A value the
    profile lacks is left out. */
juce::String createProfileInformation (const ProcessingProfile& profile, bool scanMode);
} // namespace ReportText
