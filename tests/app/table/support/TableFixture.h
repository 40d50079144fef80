#pragma once

// A headless Core with jobs made in memory and a table model over it, with the product
// look installed as JUCE's default (the table's fonts resolve through it).

#include "app/table/TableModel.h"
#include "core/support/JobFixtures.h"
#include "engine/naming/IOProvider.h"
#include "engine/support/TemporaryHome.h"
#include "ui/support/LookFixture.h"

#include <functional>
#include <memory>
#include <vector>

namespace table_test
{
/** Counts the change messages a broadcaster delivers. */
struct MessageCounter : public juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};

/** Runs the message loop for a bounded time, delivering what is posted. */
inline void pump (int ms = 30)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

class TableFixture : public ui_test::LookFixture
{
protected:
    TableFixture()
    {
        core = std::make_unique<Core> (&ioProvider, nullptr);
        model = std::make_unique<TableModel> (*core);
    }

    ~TableFixture() override
    {
        model.reset();
        core.reset();
    }

    /** Adds a job for the path with the channel mask; returns it. */
    ProcessingJob& addJob (const juce::String& path, int channelMask = 3, double seconds = 10.0)
    {
        auto job = JobFixtures::makeJob (path, JobFixtures::makeStreamInfo (channelMask, 48000.0, (juce::int64) (seconds * 48000.0)));
        auto& added = *job;
        core->addJob (std::move (job), false);
        return added;
    }

    /** Adds a job measured against "EBU R128 (2011)" with the figures (one peak per channel). */
    ProcessingJob& addScannedJob (const juce::String& path, const JobFixtures::Figures& figures)
    {
        auto job = JobFixtures::makeScannedStereoJob (path, figures);
        auto& added = *job;
        core->addJob (std::move (job), false);
        return added;
    }

    /** The job names in the rows' order. */
    juce::StringArray rowNames() const
    {
        juce::StringArray names;

        for (int row = 0; row < model->getNumRows(); ++row)
        {
            auto* job = core->getJobById (model->getJobIdOfRow (row));
            names.add (job != nullptr ? job->getJobName() : juce::String ("<gone>"));
        }

        return names;
    }

    /** Paints one cell onto an opaque background and returns the image. */
    juce::Image paintCell (int row, int columnId, int width, int height, juce::Colour background = juce::Colour (0xff363636))
    {
        return ui_test::drawImage (width, height, [&] (juce::Graphics& g)
                                   {
                                       g.fillAll (background);
                                       model->paintCell (g, row, columnId, width, height); });
    }

    TemporaryHome home;
    IOProvider ioProvider;
    std::unique_ptr<Core> core;
    std::unique_ptr<TableModel> model;
};

/** Whether any pixel of the area is within tolerance of the colour. */
inline bool hasColour (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance)
{
    area = area.getIntersection (image.getBounds());

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (ui_test::near (image.getPixelAt (x, y), colour, tolerance))
                return true;

    return false;
}
} // namespace table_test
