// The vector operations on the meters', detector's and limiter's hot path, on one
// block of 4096 samples, at the generic level (argument 0), the SSE2 level (3) and
// the best level this processor runs (-2). The label names the level measured.

#include "dsp/Qrxf.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{
constexpr int blockSize = 4096;

/** Operands allocated as the library's users allocate them: aligned for the level. */
struct Block
{
    Block()
    {
        std::mt19937 rng (42);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        std::bernoulli_distribution coin (0.5);

        for (int i = 0; i < blockSize; ++i)
        {
            a[i] = noise (rng);
            b[i] = noise (rng);
            // Factors of magnitude 1 keep repeated in-place products away from denormals.
            unitFactors[i] = coin (rng) ? 1.0f : -1.0f;
            dst[i] = 0.0f;
        }
    }

    ~Block()
    {
        for (auto** p : {&a, &b, &unitFactors, &dst})
            qrxfDispatch.qrxfFreeAndNull (p);
    }

    Block (const Block&) = delete;
    Block& operator= (const Block&) = delete;

    float* a = qrxfDispatch.qrxfAllocFloats (blockSize);
    float* b = qrxfDispatch.qrxfAllocFloats (blockSize);
    float* unitFactors = qrxfDispatch.qrxfAllocFloats (blockSize);
    float* dst = qrxfDispatch.qrxfAllocFloats (blockSize);
};

void selectLevel (benchmark::State& state)
{
    qrxfInit (-2);
    qrxfInit ((int)state.range (0));
    state.SetLabel ("level " + std::to_string (qrxfGetLevel()));
}

template <typename Op>
void run (benchmark::State& state, Op&& op)
{
    Block block;

    for (auto _ : state)
    {
        op (block);
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed ((int64_t)state.iterations() * blockSize);
}

/** Frees the block at the level that allocated it, then restores the best level. */
template <typename Op>
void runAtLevel (benchmark::State& state, Op&& op)
{
    selectLevel (state);
    run (state, op);
    qrxfInit (-2);
}

void BM_Mul (benchmark::State& state)
{
    runAtLevel (state, [] (Block& b)
                { qrxfDispatch.qrxfMul (b.a, b.unitFactors, blockSize); });
}

void BM_MulConst (benchmark::State& state)
{
    runAtLevel (state, [] (Block& b)
                { qrxfDispatch.qrxfMulConst (b.a, -1.0f, blockSize); });
}

void BM_Add (benchmark::State& state)
{
    runAtLevel (state, [] (Block& b)
                { qrxfDispatch.qrxfAdd (b.dst, b.a, blockSize); });
}

void BM_AddProduct (benchmark::State& state)
{
    runAtLevel (state, [] (Block& b)
                { qrxfDispatch.qrxfAddProduct (b.dst, b.a, b.b, blockSize); });
}

void BM_Dot (benchmark::State& state)
{
    runAtLevel (state, [] (Block& b)
                {
        float sum = 0;
        qrxfDispatch.qrxfDot (b.a, b.b, &sum, blockSize);
        benchmark::DoNotOptimize (sum); });
}

void BM_MaxIndex (benchmark::State& state)
{
    runAtLevel (state, [] (Block& b)
                {
        float max = 0;
        int index = 0;
        qrxfDispatch.qrxfMaxIndex (b.a, &max, &index, blockSize);
        benchmark::DoNotOptimize (max);
        benchmark::DoNotOptimize (index); });
}

void BM_MinIndex (benchmark::State& state)
{
    runAtLevel (state, [] (Block& b)
                {
        float min = 0;
        int index = 0;
        qrxfDispatch.qrxfMinIndex (b.a, &min, &index, blockSize);
        benchmark::DoNotOptimize (min);
        benchmark::DoNotOptimize (index); });
}

void BM_Abs (benchmark::State& state)
{
    runAtLevel (state, [] (Block& b)
                { qrxfDispatch.qrxfAbs (b.a, blockSize); });
}

void BM_Copy (benchmark::State& state)
{
    runAtLevel (state, [] (Block& b)
                { qrxfDispatch.qrxfCopy (b.dst, b.a, blockSize); });
}

void BM_ThresholdLT (benchmark::State& state)
{
    runAtLevel (state, [] (Block& b)
                { qrxfDispatch.qrxfThresholdLT (b.a, -0.5f, -0.5f, blockSize); });
}
} // namespace

BENCHMARK (BM_Mul)->Arg (0)->Arg (3)->Arg (-2);
BENCHMARK (BM_MulConst)->Arg (0)->Arg (3)->Arg (-2);
BENCHMARK (BM_Add)->Arg (0)->Arg (3)->Arg (-2);
BENCHMARK (BM_AddProduct)->Arg (0)->Arg (3)->Arg (-2);
BENCHMARK (BM_Dot)->Arg (0)->Arg (3)->Arg (-2);
BENCHMARK (BM_MaxIndex)->Arg (0)->Arg (3)->Arg (-2);
BENCHMARK (BM_MinIndex)->Arg (0)->Arg (3)->Arg (-2);
BENCHMARK (BM_Abs)->Arg (0)->Arg (3)->Arg (-2);
BENCHMARK (BM_Copy)->Arg (0)->Arg (3)->Arg (-2);
BENCHMARK (BM_ThresholdLT)->Arg (0)->Arg (3)->Arg (-2);
