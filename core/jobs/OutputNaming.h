#pragma once

#include <juce_core/juce_core.h>

/** Derives a job's output path from its input path, its state and the folder and naming
    settings. Pure: it touches neither the settings nor the file system, so that
    ProcessingJob::updateOutputFile can gather the inputs and create folders itself.

    Paths use "/" and are compared case-sensitively. Thread: any. */
struct OutputNaming
{
    /** The naming settings in effect (see IOProvider). */
    struct Settings
    {
        juce::File outputDir; ///< output folder of naming types 1 and 2
        juce::String normalizedFileNameAddition{"_Compliant"};
        int outputPathGenerationType = 1; ///< 0, 1 or 2; any other value counts as 1
        juce::File watchfolderOutputDir;  ///< empty when no watch folder output is set

        /** The current process-wide settings of IOProvider; an unset output folder is
            replaced by the default one. */
        static Settings fromIOProvider();
    };

    /** The numbers a job's names carry where they would clash with another job's (see
        OutputNumbering): 1 keeps the plain name, n > 1 adds " (n)" before the extension
        (and before a split-mono group's channel suffixes). */
    struct Numbers
    {
        int output = 1;       ///< the audio output (and its report beside it)
        int inputReport = 1;  ///< the per-file report of the input side
        int outputReport = 1; ///< the output side's report in the report folder

        bool operator== (const Numbers& other) const noexcept
        {
            return output == other.output && inputReport == other.inputReport && outputReport == other.outputReport;
        }
        bool operator!= (const Numbers& other) const noexcept { return !(*this == other); }
    };

    /** What the naming needs to know of a job. */
    struct Job
    {
        juce::String displayInputPath; ///< the input (a group's common name), absolute
        bool isWatchFolderJob = false;
        bool normalizeMode = false;
        bool errorsOccured = false;
        bool isCompliant = false;    ///< the input's overall compliance
        bool isVerbatimCopy = false; ///< the output will be a byte copy of the input
        bool isAnalyzed = false;     ///< the input has been measured: isCompliant is its verdict
    };

    /** The folder that takes the watch folder's non-compliant jobs:
        <watchfolderOutputDir>/non_compliant, or a default File when no watch folder output
        is set (so nothing is ever created at the file-system root). */
    static juce::File getNonCompliantFolder (const Settings& settings);

    /** Whether the job's output goes to the watch folder's output side: a watch-folder job
        while a watch folder output is set. Other jobs (and watch-folder jobs without one)
        follow the naming type. */
    static bool usesWatchFolderNaming (const Job& job, const Settings& settings);

    /** The output path of the job:
        - watch-folder naming: in scan mode a compliant job gets
          <watchfolderOutputDir>/<base><addition>, any other job <non_compliant>/<base>;
          in normalise mode a job without errors gets the first, one with errors the second;
        - type 0: <input folder>/Compliant/<base>;
        - type 1 (and any value outside 0..2): <outputDir>/<base><addition>;
        - type 2: <outputDir>/<base> (<input folder path with "/" as "_">);
        - other jobs in scan mode, measured and not compliant: <base> alone, in the folder
          "non_compliant" inside the folder the type names (a failing input is copied
          under its own name, never labelled with the addition).
        The path then takes the input's own extension when the output is a verbatim copy of
        the input (a FLAC input is copied as FLAC), else ".wav" (what the WAV sink writes).
        @returns a default File when the input path is not absolute, or when naming type 1
                 or 2 applies and no output folder is set. */
    static juce::File makeOutputFile (const Job& job, const Settings& settings);

    /** Every path makeOutputFile may give the job while its verdict (and so its folder and
        whether it is copied or written) is open: in normalise mode the written WAV first,
        then the copy of a compliant input; in scan mode the compliant place first, then
        the non-compliant one. Paths that makeOutputFile would leave empty are left out. */
    static juce::StringArray makePossibleOutputFiles (const Job& job, const Settings& settings);

    /** The path with " (number)" added to its base name, before the extension
        ("/o/take_Compliant.wav", 2 gives "/o/take_Compliant (2).wav"). A number below 2, or
        an empty path, gives the path unchanged. */
    static juce::String withNumber (const juce::String& path, int number);

    /** The path withNumber (plain, number) was made from: " (number)" taken off the end of
        the base name. A number below 2, or a base name that does not end so, gives the path
        unchanged. */
    static juce::String withoutNumber (const juce::String& path, int number);

    /** " (number)" for a number above 1, else empty. */
    static juce::String numberText (int number);

    /** Where a watch-folder job's report of one side goes: beside the job's audio in the
        watch output, with the audio's stem ("<watch output>/<base><addition> (n).txt") when
        that side complies, else "<watch output>/non_compliant/<base> (n).txt", base being
        the input's display name without extension. In normalise mode, where both sides'
        reports go to one folder (a compliant input; a job with errors, whose reports both
        go to non_compliant), the input side's takes "_input" after the number
        ("<base><addition> (n)_input.txt", "<base> (n)_input.txt"). A default File without a watch output
        folder or an absolute input path. */
    static juce::File makeWatchFolderReportFile (const Job& job, const Settings& settings, bool compliantSide, int number,
                                                 bool inputSide = false);

    /** Added after the number to the name of a compliant input's report in normalise mode. */
    static constexpr const char* inputReportSuffix = "_input";
};
