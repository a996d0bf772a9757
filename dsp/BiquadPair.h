#pragma once
// Two second-order sections side by side, the left and the right channel's, in the two lanes of
// one 128-bit vector of doubles: each lane does exactly what Biquad::tick does, in the same order,
// with every product rounded before it is added, so a lane gives the same numbers as its section
// run on its own. A chain of pairs passes its signal from one to the next without moving a lane.
// The engine loads its sections into pairs at the start of a control block and stores the states
// back at the end.

#include "dsp/Biquad.h"

struct BiquadPair {
    // Two doubles: one SSE2 register on x86-64, one NEON register on ARM, plain doubles elsewhere.
    typedef double Lanes __attribute__((vector_size(16)));

    Lanes b0, b1, b2, a1, a2, s1, s2;

    void load(const Biquad& left, const Biquad& right) {
        b0 = Lanes{left.b0, right.b0};
        b1 = Lanes{left.b1, right.b1};
        b2 = Lanes{left.b2, right.b2};
        a1 = Lanes{left.a1, right.a1};
        a2 = Lanes{left.a2, right.a2};
        s1 = Lanes{left.s1, right.s1};
        s2 = Lanes{left.s2, right.s2};
    }

    void storeStates(Biquad& left, Biquad& right) const {
        left.s1 = s1[0];
        left.s2 = s2[0];
        right.s1 = s1[1];
        right.s2 = s2[1];
    }

    Lanes tick(Lanes u) {
        return biquad_detail::tickSection(u, b0, b1, b2, a1, a2, s1, s2);
    }
};
