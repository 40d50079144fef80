#include "toolkit/components/BasePeer.h"

namespace quorix
{
namespace
{
    BasePeer* findFirstNestedPeer (juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
        {
            if (auto* peer = dynamic_cast<BasePeer*> (child))
                return peer;

            if (auto* nested = findFirstNestedPeer (*child))
                return nested;
        }
        return nullptr;
    }
} // namespace

BasePeer::BasePeer (void* ownerObjectToUse)
    : ownerObject (ownerObjectToUse)
{
    setComponentID ("BasePeer");
}

BasePeer::~BasePeer() = default;

void* BasePeer::getExtension()
{
    return nullptr;
}

BasePeer* BasePeer::findBasePeer()
{
    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
    {
        auto* topLevel = desktop.getComponent (i);
        if (topLevel == nullptr)
            continue;

        if (auto* window = dynamic_cast<juce::ResizableWindow*> (topLevel))
            if (auto* peer = dynamic_cast<BasePeer*> (window->getContentComponent()))
                return peer;

        if (auto* nested = findFirstNestedPeer (*topLevel))
            if (nested->getScreenBounds().contains (juce::Desktop::getMousePosition()))
                return nested;
    }
    return nullptr;
}
} // namespace quorix
