#include "host/cpu.h"

namespace host {

bool CpuHasBmi2() {
#if HOST_CAN_TARGET_BMI2
    static const bool has = __builtin_cpu_supports("bmi2");
    return has;
#else
    return false;
#endif
}

}  // namespace host
