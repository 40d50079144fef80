#include "ui/preferences/FileReportPage.h"

#include "core/reports/ReportManager.h"
#include "engine/naming/IOProvider.h"
#include "toolkit/look/FallbackFontSwitch.h"
#include "toolkit/values/DirectoryPathEditorValueSyncronizer.h"
#include "toolkit/values/RemoteValue.h"
#include "toolkit/values/ValueSyncronizers.h"
#include "ui/InterfaceConstants.h"
#include "ui/dialogs/Dialog.h"
#include "ui/dialogs/OverlayHost.h"
#include "ui/dialogs/PathChooser.h"

#include <filesystem>

namespace sonorell
{
namespace
{
    using BoolValue = quorix::SaveAndCancelableValue<bool>;
    using FolderValue = quorix::SaveAndCancelableValue<juce::File>;

    template <typename Owner, typename Getter, typename Setter>
    std::unique_ptr<quorix::AbstractValue<bool>> remoteBool (Owner* owner, Getter getter, Setter setter)
    {
        return std::make_unique<quorix::RemoteValue<bool, Owner>> (owner, getter, setter);
    }

    template <typename Owner, typename Getter, typename Setter>
    std::unique_ptr<quorix::AbstractValue<juce::File>> remoteFolder (Owner* owner, Getter getter, Setter setter)
    {
        return std::make_unique<quorix::RemoteValue<juce::File, Owner>> (owner, getter, setter);
    }

    ReportManager* reportManagerOf (Core* core)
    {
        return core != nullptr ? &core->getReportManager() : nullptr;
    }

    /** The path as the file system resolves it (symbolic links followed where they exist). */
    std::filesystem::path resolved (const juce::File& folder)
    {
        std::error_code error;
        auto path = std::filesystem::weakly_canonical (folder.getFullPathName().toStdString(), error);
        return error ? std::filesystem::path (folder.getFullPathName().toStdString()) : path;
    }

    bool isSameFolder (const juce::File& a, const juce::File& b)
    {
        return a != juce::File() && b != juce::File() && resolved (a) == resolved (b);
    }

