#pragma once
// What the CPU the program runs on offers beyond the baseline x86-64 it is
// built for. Hot loops are compiled a second time for an extension and pick
// their form once, from these answers.

namespace host {

// BMI2: shifts by a register that is not CL, with a separate destination.
bool CpuHasBmi2();

}  // namespace host

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define HOST_CAN_TARGET_BMI2 1
#define HOST_TARGET_BMI2 __attribute__((target("bmi2")))
#else
#define HOST_CAN_TARGET_BMI2 0
#define HOST_TARGET_BMI2
#endif
