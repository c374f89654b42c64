/*
 * Steps one function-local generator, so all callers share a single sequence.
 */
#include "host/screen/random.h"

namespace host::screen {

float NextRandom() {
    static RandomGenerator generator;
    return generator.Next();
}

}  // namespace host::screen
