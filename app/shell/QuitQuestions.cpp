#include "app/shell/QuitQuestions.h"

#include "core/Core.h"
#include "ui/buttons/LabeledImageButtons.h"
#include "ui/dialogs/Dialog.h"
#include "ui/dialogs/OverlayHost.h"

namespace sonorell
{
namespace QuitQuestions
{
    namespace
    {
        std::unique_ptr<Dialog> createBatchQuestion (bool watchfolderEnabled, std::function<void()> quit)
        {
            DialogMessage message;
            message.kind = DialogMessage::warning;
            message.title = "Exit";
            message.message = watchfolderEnabled ? batchWithWatchfolderText : batchText;
            return createConfirmationDialog (message, std::move (quit), {}, juce::translate ("Yes"),
                                             juce::translate ("Cancel"));
        }

        std::unique_ptr<Dialog> createWatchfolderQuestion (juce::PropertySet* userSettings, std::function<void()> quit)
        {
            DialogMessage message;
            message.kind = DialogMessage::warning;
            message.title = "Exit";
            message.message = watchfolderText;

            auto dialog = std::make_unique<Dialog> (
                message,
                [userSettings, quit] (int result, Dialog& shown)
                {
                    auto* dontAskAgain = dynamic_cast<LabeledImageCheckBoxButton*> (shown.getCustomComponent());
                    if (dontAskAgain != nullptr && userSettings != nullptr)
                        userSettings->setValue (warnIfWatchfolderEnabledKey, !dontAskAgain->getToggleState());

                    if (result == 1 && quit)
                        quit();
                });
            dialog->addButton (juce::translate ("Yes"), 1);
            dialog->addButton (juce::translate ("Cancel"), 0);

            auto checkBox = std::make_unique<LabeledImageCheckBoxButton> ("Don't ask again", juce::String());
            checkBox->setToggleable (true);
            dialog->setCustomComponent (std::move (checkBox), {0, 0, 105, 30});
            return dialog;
        }
    } // namespace

    void askBeforeQuitting (Core& core, juce::PropertySet* userSettings, OverlayHost* host, std::function<void()> quit)
    {
        const bool watchfolderEnabled = core.isWatchfolderEnabled();
        std::unique_ptr<Dialog> question;

        if (core.isUserBatchRunning())
            question = createBatchQuestion (watchfolderEnabled, quit);
        else if (watchfolderEnabled && (userSettings == nullptr || userSettings->getBoolValue (warnIfWatchfolderEnabledKey, true)))
            question = createWatchfolderQuestion (userSettings, quit);

        if (question == nullptr || host == nullptr)
        {
            if (quit)
                quit();
            return;
        }

        host->showOverlay (std::move (question));
    }
} // namespace QuitQuestions
} // namespace sonorell
