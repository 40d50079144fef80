// One complete layout of a tree built from markup like an editable popup list of 100
// items (about 300 sections, each with a component), at 50 sizes in turn as a
// window-resize drag gives them. The time per iteration is the time of one layout.

#include "toolkit/layout/Section.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
constexpr int numItems = 100;
constexpr int numSizes = 50;

std::string popupListMarkup()
{
    std::string items;
    for (int i = 0; i < numItems; ++i)
        items += (i > 0 ? ", " : "") + std::string ("Item") + std::to_string (i) + " height=itemHeight arrange=horizontal { Label, DeleteButton size=[16 16] justification=centred }";

    return "Items margin=[3 1 2 1] { " + items + " }, Actions height=buttonHeight arrange=horizontal { Add, Delete }";
}

/** Gives every section of the subtree its own component. */
void addComponents (quorix::Layout::Section& section, std::vector<std::unique_ptr<juce::Component>>& components)
{
    for (auto* child : section.getChildren())
    {
        components.push_back (std::make_unique<juce::Component>());
        child->setComponent (components.back().get());
        addComponents (*child, components);
    }
}

void completeLayout (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    juce::Component host;
    std::vector<std::unique_ptr<juce::Component>> components;
    {
        quorix::Layout::Section root ("root", &host);
        root.applyMarkup (popupListMarkup(), {{"buttonHeight", "21"}, {"itemHeight", "20"}});
        addComponents (root, components);

        int step = 0;
        for (auto _ : state)
        {
            // A drag from 200 x 300 to 690 x 790 pixels and back.
            const auto offset = 10 * (step < numSizes ? step : 2 * numSizes - 1 - step);
            root.setBounds ({0, 0, 200 + offset, 300 + offset});
            step = (step + 1) % (2 * numSizes);
        }
        state.counters["components"] = (double)components.size();
    }
    components.clear();
}
} // namespace

BENCHMARK (completeLayout)->Unit (benchmark::kMicrosecond);
