#pragma once
// What the CPU the program runs on offers beyond the baseline x86-64 it is
// built for. Hot loops are compiled a second time for an extension
// (HOST_TARGET) and choose their form from UsableCpuFeatures() when they set
// out on their work, all in the same way.

namespace host {

using CpuFeatures = unsigned;

inline constexpr CpuFeatures kCpuBmi2 = 1u << 0;        // shifts by any register, into another
inline constexpr CpuFeatures kCpuAvx2 = 1u << 1;        // 32-byte integer vectors, pshufb on both halves
inline constexpr CpuFeatures kCpuAvx512Vbmi = 1u << 2;  // AVX-512 F, BW and VBMI: 64-byte byte permutes
inline constexpr CpuFeatures kAllCpuFeatures = kCpuBmi2 | kCpuAvx2 | kCpuAvx512Vbmi;

// What this CPU offers, less what a CpuFeatureLimit has masked out.
CpuFeatures UsableCpuFeatures();

// For tests: while it lives, the hot loops choose as if the CPU offered at
// most `mask`, so each compiled form can be held against the baseline.
class CpuFeatureLimit {
public:
    explicit CpuFeatureLimit(CpuFeatures mask);
    ~CpuFeatureLimit();
    CpuFeatureLimit(const CpuFeatureLimit&) = delete;
    CpuFeatureLimit& operator=(const CpuFeatureLimit&) = delete;

private:
    CpuFeatures previous_;
};

}  // namespace host

// Whether this compiler can build a function for an extension on its own
// (x86-64 with GCC or Clang); elsewhere only the baseline forms exist and no
// feature is ever usable. HOST_TARGET("bmi2") compiles one function for BMI2.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define HOST_X86_FORMS 1
#define HOST_TARGET(isa) __attribute__((target(isa)))
#else
#define HOST_X86_FORMS 0
#define HOST_TARGET(isa)
#endif
