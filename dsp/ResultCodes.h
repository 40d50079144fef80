#pragma once

/** Result codes of the signal library. Every dsp function that can fail returns one
    of these; outputs go through out-parameters that are left null on failure. */
namespace qrxf
{
constexpr int resultOk = 0;
constexpr int resultOutOfMemory = 1000001;     ///< set-up or allocation failure
constexpr int resultInvalidArgument = 5000003; ///< invalid argument or size
constexpr int resultInvalidSampleRate = 5000004;
constexpr int resultInvalidChannelCount = 5000005;
} // namespace qrxf
