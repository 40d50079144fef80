#pragma once

#include "core/Core.h"
#include "ui/buttons/LabeledImageButtons.h"
#include "ui/preferences/CustomPreferencesPanel.h"

#include <functional>
#include <optional>

namespace sonorell
{
/** The page "Files & Reports": the output folder and its naming switch, split-mono
    detection, the per-file and summary reports with their folders, and the watch folder
    with its input and output folders. Saving a change re-derives the output files of the
    jobs not taken from the watch folder (change code 4). The page is disabled while a
    batch started by the user runs. Thread: message thread. */
class FileReportPage : public CustomPreferencesPanel::SaveAndCancelableComponent, public Core::ChangeListener
{
public:
    /** The owner of the naming switch: on exactly while output files are named into the
        chosen output folder (generation type 1); switching writes 1 or 0. */
    struct IOPOutDirGenerationSwitcher
    {
        bool isOutputDirGeneration() const;
        void setOutputDirGeneration (bool on);

        Core* core = nullptr;
    };

    /** The owner of the four folders kept by the IOProvider (its getters are static). */
    struct IOProviderFolders
    {
        juce::File getOutputDir() const;
        void setOutputDir (juce::File folder);
        juce::File getWatchfolderInputDir() const;
        void setWatchfolderInputDir (juce::File folder);
        juce::File getWatchfolderOutputDir() const;
        void setWatchfolderOutputDir (juce::File folder);

        IOProvider* ioProvider = nullptr;
    };

    /** Asks the user for a folder: the chosen one, or nothing when cancelled. */
    using FolderChooser = std::function<std::optional<juce::File>()>;

    /** core is not owned and may be null (nothing is then read or written). */
    explicit FileReportPage (Core* core);
    ~FileReportPage() override;

    /** Replaces the folder chooser of the "Browse" buttons (by default PathChooser's
        folder browser, run modally). A chosen folder whose path is not UTF-8 is refused
        with a message, and the setting keeps its value. */
    void setFolderChooser (FolderChooser chooser) { folderChooser = std::move (chooser); }

    /** "You need to select an input and output if watch folder is enabled." while the
        watch folder is ticked and its input or output (as edited) does not exist. */
    std::optional<juce::String> validate() override;

    /** Saves every copy in order; after any change, the outputs of the user's jobs are
        derived again. */
    void save() override;

    /** False while the ticked watch folder lacks an existing input or output; otherwise
        whether any copy differs from the model. */
    bool hasChanged() const override;

    /** Code 2: enabled exactly while no batch started by the user runs. */
    void coreChanged (int code) override;

    void resized() override;

    /** The controls, for the owner's tests and for keyboard navigation. */
    enum class Control
    {
        detectMultiMono,
        saveCompliant,
        audioOutputEditor,
        audioOutputBrowse,
        disableForScan,
        createReportPerFile,
        saveReportFiles,
        reportPerFileEditor,
        reportPerFileBrowse,
        createSummaryReport,
        summaryReportEditor,
        summaryReportBrowse,
        openReport,
        enableWatchFolder,
        inputLabel,
        watchfolderInputEditor,
        watchfolderInputBrowse,
        outputLabel,
        watchfolderOutputEditor,
        watchfolderOutputBrowse
    };
    juce::Component& getControl (Control control);

private:
    /** The watch folder's input and output folders saved (and reverted) as one change of
        the IOProvider, so that its listeners judge the pair only once both are applied. */
    class WatchFolderPair : public quorix::SaveAndCancelable
    {
    public:
        WatchFolderPair (IOProvider* io, quorix::SaveAndCancelableValue<juce::File>& input,
                         quorix::SaveAndCancelableValue<juce::File>& output);

        void save() override;
        void revertSave() override;
        void cancel() override;
        bool hasChanged() const override;

    private:
        IOProvider* io;
        quorix::SaveAndCancelableValue<juce::File>& input;
        quorix::SaveAndCancelableValue<juce::File>& output;
    };

    void prepareEditor (juce::TextEditor& editor, quorix::SaveAndCancelableValue<juce::File>& value);
    void browse (quorix::SaveAndCancelableValue<juce::File>& value, bool checkWatchFolders);
    bool isDifferentFromWatchFolders (const juce::File& folder);
    bool watchfolderPathsAreValid() const;
    bool anyValueChanged() const;

    IOPOutDirGenerationSwitcher outDirGenerationSwitcher;
    IOProviderFolders folders;
    Core* core;
    FolderChooser folderChooser;

    quorix::SaveAndCancelableValue<bool> outputGenerationType, detectMultiMonoFiles, copyIn2OutIfCompliantOnScanOnly,
        createReportPerFile, useReportPerFileCollectionPath, createSummaryReport, openSummary, watchfolderEnabled;
    quorix::SaveAndCancelableValue<juce::File> audioOutputPath, reportPerFilePath, summaryReportPath, watchfolderInput,
        watchfolderOutput;
    WatchFolderPair watchfolderFolders;

    LabeledImageCheckBoxButton detectMultiMonoBox{"Detect multi-mono file extensions", {}};
    LabeledImageCheckBoxButton disableForScanBox{"Disable for scan mode", {}};
    LabeledImageCheckBoxButton saveCompliantBox{"Save compliant files to", {}};
    LabeledImageCheckBoxButton enableWatchFolderBox{"Enable Watch Folder", {}};
    juce::Label inputLabel{{}, "Input"}, outputLabel{{}, "Output"};
    juce::TextEditor audioOutputEditor, reportPerFileEditor, summaryReportEditor, watchfolderInputEditor, watchfolderOutputEditor;
    juce::TextButton audioOutputBrowseButton{"Browse"}, reportPerFileBrowseButton{"Browse"}, summaryReportBrowseButton{"Browse"},
        watchfolderInputBrowseButton{"Browse"}, watchfolderOutputBrowseButton{"Browse"};
    LabeledImageCheckBoxButton createReportPerFileBox{"Create report per file", {}};
    LabeledImageCheckBoxButton saveReportFilesBox{"Save report files to", {}};
    LabeledImageCheckBoxButton createSummaryReportBox{"Create summary report", {}};
    LabeledImageCheckBoxButton openReportBox{"Open report after processing", {}};

    mutable bool watchfolderPathsValid = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FileReportPage)
};
} // namespace sonorell
