#include "toolkit/components/Dialog.h"
#include "toolkit/components/InformationsPanel.h"
#include "toolkit/look/qrxLookAndFeel.h"

#include <gtest/gtest.h>

// Writes snapshots for a visual check when SONORELL_SNAPSHOT_FOLDER names a folder; a
// no-op otherwise.
TEST (RenderSnapshot, PanelAndDialogs)
{
    const auto folderName = juce::SystemStats::getEnvironmentVariable ("SONORELL_SNAPSHOT_FOLDER", {});
    if (folderName.isEmpty())
        GTEST_SKIP();
    juce::ScopedJuceInitialiser_GUI juce;
    quorix::qrxLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    const juce::File folder (folderName);

    auto write = [&] (juce::Component& c, const char* name)
    {
        const auto image = c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
        juce::FileOutputStream out (folder.getChildFile (name));
        out.setPosition (0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream (image, out);
    };

    {
        quorix::InformationsPanel::Options options;
        options.productName = "Sonorell";
        options.productVersion = "1.0.0";
        quorix::InformationsPanel panel (options);
        panel.setBounds (0, 0, 300, 300);
        panel.resized(); // show() lays the panel out; here it is drawn without being shown
        write (panel, "panel.png");
    }
    {
        auto dialog = quorix::makeMessageDialog ("Create summary report", "The summary report could not be written:\nthe folder is read-only.", 1, nullptr, nullptr);
        dialog->setTopLeftPosition (100, 100); // on the display: the height fits the text
        dialog->resized();
        write (*dialog, "dialog.png");
    }
    {
        juce::Component owner;
        owner.setBounds (100, 100, 300, 300);
        owner.addToDesktop (0);
        quorix::Dialog dialog ("Open user manual", "Could not open user manual.\nPlease download the manual from our website\nhttps://www.quorix.example.", 2, nullptr, &owner);
        dialog.addButton ("Open website", 1);
        dialog.addButton ("Cancel", 0);
        dialog.show ({});
        write (dialog, "owned-dialog.png");
        dialog.exitModalState (0);
        owner.removeFromDesktop();
    }
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}
