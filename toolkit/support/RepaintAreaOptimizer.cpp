#include "toolkit/support/RepaintAreaOptimizer.h"

#include <map>

namespace quorix
{
ComponentTarget::ComponentTarget (juce::Component* componentToUse)
    : component (componentToUse)
{
}

void ComponentTarget::repaint (juce::Rectangle<int> area) { component->repaint (area); }

juce::Rectangle<int> ComponentTarget::getLocalBounds() const { return component->getLocalBounds(); }

bool ComponentTarget::isVisibleOnScreen() const
{
    if (!component->isShowing())
        return false;

    auto* topLevel = component->getTopLevelComponent();
    const auto r = topLevel->getLocalArea (component, component->getLocalBounds());

    // Probe the corner pixels inside the component: its right and bottom edges are exclusive.
    const juce::Point<int> corners[] = {{r.getX(), r.getY()},
                                        {r.getRight() - 1, r.getY()},
                                        {r.getX(), r.getBottom() - 1},
                                        {r.getRight() - 1, r.getBottom() - 1}};

    for (auto corner : corners)
        if (topLevel->getComponentAt (corner) == component)
            return true;

    return false;
}

juce::Rectangle<int> ComponentTarget::localAreaToGlobal (juce::Rectangle<int> area) const
{
    return component->localAreaToGlobal (area);
}

juce::Rectangle<int> ComponentTarget::globalAreaToLocal (juce::Rectangle<int> area) const
{
    return component->getLocalArea (nullptr, area);
}

class RepaintAreaOptimizer::Impl : public juce::Timer
{
public:
    Impl (std::unique_ptr<RepaintTarget> targetToUse, float refreshRateHz)
        : target (std::move (targetToUse))
    {
        const auto hz = juce::roundToInt (refreshRateHz);

        if (hz > 0)
            startTimer (1000 / hz);
    }

    ~Impl() override { stopTimer(); }

    void timerCallback() override { flush(); }

    void addArea (juce::Rectangle<int> area)
    {
        if (target == nullptr)
            return;

        auto& entry = pending[currentActionId];
        entry.area = entry.area.getUnion (area.getIntersection (target->getLocalBounds()));
        entry.flushed = false;
    }

    void flush()
    {
        const auto area = getPendingArea();

        if (target == nullptr || area.getWidth() < 1 || area.getHeight() < 1)
            return;

        target->repaint (area);

        for (auto& entry : pending)
            entry.second.flushed = true;
    }

    void painted (juce::Graphics& g)
    {
        const auto clip = g.getClipBounds();

        for (auto it = pending.begin(); it != pending.end();)
        {
            // A flushed area the clip did not contain is retired all the same (an element
            // partly hidden would otherwise be repainted for ever), and it counts as painted:
            // the id's next flush must repaint its old place too.
            if (clip.contains (it->second.area) || it->second.flushed)
            {
                paintedAreas[it->first] = it->second.area;
                it = pending.erase (it);
            }
            else
            {
                ++it;
            }
        }
    }

    juce::Rectangle<int> getPendingArea() const
    {
        juce::Rectangle<int> result;

        for (auto& entry : pending)
        {
            const auto painted = paintedAreas.find (entry.first);

            if (painted != paintedAreas.end())
                result = result.getUnion (painted->second);

            result = result.getUnion (entry.second.area);
        }

        return result;
    }

    void clear()
    {
        pending.clear();
        paintedAreas.clear();
    }

    float getRefreshRate() const
    {
        return isTimerRunning() ? 1000.0f / (float)getTimerInterval() : 0.0f;
    }

    void setRefreshRate (float hz)
    {
        if (hz != getRefreshRate())
            startTimerHz (juce::roundToInt (hz));
    }

    const juce::Identifier commonActionId{"commonRepaintActionId"};
    juce::Identifier currentActionId{commonActionId};

private:
    struct PendingArea
    {
        juce::Rectangle<int> area;
        bool flushed = false; ///< handed to the target, and nothing added since
    };

    struct IdentifierOrder
    {
        bool operator() (const juce::Identifier& a, const juce::Identifier& b) const
        {
            return a.toString() < b.toString();
        }
    };

    std::unique_ptr<RepaintTarget> target;
    std::map<juce::Identifier, PendingArea, IdentifierOrder> pending;
    std::map<juce::Identifier, juce::Rectangle<int>, IdentifierOrder> paintedAreas;
};

namespace
{
    std::unique_ptr<RepaintTarget> makeComponentTarget (juce::Component* component)
    {
        if (component == nullptr)
            return {};

        return std::make_unique<ComponentTarget> (component);
    }
} // namespace

RepaintAreaOptimizer::RepaintAreaOptimizer (juce::Component* component, float refreshRateHz)
{
    setTarget (component, refreshRateHz);
}

RepaintAreaOptimizer::RepaintAreaOptimizer (RepaintTarget* target, float refreshRateHz)
{
    setTarget (target, refreshRateHz);
}

RepaintAreaOptimizer::~RepaintAreaOptimizer() = default;

void RepaintAreaOptimizer::setTarget (juce::Component* component, float refreshRateHz)
{
    impl.reset();
    impl = std::make_unique<Impl> (makeComponentTarget (component), refreshRateHz);
}

void RepaintAreaOptimizer::setTarget (RepaintTarget* target, float refreshRateHz)
{
    std::unique_ptr<RepaintTarget> owned (target);
    impl.reset();
    impl = std::make_unique<Impl> (std::move (owned), refreshRateHz);
}

void RepaintAreaOptimizer::addArea (juce::Rectangle<int> area)
{
    if (impl != nullptr)
        impl->addArea (area);
}

void RepaintAreaOptimizer::setCurrentActionId (const juce::Identifier& id)
{
    if (impl != nullptr)
        impl->currentActionId = id;
}

void RepaintAreaOptimizer::endAction (bool repaintNow)
{
    if (impl == nullptr)
        return;

    impl->currentActionId = impl->commonActionId;

    if (repaintNow && !impl->isTimerRunning())
        impl->flush();
}

void RepaintAreaOptimizer::painted (juce::Graphics& g)
{
    if (impl != nullptr)
        impl->painted (g);
}

juce::Rectangle<int> RepaintAreaOptimizer::getPendingArea() const
{
    return impl != nullptr ? impl->getPendingArea() : juce::Rectangle<int>();
}

void RepaintAreaOptimizer::clear()
{
    if (impl != nullptr)
        impl->clear();
}

float RepaintAreaOptimizer::getRefreshRate() const { return impl != nullptr ? impl->getRefreshRate() : 0.0f; }

void RepaintAreaOptimizer::setRefreshRate (float hz)
{
    if (impl != nullptr)
        impl->setRefreshRate (hz);
}
} // namespace quorix
