// The buttons above the profile table: "+", "-", "Import" and "Export".

#include "core/profiles/DSPSettings.h"
#include "core/profiles/ProfileFile.h"
#include "engine/naming/ControlCharacters.h"
#include "ui/InterfaceConstants.h"
#include "ui/dialogs/Dialog.h"
#include "ui/dialogs/OverlayHost.h"
#include "ui/dialogs/PathChooser.h"
#include "ui/dialogs/TextInputDialog.h"
#include "ui/preferences/ProcessingPage.h"

namespace sonorell
{
namespace
{
    /** The prompt of a name question: one run in Roboto Light 15, centred. */
    juce::AttributedString makePrompt (const juce::String& text)
    {
        juce::AttributedString prompt;
        prompt.setLineSpacing (5.0f);
        prompt.setJustification (juce::Justification::centred);
        prompt.setWordWrap (juce::AttributedString::byWord);
        prompt.setReadingDirection (juce::AttributedString::natural);
        prompt.append (text, TextStyles::light15Dimmed.getFont(), TextStyles::light15Dimmed.getColour());
        return prompt;
    }

    void show (std::unique_ptr<OverlayContainer::Content> content)
    {
        if (auto* host = findOverlayHost())
            host->showOverlay (std::move (content));
    }

    void showError (const juce::String& title, const juce::String& text)
    {
        show (createMessageDialog ({DialogMessage::error, title, text}));
    }

    /** An error raised by a dialog's answer: the answering dialog is still being clicked,
        and showing another one would delete it. */
    void postError (const juce::String& title, const juce::String& text)
    {
        juce::MessageManager::callAsync ([title, text]
                                         { showError (title, text); });
    }

    /** Writes the profile; reports a failure (posted when answering a dialog). */
    void writeProfileFile (const ProcessingProfile& profile, const juce::File& chosenFile, bool fromDialog)
    {
        if (ProfileFile::write (profile, chosenFile).wasOk())
            return;

        if (fromDialog)
            postError ("Export preset", "Could not export preset.");
        else
            showError ("Export preset", "Could not export preset.");
    }

