#pragma once
// A non-copyable, non-throwing float array; the processor's dry rings use it as well.

#include "dsp/HeapBuffer.h"

using FloatBuffer = HeapBuffer<float>;
