#include "core/jobs/OutputNaming.h"

#include "engine/fs/ConfiguredFolders.h"
#include "engine/naming/FileGroupingRule.h"
#include "engine/naming/IOProvider.h"

namespace
{
const juce::String nonCompliantFolderName{"non_compliant"};
const juce::String nextToInputFolderName{"Compliant"};
const juce::String wavExtension{".wav"};

juce::File mainOutputFolderFile (const OutputNaming::Job& job, const OutputNaming::Settings& settings,
                                 const juce::String& baseName)
{
    const juce::File input (job.displayInputPath);
    const auto inputFolder = input.getParentDirectory();

    switch (settings.outputPathGenerationType)
    {
        case IOProvider::normalizedFolderNextToInputFile:
            return inputFolder.getChildFile (nextToInputFolderName).getChildFile (baseName);

        case IOProvider::customNormalizedFolderMirroringFileHierachy:
            return settings.outputDir.getChildFile (baseName + " (" + inputFolder.getFullPathName().replaceCharacter ('/', '_') + ")");

        default:
            return settings.outputDir.getChildFile (baseName + settings.normalizedFileNameAddition);
    }
}

/** In scan mode every input is copied; one that failed its measurement keeps its own
    name, in the "non_compliant" folder beside the compliant copies. */
juce::File userJobFile (const OutputNaming::Job& job, const OutputNaming::Settings& settings,
                        const juce::String& baseName)
{
    const auto compliantPlace = mainOutputFolderFile (job, settings, baseName);

    if (job.normalizeMode || !job.isAnalyzed || job.isCompliant)
        return compliantPlace;

    return compliantPlace.getParentDirectory().getChildFile (nonCompliantFolderName).getChildFile (baseName);
}

juce::File watchFolderFile (const OutputNaming::Job& job, const OutputNaming::Settings& settings,
                            const juce::String& baseName)
{
    // A job with an error (a cut input processed as what it holds) goes with the failures.
    const auto goesToMainFolder = !job.errorsOccured && (job.normalizeMode || job.isCompliant);

    if (goesToMainFolder)
        return settings.watchfolderOutputDir.getChildFile (baseName + settings.normalizedFileNameAddition);

    return OutputNaming::getNonCompliantFolder (settings).getChildFile (baseName);
}
} // namespace

OutputNaming::Settings OutputNaming::Settings::fromIOProvider()
{
    Settings settings;
    settings.outputDir = IOProvider::getOutputDir();

    if (settings.outputDir == juce::File())
    {
        settings.outputDir = IOProvider::getDefaultOutputDir();
        ConfiguredFolders::note (settings.outputDir, IOProvider::outputFolderLabel);
    }

    settings.normalizedFileNameAddition = IOProvider::getNormalizedFileNameAddition();
    settings.outputPathGenerationType = IOProvider::getOutputPathGenerationType();
    settings.watchfolderOutputDir = IOProvider::getWatchfolderOutputDir();
    return settings;
}

juce::File OutputNaming::getNonCompliantFolder (const Settings& settings)
{
    if (settings.watchfolderOutputDir == juce::File())
        return {};

    return settings.watchfolderOutputDir.getChildFile (nonCompliantFolderName);
}

bool OutputNaming::usesWatchFolderNaming (const Job& job, const Settings& settings)
{
    return job.isWatchFolderJob && settings.watchfolderOutputDir != juce::File();
}

juce::File OutputNaming::makeOutputFile (const Job& job, const Settings& settings)
{
    if (!juce::File::isAbsolutePath (job.displayInputPath))
        return {};

    const juce::File input (job.displayInputPath);
    const auto baseName = input.getFileNameWithoutExtension();
    const auto watchFolderNaming = usesWatchFolderNaming (job, settings);

    // An unset output folder must not turn into the file-system root.
    if (!watchFolderNaming && settings.outputDir == juce::File() && settings.outputPathGenerationType != IOProvider::normalizedFolderNextToInputFile)
        return {};

    const auto withoutExtension = watchFolderNaming
                                      ? watchFolderFile (job, settings, baseName)
                                      : userJobFile (job, settings, baseName);

    const auto extension = job.isVerbatimCopy ? input.getFileExtension() : wavExtension;
    return juce::File (withoutExtension.getFullPathName() + extension);
}

juce::StringArray OutputNaming::makePossibleOutputFiles (const Job& job, const Settings& settings)
{
    juce::StringArray paths;
    auto variant = job;
    variant.isAnalyzed = true;

    const auto add = [&] (bool compliant, bool verbatimCopy)
    {
        variant.isCompliant = compliant;
        variant.isVerbatimCopy = verbatimCopy;

        if (const auto path = makeOutputFile (variant, settings); path != juce::File())
            paths.addIfNotAlreadyThere (path.getFullPathName());
    };

    if (job.normalizeMode)
    {
        add (false, false);
        add (true, true);
    }
    else
    {
        add (true, true);
        add (false, true);
    }

    return paths;
}

juce::String OutputNaming::numberText (int number)
{
    return number > 1 ? " (" + juce::String (number) + ")" : juce::String();
}

juce::String OutputNaming::withNumber (const juce::String& path, int number)
{
    if (number <= 1 || path.isEmpty())
        return path;

    auto parts = PathParts::of (path);
    parts.baseName += numberText (number);
    return parts.join();
}

juce::String OutputNaming::withoutNumber (const juce::String& path, int number)
{
    auto parts = PathParts::of (path);
    const auto text = numberText (number);

    if (text.isEmpty() || !parts.baseName.endsWith (text))
        return path;

    parts.baseName = parts.baseName.dropLastCharacters (text.length());
    return parts.join();
}

juce::File OutputNaming::makeWatchFolderReportFile (const Job& job, const Settings& settings, bool compliantSide, int number,
                                                    bool inputSide)
{
    if (settings.watchfolderOutputDir == juce::File() || !juce::File::isAbsolutePath (job.displayInputPath))
        return {};

    const auto baseName = juce::File (job.displayInputPath).getFileNameWithoutExtension();
    const auto name = compliantSide ? baseName + settings.normalizedFileNameAddition : baseName;
    const auto folder = compliantSide ? settings.watchfolderOutputDir : getNonCompliantFolder (settings);
    // Both sides of a compliant input comply, and both of a job with errors go with the
    // failures: the output's report keeps the audio's stem, the input's is told apart.
    const bool sidesShareAFolder = compliantSide || job.errorsOccured;
    const auto side = inputSide && sidesShareAFolder && job.normalizeMode ? juce::String (inputReportSuffix) : juce::String();
    return folder.getChildFile (name + numberText (number) + side + ".txt");
}
