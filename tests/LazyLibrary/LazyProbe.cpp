/*
 * Gives the lazy-loading tests functions whose results show whether arguments, return values and
 * exceptions came through intact.
 */
#include "LazyProbe.h"

#include <cstdarg>

// The weight is the argument's position, so swapped values show: a = 1, c = 3 add 10, but
// exchanged they add 6.
extern "C" double lazyprobe_mix(int a, double b, long c, double d, int e, int f, int g, double h, int i, double j,
                                double k, double l, double m, double n, double o, long p) {
    return a * 1.0 + b * 2 + c * 3 + d * 4 + e * 5 + f * 6 + g * 7 + h * 8 + i * 9 + j * 10 + k * 11 + l * 12 +
           m * 13 + n * 14 + o * 15 + p * 16;
}

extern "C" LazyProbeBig lazyprobe_big(long seed) { return {{seed, seed + 1, seed + 2, seed + 3, seed + 4}}; }

extern "C" double lazyprobe_sum(int count, ...) {
    va_list values;
    va_start(values, count);
    double sum = 0;
    // Reads exactly count doubles; the caller must pass that many, and an int among them would be
    // undefined behaviour.
    for (int i = 0; i < count; ++i) sum += va_arg(values, double);
    va_end(values);
    return sum;
}

namespace lazyprobe {

// Defined here, not in the header, so that the class's type information is emitted with the
// library.
const char* Failure::what() const noexcept { return what_.c_str(); }

void fail(const std::string& what) { throw Failure(what); }

int add(int a, int b) { return a + b; }

}  // namespace lazyprobe
