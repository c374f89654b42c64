/*
 * Detects the CPU's extensions once and reports them masked by a process-wide limit, which a
 * scoped object swaps in and puts back.
 */
#include "host/cpu.h"

#include <atomic>

namespace host {
namespace {

CpuFeatures DetectedFeatures() {
    CpuFeatures features = 0;
#if HOST_X86_FORMS
    if (__builtin_cpu_supports("bmi2")) features |= kCpuBmi2;
    if (__builtin_cpu_supports("avx2")) features |= kCpuAvx2;
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi"))
        features |= kCpuAvx512Vbmi;
#endif
    return features;
}

std::atomic<CpuFeatures> g_limit{kAllCpuFeatures};

}  // namespace

CpuFeatures UsableCpuFeatures() {
    static const CpuFeatures detected = DetectedFeatures();
    return detected & g_limit.load(std::memory_order_relaxed);
}

// The new mask replaces the one in force rather than narrowing it, so nested limits must end in
// reverse order.
CpuFeatureLimit::CpuFeatureLimit(CpuFeatures mask) : previous_(g_limit.exchange(mask)) {}
CpuFeatureLimit::~CpuFeatureLimit() { g_limit.store(previous_); }

}  // namespace host
