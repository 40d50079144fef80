#pragma once

#include "engine/fs/FailedStep.h"

#include <juce_core/juce_core.h>

#include <optional>

/** Why a step of a job failed, as the worker notes it (ProcessingJob::noteFailure): the
    reason, and whether the cause lies outside the input (with the failed step where one
    is known: a step always lies outside it). Thread: the worker holding the job. */
struct JobFailure
{
    juce::String reason;
    bool outsideTheInput = false;
    std::optional<FailedStep> step;

    /** A watch job's outputs placed so far go back (the input is tried again). */
    bool takeBackOutputs = false;
};
