#include "dsp/ResultCodes.h"

#include <gtest/gtest.h>

// The codes are part of the library's contract with its callers and stored logs.
TEST (ResultCodes, MatchTheLibraryContract)
{
    EXPECT_EQ (qrxf::resultOk, 0);
    EXPECT_EQ (qrxf::resultOutOfMemory, 1000001);
    EXPECT_EQ (qrxf::resultInvalidArgument, 5000003);
    EXPECT_EQ (qrxf::resultInvalidSampleRate, 5000004);
    EXPECT_EQ (qrxf::resultInvalidChannelCount, 5000005);
}