    std::optional<juce::File> chooseFolderWithBrowser()
    {
        return PathChooser::chooseFolder ("Browse", juce::File::getSpecialLocation (juce::File::userHomeDirectory));
    }
} // namespace

//==============================================================================
bool FileReportPage::IOPOutDirGenerationSwitcher::isOutputDirGeneration() const
{
    return IOProvider::getOutputPathGenerationType() == IOProvider::customNormalizedFolderWithModifiedFileName;
}

void FileReportPage::IOPOutDirGenerationSwitcher::setOutputDirGeneration (bool on)
{
    // The IOProvider reports the change to the settings itself.
    if (auto* io = core != nullptr ? core->getIOProvider() : nullptr)
        io->setOutputPathGenerationType (on ? IOProvider::customNormalizedFolderWithModifiedFileName
                                            : IOProvider::normalizedFolderNextToInputFile);
}

juce::File FileReportPage::IOProviderFolders::getOutputDir() const { return IOProvider::getOutputDir(); }
juce::File FileReportPage::IOProviderFolders::getWatchfolderInputDir() const { return IOProvider::getWatchfolderInputDir(); }
juce::File FileReportPage::IOProviderFolders::getWatchfolderOutputDir() const { return IOProvider::getWatchfolderOutputDir(); }

void FileReportPage::IOProviderFolders::setOutputDir (juce::File folder)
{
    if (ioProvider != nullptr)
        ioProvider->setOutputDir (folder);
}

void FileReportPage::IOProviderFolders::setWatchfolderInputDir (juce::File folder)
{
    if (ioProvider != nullptr)
        ioProvider->setWatchfolderInputDir (folder);
}

void FileReportPage::IOProviderFolders::setWatchfolderOutputDir (juce::File folder)
{
    if (ioProvider != nullptr)
        ioProvider->setWatchfolderOutputDir (folder);
}

//==============================================================================
FileReportPage::WatchFolderPair::WatchFolderPair (IOProvider* ioToUse, FolderValue& inputToUse, FolderValue& outputToUse)
    : io (ioToUse)
    , input (inputToUse)
    , output (outputToUse)
{
}

void FileReportPage::WatchFolderPair::save()
{
    const IOProvider::ScopedNotificationBatch batch (io);
    input.save();
    output.save();
}

void FileReportPage::WatchFolderPair::revertSave()
{
    const IOProvider::ScopedNotificationBatch batch (io);
    output.revertSave();
    input.revertSave();
}

void FileReportPage::WatchFolderPair::cancel()
{
    input.cancel();
    output.cancel();
}

bool FileReportPage::WatchFolderPair::hasChanged() const
{
    return input.hasChanged() || output.hasChanged();
}

//==============================================================================
FileReportPage::FileReportPage (Core* coreToUse)
    : SaveAndCancelableComponent ({})
    , outDirGenerationSwitcher{coreToUse}
    , folders{coreToUse != nullptr ? coreToUse->getIOProvider() : nullptr}
    , core (coreToUse)
    , folderChooser (chooseFolderWithBrowser)
    , outputGenerationType ("OutputGenerationType",
                            remoteBool (core != nullptr ? &outDirGenerationSwitcher : nullptr,
                                        &IOPOutDirGenerationSwitcher::isOutputDirGeneration,
                                        &IOPOutDirGenerationSwitcher::setOutputDirGeneration))
    , detectMultiMonoFiles ("DetectMultiMonoFiles", remoteBool (core, &Core::getDetectMultiMonoFiles, &Core::setDetectMultiMonoFiles))
    , copyIn2OutIfCompliantOnScanOnly ("CopyIn2OutIfCompliantOnScanOnly",
                                       remoteBool (core, &Core::getDisableSavingCompliantsOnScan,
                                                   &Core::setDisableSavingCompliantsOnScan))
    , createReportPerFile ("CreateReportPerFile",
                           remoteBool (reportManagerOf (core), &ReportManager::getCreateReportPerFile,
                                       &ReportManager::setCreateReportPerFile))
    , useReportPerFileCollectionPath ("CreateReportPerFile",
                                      remoteBool (reportManagerOf (core), &ReportManager::getUseReportPerFileCollectionPath,
                                                  &ReportManager::setUseReportPerFileCollectionPath))
    , createSummaryReport ("CreateSummaryReport",
                           remoteBool (reportManagerOf (core), &ReportManager::getCreateSummaryReport,
                                       &ReportManager::setCreateSummaryReport))
    , openSummary ("Open summeray",
                   remoteBool (core, &Core::getOpenSummaryWhenProcessingHasFinished, &Core::setOpenSummaryWhenProcessingHasFinished))
    , watchfolderEnabled ("WatchfolderEnabled", remoteBool (core, &Core::isWatchfolderEnabled, &Core::setWatchfolderEnabled))
    , audioOutputPath ("AudioOutputPath",
                       remoteFolder (core != nullptr ? &folders : nullptr, &IOProviderFolders::getOutputDir,
                                     &IOProviderFolders::setOutputDir))
    , reportPerFilePath ("ReportPerFilePath",
                         remoteFolder (reportManagerOf (core), &ReportManager::getReportPerFileCollectionPath,
                                       &ReportManager::setReportPerFileCollectionPath))
    , summaryReportPath ("SummaryRreportPath",
                         remoteFolder (reportManagerOf (core), &ReportManager::getSummaryReportPath,
                                       &ReportManager::setSummaryReportPath))
    , watchfolderInput ("WatchfolderInput",
                        remoteFolder (core != nullptr ? &folders : nullptr, &IOProviderFolders::getWatchfolderInputDir,
                                      &IOProviderFolders::setWatchfolderInputDir))
    , watchfolderOutput ("WatchfolderOutput",
                         remoteFolder (core != nullptr ? &folders : nullptr, &IOProviderFolders::getWatchfolderOutputDir,
                                       &IOProviderFolders::setWatchfolderOutputDir))
    , watchfolderFolders (folders.ioProvider, watchfolderInput, watchfolderOutput)
{
    for (auto* label : {&inputLabel, &outputLabel})
    {
        label->setFont (TextStyles::light14Light.getFont());
        addAndMakeVisible (label);
    }

    prepareEditor (audioOutputEditor, audioOutputPath);
    prepareEditor (reportPerFileEditor, reportPerFilePath);
    prepareEditor (summaryReportEditor, summaryReportPath);
    prepareEditor (watchfolderInputEditor, watchfolderInput);
    prepareEditor (watchfolderOutputEditor, watchfolderOutput);

    const std::pair<juce::TextButton*, FolderValue*> browseButtons[] = {
        {&audioOutputBrowseButton, &audioOutputPath},
        {&reportPerFileBrowseButton, &reportPerFilePath},
        {&summaryReportBrowseButton, &summaryReportPath},
        {&watchfolderInputBrowseButton, &watchfolderInput},
        {&watchfolderOutputBrowseButton, &watchfolderOutput},
    };
    for (auto [button, value] : browseButtons)
    {
        const auto checked = button == &watchfolderInputBrowseButton || button == &watchfolderOutputBrowseButton;
        button->onClick = [this, v = value, checked]
        { browse (*v, checked); };
        button->setRepaintsOnMouseActivity (true);
        addAndMakeVisible (button);
    }

    addAndMakeVisible (saveCompliantBox);
    new quorix::ToogleButtonValueSyncronizer<bool> (saveCompliantBox, outputGenerationType);
    addSaveAndCancelable (&outputGenerationType);

    const std::pair<juce::Component*, BoolValue*> enableRules[] = {
        {&audioOutputEditor, &outputGenerationType},
        {&audioOutputBrowseButton, &outputGenerationType},
        {&disableForScanBox, &outputGenerationType},
        {&saveReportFilesBox, &createReportPerFile},
        {&reportPerFileEditor, &createReportPerFile},
        {&reportPerFileBrowseButton, &createReportPerFile},
        {&summaryReportEditor, &createSummaryReport},
        {&summaryReportBrowseButton, &createSummaryReport},
        {&openReportBox, &createSummaryReport},
        {&inputLabel, &watchfolderEnabled},
        {&watchfolderInputEditor, &watchfolderEnabled},
        {&watchfolderInputBrowseButton, &watchfolderEnabled},
        {&outputLabel, &watchfolderEnabled},
        {&watchfolderOutputEditor, &watchfolderEnabled},
        {&watchfolderOutputBrowseButton, &watchfolderEnabled},
    };
    for (auto [component, value] : enableRules)
        new quorix::ComponentEnableSyncronizer (*component, *value);

    const std::pair<LabeledImageCheckBoxButton*, BoolValue*> boxes[] = {
        {&detectMultiMonoBox, &detectMultiMonoFiles},
        {&disableForScanBox, &copyIn2OutIfCompliantOnScanOnly},
        {&createReportPerFileBox, &createReportPerFile},
        {&saveReportFilesBox, &useReportPerFileCollectionPath},
        {&createSummaryReportBox, &createSummaryReport},
        {&openReportBox, &openSummary},
        {&enableWatchFolderBox, &watchfolderEnabled},
    };
    for (auto [box, value] : boxes)
    {
        new quorix::ToogleButtonValueSyncronizer<bool> (*box, *value);
        addAndMakeVisible (box);
    }

    // The order of saving: the folders before the switches that use them.
    for (auto* value : std::initializer_list<quorix::SaveAndCancelable*>{
             &audioOutputPath, &watchfolderFolders, &detectMultiMonoFiles,
             &copyIn2OutIfCompliantOnScanOnly, &createReportPerFile, &watchfolderEnabled,
             &useReportPerFileCollectionPath, &reportPerFilePath, &summaryReportPath, &openSummary,
             &createSummaryReport})
        addSaveAndCancelable (value);

    if (core != nullptr)
    {
        core->addListener (this);
        setEnabled (!core->isUserBatchRunning());
    }
}

FileReportPage::~FileReportPage()
{
    if (core != nullptr)
        core->removeListener (this);
}

juce::Component& FileReportPage::getControl (Control control)
{
    switch (control)
    {
        case Control::detectMultiMono:
            return detectMultiMonoBox;
        case Control::saveCompliant:
            return saveCompliantBox;
        case Control::audioOutputEditor:
            return audioOutputEditor;
        case Control::audioOutputBrowse:
            return audioOutputBrowseButton;
        case Control::disableForScan:
            return disableForScanBox;
        case Control::createReportPerFile:
            return createReportPerFileBox;
        case Control::saveReportFiles:
            return saveReportFilesBox;
        case Control::reportPerFileEditor:
            return reportPerFileEditor;
        case Control::reportPerFileBrowse:
            return reportPerFileBrowseButton;
        case Control::createSummaryReport:
            return createSummaryReportBox;
        case Control::summaryReportEditor:
            return summaryReportEditor;
        case Control::summaryReportBrowse:
            return summaryReportBrowseButton;
        case Control::openReport:
            return openReportBox;
        case Control::enableWatchFolder:
            return enableWatchFolderBox;
        case Control::inputLabel:
            return inputLabel;
        case Control::watchfolderInputEditor:
            return watchfolderInputEditor;
        case Control::watchfolderInputBrowse:
            return watchfolderInputBrowseButton;
        case Control::outputLabel:
            return outputLabel;
        case Control::watchfolderOutputEditor:
            return watchfolderOutputEditor;
        case Control::watchfolderOutputBrowse:
            return watchfolderOutputBrowseButton;
    }
    return detectMultiMonoBox;
}

void FileReportPage::prepareEditor (juce::TextEditor& editor, FolderValue& value)
{
    editor.setBorder (juce::BorderSize<int> (0));
    editor.setWantsKeyboardFocus (true);
    editor.setOpaque (false);
    editor.setRepaintsOnMouseActivity (true);
    new quorix::DirectoryPathEditorValueSyncronizer (editor, value);
    // A folder whose path holds Japanese (or any script Roboto lacks) shows its letters.
    quorix::FallbackFontSwitch::attachTo (editor);
    addAndMakeVisible (editor);
}

void FileReportPage::browse (FolderValue& value, bool checkWatchFolders)
{
    // The chooser runs modally; the page may be gone when it returns.
    juce::Component::SafePointer<FileReportPage> page (this);
    const auto chosen = folderChooser ? folderChooser() : std::nullopt;
    if (page == nullptr || !chosen.has_value())
        return;

    // Stored and used by its bytes, a name that is not UTF-8 would be written to the
    // settings as another path.
    if (!PathChooser::isTakeable (*chosen))
    {
        if (auto* host = findOverlayHost())
            host->showOverlay (createMessageDialog ({DialogMessage::error, "Browse", PathChooser::refusalMessage ("folder", *chosen)}));
        return;
    }

    if (checkWatchFolders && !isDifferentFromWatchFolders (*chosen))
        return;

    value.setValue (*chosen, true);
}

bool FileReportPage::isDifferentFromWatchFolders (const juce::File& folder)
{
    if (!isSameFolder (folder, watchfolderInput.getValue()) && !isSameFolder (folder, watchfolderOutput.getValue()))
        return true;

    if (auto* host = findOverlayHost())
        host->showOverlay (createMessageDialog ({DialogMessage::warning, "Edit output directory", "Input and output must be different."}));
    return false;
}

bool FileReportPage::watchfolderPathsAreValid() const
{
    if (!watchfolderEnabled.getValue())
        return true;

    const auto input = watchfolderInput.getValue(), output = watchfolderOutput.getValue();
    return input != juce::File() && output != juce::File() && input.exists() && output.exists();
}

bool FileReportPage::anyValueChanged() const
{
    return SaveAndCancelableComponent::hasChanged();
}

std::optional<juce::String> FileReportPage::validate()
{
    // Judged on what is on screen now, not on the last timer tick.
    if (watchfolderPathsAreValid())
        return std::nullopt;
    return juce::String ("You need to select an input and output if watch folder is enabled.");
}

void FileReportPage::save()
{
    const auto changed = anyValueChanged();
    SaveAndCancelableComponent::save();

    if (changed && core != nullptr)
        core->updateOutputFiles();
}

bool FileReportPage::hasChanged() const
{
    watchfolderPathsValid = watchfolderPathsAreValid();
    return watchfolderPathsValid && anyValueChanged();
}

void FileReportPage::coreChanged (int code)
{
    if (code == Core::processingStateChanged && core != nullptr)
        setEnabled (!core->isUserBatchRunning());
}

void FileReportPage::resized()
{
    const auto contentWidth = juce::jmax (0, getWidth() - 100);
    const auto contentHeight = juce::jmax (0, getHeight() - 32);
    const auto rowHeight = (float)contentHeight / 10.0f;
    const auto bh = detectMultiMonoBox.getRequiredArea().getHeight();
    const auto cw = (float)contentWidth;

    auto box = [] (LabeledImageCheckBoxButton& b, float indent = 0.0f)
    {
        const auto area = b.getRequiredArea();
        return juce::FlexItem (b).withWidth (area.getWidth()).withHeight (area.getHeight()).withMargin ({0.0f, 0.0f, 0.0f, indent});
    };
    auto fixed = [bh] (juce::Component& c, float width)
    { return juce::FlexItem (c).withWidth (juce::jmax (0.0f, width)).withHeight (bh); };
    auto label = [rowHeight, bh] (juce::Label& l)
    { return juce::FlexItem (l).withWidth (60.0f).withHeight (rowHeight).withMargin ({0.0f, 0.0f, 0.0f, bh}); };
    auto widthOf = [] (LabeledImageCheckBoxButton& b)
    { return b.getRequiredArea().getWidth(); };

    const juce::Array<juce::FlexItem> rows[] = {
        {box (detectMultiMonoBox)},
        {box (saveCompliantBox), fixed (audioOutputEditor, cw - widthOf (saveCompliantBox) - 80.0f), fixed (audioOutputBrowseButton, 60.0f)},
        {box (disableForScanBox, bh)},
        {box (createReportPerFileBox)},
        {box (saveReportFilesBox, bh), fixed (reportPerFileEditor, cw - widthOf (saveReportFilesBox) - 80.0f - bh),
         fixed (reportPerFileBrowseButton, 60.0f)},
        {box (createSummaryReportBox), fixed (summaryReportEditor, cw - widthOf (createSummaryReportBox) - 80.0f),
         fixed (summaryReportBrowseButton, 60.0f)},
        {box (openReportBox, bh)},
        {box (enableWatchFolderBox)},
        {label (inputLabel), fixed (watchfolderInputEditor, cw - 140.0f - bh), fixed (watchfolderInputBrowseButton, 60.0f)},
        {label (outputLabel), fixed (watchfolderOutputEditor, cw - 140.0f - bh), fixed (watchfolderOutputBrowseButton, 60.0f)},
    };

    juce::OwnedArray<juce::FlexBox> rowBoxes;
    juce::FlexBox column;
    column.flexDirection = juce::FlexBox::Direction::column;
    column.flexWrap = juce::FlexBox::Wrap::noWrap;
    column.alignContent = juce::FlexBox::AlignContent::stretch;
    column.alignItems = juce::FlexBox::AlignItems::stretch;
    column.justifyContent = juce::FlexBox::JustifyContent::flexStart;

    for (const auto& items : rows)
    {
        auto* row = rowBoxes.add (new juce::FlexBox());
        row->flexDirection = juce::FlexBox::Direction::row;
        row->flexWrap = juce::FlexBox::Wrap::noWrap;
        row->alignContent = juce::FlexBox::AlignContent::stretch;
        row->alignItems = juce::FlexBox::AlignItems::center;
        row->justifyContent = juce::FlexBox::JustifyContent::spaceBetween;
        row->items = items;
        column.items.add (juce::FlexItem (*row).withHeight (rowHeight));
    }

    column.performLayout (juce::Rectangle<int> (50, 16, contentWidth, contentHeight));
}
} // namespace sonorell
