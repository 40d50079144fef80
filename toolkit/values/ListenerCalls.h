#pragma once

#include <juce_core/juce_core.h>

namespace quorix
{
/** Calls callback on every listener of list, the most recently added first, exactly as
    juce::ListenerList::call walks it: a listener may remove itself (and then delete
    itself) or others during the call, and none is called twice or after its removal.

    Written out here because GCC's dangling-pointer check rejects the iterator that
    juce::ListenerList::call registers with the list. Thread: the list's own (none locked). */
template <typename ListenerClass, typename Callback>
void callListenersNewestFirst (juce::ListenerList<ListenerClass>& list, Callback&& callback)
{
    int index = list.size();

    while (index > 0)
    {
        const int size = list.size();

        if (--index >= size) // listeners were removed behind us
            index = size - 1;

        if (index < 0)
            break;

        callback (*list.getListeners().getUnchecked (index));
    }
}
} // namespace quorix
