#pragma once
// Four second-order sections side by side, one per lane of a vector: each lane does exactly what
// Biquad::tick does, in the same order, with every product rounded before it is added, so a lane
// gives the same numbers as its section run on its own. The engine loads its sections into lanes at
// the start of a control block and stores the states back at the end.

#include "dsp/Biquad.h"

struct BiquadLanes {
    // Four floats: one SSE register on x86-64, one NEON register on ARM, plain floats elsewhere.
    typedef float Lanes __attribute__((vector_size(16)));
    static constexpr int kLanes = 4;

    Lanes b0, b1, b2, a1, a2, s1, s2;

    // Lanes without a section (a null entry) get a section that outputs 0 and keeps 0 states.
    void load(Biquad* const sections[kLanes]) {
        for (int i = 0; i < kLanes; ++i) {
            const Biquad none;
            const Biquad& s = sections[i] != nullptr ? *sections[i] : none;
            b0[i] = s.b0;
            b1[i] = s.b1;
            b2[i] = s.b2;
            a1[i] = s.a1;
            a2[i] = s.a2;
            s1[i] = s.s1;
            s2[i] = s.s2;
        }
    }

    void storeStates(Biquad* const sections[kLanes]) const {
        for (int i = 0; i < kLanes; ++i) {
            if (sections[i] == nullptr) continue;
            sections[i]->s1 = s1[i];
            sections[i]->s2 = s2[i];
        }
    }

    Lanes tick(Lanes u) {
        using biquad_detail::rounded;
        const Lanes y = rounded(b0 * u) + s1;
        s1 = (rounded(b1 * u) + s2) - rounded(a1 * y);
        s2 = rounded(b2 * u) - rounded(a2 * y);
        return y;
    }
};
