#include "host/cpu.h"

namespace host {

#if HOST_X86_FORMS
bool CpuHasBmi2() {
    static const bool has = __builtin_cpu_supports("bmi2");
    return has;
}
bool CpuHasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
bool CpuHasAvx512Vbmi() {
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                            __builtin_cpu_supports("avx512vbmi");
    return has;
}
#else
bool CpuHasBmi2() { return false; }
bool CpuHasAvx2() { return false; }
bool CpuHasAvx512Vbmi() { return false; }
#endif

}  // namespace host
