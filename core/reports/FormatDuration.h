#pragma once

#include <juce_core/juce_core.h>

/** The duration as "HH:MM:SS": truncated to whole seconds, each field at least two digits
    with leading zeros. Hours above 99 take as many digits as they need ("123:04:05").
    A negative or NaN duration reads as 0. Thread: any. */
juce::String formatDuration (float seconds);