    constexpr int openFlags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    constexpr int saveFlags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles | juce::FileBrowserComponent::warnAboutOverwriting;
} // namespace

void ProcessingPage::buttonClicked (juce::Button* button)
{
    if (getDSPSettings() == nullptr)
        return;

    if (button == &addProfileButton)
        askForCopyName();
    else if (button == &removeProfileButton)
        askBeforeRemoving();
    else if (button == &importButton)
        importProfile();
    else if (button == &exportButton)
        exportProfile();
}

std::optional<juce::File> ProcessingPage::runProfileFileChooser (const juce::String& title, int flags)
{
    return PathChooser::chooseFile (title, juce::File::getSpecialLocation (juce::File::userDocumentsDirectory),
                                    juce::String ("*.") + ProfileFile::fileExtension, flags);
}

std::optional<juce::File> ProcessingPage::chooseFile (const juce::String& title, int chooserFlags) const
{
    auto chosen = fileChooser ? fileChooser (title, chooserFlags) : runProfileFileChooser (title, chooserFlags);

    // Read or written by its bytes, a name that is not UTF-8 would be another file's.
    if (chosen.has_value() && !PathChooser::isTakeable (*chosen))
    {
        const bool saving = (chooserFlags & juce::FileBrowserComponent::saveMode) != 0;
        showError (saving ? "Export preset" : "Import preset", PathChooser::refusalMessage ("file", *chosen));
        return std::nullopt;
    }

    return chosen;
}

//==============================================================================
void ProcessingPage::askForCopyName()
{
    juce::Component::SafePointer<ProcessingPage> page (this);
    show (std::make_unique<TextInputDialog> (makePrompt ("Enter profile name"),
                                             [page] (const juce::String& name, int result)
                                             {
                                                 if (page != nullptr && result == 1)
                                                     page->copySelectedProfileAs (name);
                                             }));
}

void ProcessingPage::copySelectedProfileAs (const juce::String& name)
{
    auto& settings = *getDSPSettings();
    if (settings.indexOfProfile (name) != -1)
    {
        postError ("Copy profile", "Profile with the same name already exists. Choose a different name.");
        return;
    }

    if (!settings.copyProfile (name, selectedProfileName.getValue()))
    {
        postError ("Error", "Error creating Profile.");
        return;
    }

    selectedProfileName.setValue (name, true);
    updateRows();
}

//==============================================================================
void ProcessingPage::askBeforeRemoving()
{
    juce::Component::SafePointer<ProcessingPage> page (this);
    show (createConfirmationDialog (
        {DialogMessage::warning, "Removing profile", "Are you sure you want to remove preset " + profileBox.getText() + "?"},
        [page]
        {
            if (page != nullptr)
                page->removeShownProfile();
        },
        {}, juce::translate ("Yes"), juce::translate ("Cancel")));
}

void ProcessingPage::removeShownProfile()
{
    auto& settings = *getDSPSettings();
    const auto name = profileBox.getText();

    if (settings.indexOfProfile (name) != -1)
    {
        // The rows point into the profile's values: they go before it does.
        rows.clear();
        settings.removeProfile (name);
    }

    // Back to the model's current profile, with no save left that could bring the
    // removed name back.
    selectedProfileName.discardChanges();
    updateRows();
}

//==============================================================================
void ProcessingPage::importProfile()
{
    const auto file = chooseFile ("Open...", openFlags);
    if (!file.has_value())
        return;

    importProfileAs (*file, file->getFileNameWithoutExtension());
}

void ProcessingPage::importProfileAs (const juce::File& file, const juce::String& name)
{
    auto& settings = *getDSPSettings();
    if (settings.indexOfProfile (name) != -1)
    {
        juce::Component::SafePointer<ProcessingPage> page (this);
        auto dialog = std::make_unique<TextInputDialog> (
            makePrompt ("Profile already exist!\nChange name to continue."),
            [page, file] (const juce::String& newName, int result)
            {
                if (result != 1)
                    return;
                // A further question may follow, and this dialog is still being clicked.
                juce::MessageManager::callAsync ([page, file, newName]
                                                 {
                    if (page != nullptr)
                        page->importProfileAs (file, newName); });
            });
        dialog->getEditor().setText (name, true);
        show (std::move (dialog));
        return;
    }

    if (!anyRowChanged())
    {
        importProfileNow (file, name);
        return;
    }

    // The imported profile becomes the current one, and the rows' edits would go unasked.
    juce::Component::SafePointer<ProcessingPage> page (this);
    askToSaveChanges ([page, file, name]
                      {
                          // The question is still being clicked: an error shown now would delete it.
                          juce::MessageManager::callAsync ([page, file, name]
                                                           {
                              if (page != nullptr)
                                  page->importProfileNow (file, name); }); },
                      {});
}

void ProcessingPage::importProfileNow (const juce::File& file, const juce::String& name)
{
    auto& settings = *getDSPSettings();
    if (!settings.importProfile (file, name, true))
    {
        showError ("Import preset", "Could not import preset.");
        return;
    }

    selectedProfileName.setValue (name, true);
    updateRows();
}

//==============================================================================
std::unique_ptr<ProcessingProfile> ProcessingPage::createExportedProfile() const
{
    auto& settings = *getDSPSettings();
    const juce::ScopedLock lock (settings.getLock());

    auto* selected = settings.getProfile (selectedProfileName.getValue());
    if (selected == nullptr)
        return nullptr;

    auto copy = selected->clone (selected->getName());
    copy->setDescription (selected->getDescription());
    for (auto* row : rows)
        if (auto* parameterRow = dynamic_cast<ParameterRow*> (row))
            parameterRow->applyEditsTo (*copy);
    return copy;
}

void ProcessingPage::exportProfile()
{
    const auto file = chooseFile ("Save as...", saveFlags);
    if (!file.has_value())
        return;

    // A copy with the pending edits: the model and the page's edit copies stay as they are.
    std::shared_ptr<ProcessingProfile> profile = createExportedProfile();
    if (profile == nullptr)
        return;

    // The chooser asked about the name typed; the file written may be another one.
    const auto target = ProfileFile::getTargetFile (*file);
    if (target == *file || !target.existsAsFile())
    {
        writeProfileFile (*profile, *file, false);
        return;
    }

    const auto chosen = *file;
    show (createConfirmationDialog (
        {DialogMessage::warning, "Export preset",
         "Replace the existing file " + ControlCharacters::escape (target.getFileName()) + "?"},
        [profile, chosen]
        { writeProfileFile (*profile, chosen, true); },
        {}, juce::translate ("Yes"), juce::translate ("Cancel")));
}
} // namespace sonorell
