#pragma once

#include "core/profiles/ProcessingProfile.h"

/** Builders of the seven built-in profiles, one per supported loudness rule.

    Each builder returns a new standard, non-removable profile without description that
    holds the thirteen catalogue values in catalogue order, each with both switches on and
    an empty tolerance except "Integrated Loudness" (tolerance range 0 to 10). The builders
    take no input and always give the same profile.

    Thread: any; the builders share no state. */
namespace StandardProfiles
{
/** "EBU R128 (2011)": -23 LUFS +-1 LU, -1 dBTP. The first profile and the default one. */
std::unique_ptr<ProcessingProfile> createEbuR128v2011();

/** "EBU R128 (2014)": as 2011 with a tolerance of 0.5 LU. */
std::unique_ptr<ProcessingProfile> createEbuR128v2014();

/** "EBU R128 (2020)": the same numbers as 2011. */
std::unique_ptr<ProcessingProfile> createEbuR128v2020();

/** "ATSC 85": -24 LKFS +-2 dB, -2 dBTP. */
std::unique_ptr<ProcessingProfile> createAtsc85();

/** "ARIB TR-B32": -24 LKFS +-1 dB, -1 dBTP. */
std::unique_ptr<ProcessingProfile> createAribTrB32();

/** "FreeTV OP-59": -24 LKFS +-1 dB, -2 dBTP, without absolute gate. */
std::unique_ptr<ProcessingProfile> createFreeTvOp59();

/** "ITU-R BS. 1770-3": -23 LUFS +-1 LU, 0 dBTP, limiter off. */
std::unique_ptr<ProcessingProfile> createItuBs1770v3();

/** All seven, in list order. */
std::vector<std::unique_ptr<ProcessingProfile>> createAll();
} // namespace StandardProfiles
