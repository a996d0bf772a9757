#pragma once
// Lookahead gain computer: sliding minimum of the required gains over the window (a monotonic
// deque), an envelope with instant attack and one-pole release, and a box average of that envelope
// over the same window. A signal delayed by window - 1 samples meets a gain at or below the value
// it required.

#include <cstdint>
#include <cstring>

#include "dsp/HeapBuffer.h"
#include "dsp/FloatRun.h"

struct LookaheadGain {
    // Longest window whose deque capacity still fits a 32-bit count.
    static constexpr uint32_t kMaxWindow = 0x7FFFFFFEu;

    uint32_t window = 0;
    uint32_t sampleCount = 0;
    uint32_t head = 0;
    uint32_t tail = 0;
    uint32_t mask = 0;
    // 2^64 / window rounded up: sampleCount modulo window by two multiplications instead of an
    // integer division, exact for every 32-bit count and window (Lemire's remainder).
    uint64_t slotFactor = 0;
    HeapBuffer<float> boxRing;
    HeapBuffer<float> dequeValues;
    HeapBuffer<uint32_t> dequeStamps;
    double boxSum = 0.0;
    // Held in double: released in float with a pole close to 1, the envelope stops once a step
    // is below half a float step near 1, and the gain rests short of unity for good (0.16 dB at
    // 768 kHz with a 1 s release). What enters the box is this value rounded to float.
    double envelope = 0.0;

    // Configures for a window length and returns to unity gain. False when memory ran out; the
    // object must then not be ticked.
    bool reset(uint32_t n) {
        window = n == 0 ? 1 : n;
        envelope = 1.0;
        head = 0;
        tail = 0;
        sampleCount = 0;
        slotFactor = ~uint64_t{0} / window + 1u;
        boxSum = static_cast<double>(window);
        if (window > kMaxWindow) {
            boxRing.release();
            dequeValues.release();
            dequeStamps.release();
            mask = 0;
            return false;
        }
        uint32_t capacity = 16;
        while (capacity < window + 2u) capacity <<= 1;
        const bool ok = boxRing.resize(window) && dequeValues.resize(capacity) && dequeStamps.resize(capacity);
        if (!ok) {
            boxRing.release();
            dequeValues.release();
            dequeStamps.release();
            mask = 0;
            return false;
        }
        boxRing.fill(1.0f);
        dequeValues.fill(1.0f);
        mask = capacity - 1;
        return true;
    }

    // Equals count % window.
    uint32_t boxSlotOf(uint32_t count) const {
        __extension__ typedef unsigned __int128 Wide;
        const uint64_t fraction = slotFactor * count;
        return static_cast<uint32_t>((static_cast<Wide>(fraction) * window) >> 64);
    }

    float tick(float required, float releasePole) {
        return step(required, releasePole, boxSlotOf(sampleCount));
    }

    // n ticks in a row with the same pole: the results and the state of n calls of tick.
    void tickBlock(const float* required, uint32_t n, float releasePole, float* gains) {
        if (restsAtUnity(required, n, releasePole)) {
            // Every tick would drop the one entry of 1, push another with its own stamp, leave the
            // envelope where it rests (1 + (envelope - 1) x pole gives it back) and put 1 for 1
            // into the box, where (sum - 1) + 1 is the sum again (exact for any sum of at least
            // 0.5). Only the stamp and count move.
            dequeStamps.data[head & mask] = sampleCount + (n - 1u);
            sampleCount += n;
            const float gain = static_cast<float>(boxSum / static_cast<double>(window));
            fillRun(gains, n, gain);
            return;
        }
        // The box slot counts along rather than being worked out at every tick; it restarts at 0
        // where the count wraps, as sampleCount modulo window does.
        uint32_t slot = boxSlotOf(sampleCount);
        for (uint32_t i = 0; i < n; ++i) {
            gains[i] = step(required[i], releasePole, slot);
            slot = sampleCount == 0 || slot + 1u == window ? 0u : slot + 1u;
        }
    }

    // True when every field and ring entry equals other's, bit for bit: the two then give the same
    // results for the same requirements.
    bool sameStateAs(const LookaheadGain& other) const {
        if (window != other.window || mask != other.mask || sampleCount != other.sampleCount || head != other.head ||
            tail != other.tail || slotFactor != other.slotFactor)
            return false;
        if (std::memcmp(&boxSum, &other.boxSum, sizeof boxSum) != 0 ||
            std::memcmp(&envelope, &other.envelope, sizeof envelope) != 0)
            return false;
        if (boxRing.data == nullptr || other.boxRing.data == nullptr) return false;
        const uint32_t capacity = mask + 1u;
        return std::memcmp(boxRing.data, other.boxRing.data, sizeof(float) * window) == 0 &&
               std::memcmp(dequeValues.data, other.dequeValues.data, sizeof(float) * capacity) == 0 &&
               std::memcmp(dequeStamps.data, other.dequeStamps.data, sizeof(uint32_t) * capacity) == 0;
    }

