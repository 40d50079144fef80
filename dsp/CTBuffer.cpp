#include "dsp/CTBuffer.h"

// The two sample types the library uses, compiled once here.
template class CTBuffer<float>;
template class CTBuffer<int>;
