#pragma once

namespace sonorell
{
/** The ids of the main window's commands (the application's quit command is JUCE's
    StandardApplicationCommandIDs::quit). */
namespace CommandIds
{
    enum
    {
        openFiles = 1,
        selectAll = 2,
        removeSelected = 4,
        startStopProcessing = 8,
        toggleIntegrated = 9, ///< 9 to 13 toggle table columns 3 to 7
        toggleMaxMomentary = 10,
        toggleMaxShortTerm = 11,
        toggleLoudnessRange = 12,
        toggleMaxTruePeak = 13,
        showDetails = 14,
        hideDetails = 15,
        clearJobStates = 16,
        toggleInputOutputValues = 17,
        searchRow = 18,
        openPreferences = 19,
        createSummaryReport = 20,
        testCommand = 21
    };

    /** The table column a column command toggles. */
    constexpr int columnOfToggleCommand (int commandId) noexcept { return commandId - toggleIntegrated + 3; }
} // namespace CommandIds
} // namespace sonorell
