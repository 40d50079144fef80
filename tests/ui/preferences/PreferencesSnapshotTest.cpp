#include "ui/preferences/FileReportPage.h"

#include "ui/preferences/PreferencesFixture.h"

namespace
{
using namespace ui_test;

// Writes the panel with each page, and the password prompt, as PNGs into the folder named by
// SONORELL_SNAPSHOT_FOLDER, to look at them; without it the test only draws them.
class RenderSnapshotPreferences : public PreferencesFixture
{
protected:
    void write (juce::Component& component, const juce::String& name)
    {
        const auto image = drawImage (component.getWidth(), component.getHeight(), [&component] (juce::Graphics& g)
                                      {
            g.fillAll (juce::Colour (0xff454445));
            component.paintEntireComponent (g, false); });
        EXPECT_FALSE (isBlank (image, image.getBounds()));

        const auto folder = juce::SystemStats::getEnvironmentVariable ("SONORELL_SNAPSHOT_FOLDER", {});
        if (folder.isEmpty())
            return;
        juce::File (folder).createDirectory();
        juce::FileOutputStream out (juce::File (folder).getChildFile (name + ".png"));
        out.setPosition (0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
};

TEST_F (RenderSnapshotPreferences, PanelPagesAndPrompt)
{
    ioProvider.setWatchfolderInputDir (scratch.getChildFile ("in"));
    auto& panel = openPanel();
    for (auto* page : panel.getTabs().getPages())
    {
        panel.getTabs().showPage (page->getName());
        page->setAlpha (1.0f);
        panel.timerCallback();
        write (panel, "preferences-" + page->getName().removeCharacters (" &"));
    }

    sonorell::AccessManager::getInstance().setAdminModeEnabled (true);
    auto* dialog = shownAdminDialog();
    ASSERT_NE (dialog, nullptr);
    write (*host, "preferences-new-password");
}
} // namespace