    // Takes over the state of a gain computer of the same window and capacity (sameStateAs held
    // before other ticked); allocates nothing.
    void copyStateFrom(const LookaheadGain& other) {
        sampleCount = other.sampleCount;
        head = other.head;
        tail = other.tail;
        boxSum = other.boxSum;
        envelope = other.envelope;
        const uint32_t capacity = mask + 1u;
        std::memcpy(boxRing.data, other.boxRing.data, sizeof(float) * window);
        std::memcpy(dequeValues.data, other.dequeValues.data, sizeof(float) * capacity);
        std::memcpy(dequeStamps.data, other.dequeStamps.data, sizeof(uint32_t) * capacity);
    }

private:
    // One tick, with slot = sampleCount modulo window.
    float step(float required, float releasePole, uint32_t slot) {
        float* values = dequeValues.data;
        uint32_t* stamps = dequeStamps.data;

        // Of two equal gains the newer one stays: it expires later. How many entries a tick drops
        // varies at random on noise, and a loop that stops at the first one kept mispredicts its
        // exit; four compares at a time, their run of drops counted from the newest end, leave a
        // loop that almost always ends after one pass. The compares may read ring slots outside
        // the deque (filled at reset), so the run is cut at the deque's size.
        uint32_t size = tail - head;
        for (;;) {
            const uint32_t drops = static_cast<uint32_t>(values[(tail - 1u) & mask] >= required) |
                                   static_cast<uint32_t>(values[(tail - 2u) & mask] >= required) << 1 |
                                   static_cast<uint32_t>(values[(tail - 3u) & mask] >= required) << 2 |
                                   static_cast<uint32_t>(values[(tail - 4u) & mask] >= required) << 3;
            const uint32_t run = static_cast<uint32_t>(__builtin_ctz(~drops));
            const uint32_t dropped = run < size ? run : size;
            tail -= dropped;
            size -= dropped;
            if (dropped < 4u) break;
        }
        values[tail & mask] = required;
        stamps[tail & mask] = sampleCount;
        ++tail;

        // Unsigned differences keep the expiry right across the wrap of the counter.
        while (sampleCount - stamps[head & mask] >= window) ++head;
        const float minimum = values[head & mask];

        // Released or fallen at once; both worked out and one picked, which keeps a branch on the
        // signal out of the loop.
        const double m = static_cast<double>(minimum);
        envelope = m >= envelope ? releasedToward(m, releasePole) : m;

        const float boxed = static_cast<float>(envelope);
        boxSum = (boxSum - static_cast<double>(boxRing.data[slot])) + static_cast<double>(boxed);
        boxRing.data[slot] = boxed;

        ++sampleCount;
        if ((sampleCount & 0xFFFFu) == 0) {
            // Bounds the drift of the running sum.
            double exact = 0.0;
            for (uint32_t i = 0; i < window; ++i) exact += static_cast<double>(boxRing.data[i]);
            boxSum = exact;
        }
        return static_cast<float>(boxSum / static_cast<double>(window));
    }

    // One release step of the envelope toward m, the one form that a tick and the rest test share.
    double releasedToward(double m, float releasePole) const {
        return m + (envelope - m) * static_cast<double>(releasePole);
    }

    // True when n ticks of these requirements change nothing but the stamp and the count: the
    // gain rests at exactly 1 everywhere, every requirement is 1, and no re-summation falls
    // inside the block. The envelope rests where a release step toward 1 gives it back unchanged:
    // at 1 itself, or a hair below it where the step rounds away, which enters the box as 1.
    bool restsAtUnity(const float* required, uint32_t n, float releasePole) const {
        if (n == 0 || static_cast<float>(envelope) != 1.0f || tail - head != 1u || dequeValues.data[head & mask] != 1.0f)
            return false;
        if (releasedToward(1.0, releasePole) != envelope) return false;
        if (!(0.0f * releasePole == 0.0f) || !(boxSum >= 1.0) || (sampleCount & 0xFFFFu) + n > 0xFFFFu) return false;
        return allEqualTo(required, n, 1.0f) && allEqualTo(boxRing.data, window, 1.0f);
    }
};
