#pragma once
// One-pole smoother. The target lives beside it in the owning record, so that a control block can
// change it without touching the running value.

struct Smoother {
    float current = 0.0f;
    float coefficient = 0.0f;

    float tick(float target) {
        current = (current - target) * coefficient + target;
        return current;
    }
};
