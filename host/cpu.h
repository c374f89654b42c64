#pragma once
// What the CPU the program runs on offers beyond the baseline x86-64 it is
// built for. Hot loops are compiled a second time for an extension and pick
// their form once, from these answers.

namespace host {

// BMI2: shifts by a register that is not CL, with a separate destination.
bool CpuHasBmi2();
// AVX2: 32-byte integer vectors, pshufb on both halves.
bool CpuHasAvx2();
// AVX-512 F, BW and VBMI: 64-byte vectors and byte permutes across them.
bool CpuHasAvx512Vbmi();

}  // namespace host

// Whether this compiler can build a function for an extension on its own
// (x86-64 with GCC or Clang); elsewhere only the baseline forms exist.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define HOST_X86_FORMS 1
#define HOST_TARGET_BMI2 __attribute__((target("bmi2")))
#else
#define HOST_X86_FORMS 0
#define HOST_TARGET_BMI2
#endif
