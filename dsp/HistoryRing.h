#pragma once
// Level and gain-reduction history, one record per 10 ms. The engine writes a record and then
// publishes it by storing writeCount with release ordering; the editor loads writeCount with
// acquire ordering before it reads entries.

#include <atomic>
#include <cstdint>

constexpr uint32_t kHistoryLength = 2048;

struct HistoryRing {
    float inputPeak[kHistoryLength] = {};
    float outputPeak[kHistoryLength] = {};
    float bandReduction[3][kHistoryLength] = {};
    float finalReduction[kHistoryLength] = {};
    std::atomic<uint32_t> writeCount{0};
};
