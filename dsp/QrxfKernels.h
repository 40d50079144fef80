#pragma once

#include "dsp/Qrxf.h"

/** Kernel sets behind qrxfDispatch. Each fill function overwrites the entries its
    instruction set speeds up and leaves the others as they are, so a level is built
    as generic + the sets it may use. The SIMD sets live in their own translation
    units (QrxfKernelsAvx.cpp is compiled with -mavx ...) and must only be installed
    on processors that have the instructions. */
namespace qrxf::kernels
{
/** Every entry with the generic code; the FFT entries make CqrxfFFTGen, the real FFT of
    every level. */
void fillGeneric (QrxfDispatchTable& table) noexcept;

/** Hot-path entries with SSE2 code. */
void fillSse2 (QrxfDispatchTable& table) noexcept;

/** Hot-path entries with AVX code. */
void fillAvx (QrxfDispatchTable& table) noexcept;

/** Entries that gain from AVX2/FMA on top of fillAvx. */
void fillAvx2Fma (QrxfDispatchTable& table) noexcept;

/** qrxfAllocFloats variants: n floats aligned to 4, 16 or 32 bytes. */
float* allocFloatsAlign4 (int n);
float* allocFloatsAlign16 (int n);
float* allocFloatsAlign32 (int n);

// Starting values of the index searches, shared by every level so that all levels agree.
constexpr float maxIndexStart = -1e37f;
constexpr float minIndexStart = 1e37f;
} // namespace qrxf::kernels
