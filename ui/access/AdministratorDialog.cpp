#include "ui/access/AdministratorDialog.h"

#include "ui/look/SonorellLookAndFeel.h"

namespace sonorell
{
AdministratorDialog::AdministratorDialog (const juce::AttributedString& promptText, TextCallback callback)
    : TextInputDialog (promptText, std::move (callback))
{
    auto& entry = getEditor();
    if (entry.getPasswordCharacter() != '*')
        entry.setPasswordCharacter ('*');
    entry.setBorder (juce::BorderSize<int> (0));

    if (auto* look = findSonorellLookAndFeel (this))
        image.setImage (look->getDialogIcon (*this), juce::RectanglePlacement::stretchToFit);

    addAndMakeVisible (image);
}

AdministratorDialog::~AdministratorDialog()
{
    if (onDeletion)
        std::exchange (onDeletion, nullptr)();
}

void AdministratorDialog::resized()
{
    TextInputDialog::resized();

    // The base may have grown the dialog for a long prompt; lay out at the size it has now.
    const auto width = getWidth(), height = getHeight();
    const auto innerWidth = juce::jmax (0, width - 40);
    const auto innerHeight = juce::jmax (0, height - 20);

    const auto& row = getButtons();
    auto buttonHeight = 21;
    if (auto* look = findSonorellLookAndFeel (this); look != nullptr && !row.isEmpty())
        buttonHeight = look->getButtonHeight (*row.getFirst());
    buttonHeight = juce::jmin (innerHeight, buttonHeight);

    const auto rest = innerHeight - buttonHeight;
    const auto third = (int)((double)rest * 0.33);
    const auto promptSlot = juce::jmin (rest, third);
    const auto imageTop = 10 + promptSlot;
    const auto imageSlot = juce::jmin (rest - promptSlot, third);
    const auto editorSlot = juce::jmin (rest - promptSlot - imageSlot, third);

    const auto picture = image.getImage();
    const auto imageWidth = (picture.getWidth() + 1) / 2;
    const auto imageHeight = (picture.getHeight() + 1) / 2;
    image.setBounds (20 + (innerWidth - imageWidth) / 2, imageTop + (imageSlot - imageHeight) / 2, imageWidth, imageHeight);

    auto& entry = getEditor();
    const auto editorHeight = (int)(entry.getFont().getHeight() * 1.3f);
    const auto editorWidth = width - 40;
    entry.setBounds (20 + (innerWidth - editorWidth) / 2, imageTop + imageSlot + (editorSlot - editorHeight) / 2,
                     editorWidth, editorHeight);

    if (row.size() >= 2)
    {
        const auto okWidth = juce::jmin (innerWidth, (int)((float)innerWidth * 0.4f));
        const auto cancelWidth = juce::jmin (innerWidth - okWidth, (int)((float)innerWidth * 0.4f));
        row[0]->setBounds (20, 10 + rest, okWidth, buttonHeight);
        row[1]->setBounds (20 + innerWidth - cancelWidth, 10 + rest, cancelWidth, buttonHeight);
    }
}
} // namespace sonorell
