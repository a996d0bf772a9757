#pragma once
// One-pole smoother. The target lives beside it in the owning record, so that a control block can
// change it without touching the running value.

#include <cmath>
#include <cstdint>

#include "dsp/FloatRun.h"

struct Smoother {
    float current = 0.0f;
    float coefficient = 0.0f;

    float tick(float target) {
        current = (current - target) * coefficient + target;
        return current;
    }

    // n ticks toward one target, each new value into out.
    void tickBlock(float target, uint32_t n, float* out) {
        // At rest every tick gives the target again: (t - t) x c + t is +0 x c + t = t for a
        // finite t and a finite pole. A zero rests only as +0 on both sides: -0 would become +0.
        const bool zeroRests = !std::signbit(current) && !std::signbit(target);
        if (current == target && (target != 0.0f || zeroRests) && target - target == 0.0f && 0.0f * coefficient == 0.0f) {
            fillRun(out, n, target);
            return;
        }
        for (uint32_t i = 0; i < n; ++i) out[i] = tick(target);
    }
};
