// A small library that the lazy-loading tests reach only through stubs: its functions take
// arguments in every kind of place the calling convention has (integer and vector registers,
// the stack, a hidden pointer for a returned structure) and one of them throws.
#pragma once

#include <stdexcept>
#include <string>

extern "C" {

// Every argument counts with its own weight: ints and longs a, c, e, f, g, i, p (seven, so the
// last goes on the stack) and doubles b, d, h, j..o (nine, so the last goes on the stack).
double lazyprobe_mix(int a, double b, long c, double d, int e, int f, int g, double h, int i, double j, double k,
                     double l, double m, double n, double o, long p);

struct LazyProbeBig {
    long values[5];
};
// {seed, seed + 1, ..., seed + 4}, returned through the hidden pointer.
LazyProbeBig lazyprobe_big(long seed);

// printf-like: the count of vector registers is passed in %al.
double lazyprobe_sum(int count, ...);
}

namespace lazyprobe {

// Thrown by fail(); its type description lives in the library.
class Failure : public std::exception {
public:
    explicit Failure(std::string what) : what_(std::move(what)) {}
    const char* what() const noexcept override;

private:
    std::string what_;
};

[[noreturn]] void fail(const std::string& what);
int add(int a, int b);

}  // namespace lazyprobe
