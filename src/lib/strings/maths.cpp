// Numbers: rounding, absolute values, the elementary functions, minimum and
// maximum, the random numbers, and the small bit sets (an int whose bit i
// stands for member i).
#include <cmath>
#include <cstdint>
#include <string>

#include "interp/diagnostics.h"
#include "lib/std_group.h"
#include "lib/strings/cells.h"
#include "lib/strings/functions.h"
#include "platform/platform.h"

namespace qob {

namespace {

template <double (*F)(double)>
void unary(CallFrame* f) {
    push_double(f->stack, F(pop_double(f->stack)));
}

double floor_of(double x) { return std::floor(x); }
double ceil_of(double x) { return std::ceil(x); }
double abs_of(double x) { return std::fabs(x); }
double sqrt_of(double x) { return std::sqrt(x); }
double cos_of(double x) { return std::cos(x); }
double sin_of(double x) { return std::sin(x); }
double tan_of(double x) { return std::tan(x); }
double acos_of(double x) { return std::acos(x); }
double asin_of(double x) { return std::asin(x); }
double atan_of(double x) { return std::atan(x); }
double sinh_of(double x) { return std::sinh(x); }
double cosh_of(double x) { return std::cosh(x); }
double tanh_of(double x) { return std::tanh(x); }
double exp_of(double x) { return std::exp(x); }
double log_of(double x) { return std::log(x); }
double log10_of(double x) { return std::log10(x); }

}  // namespace

void std_floor(CallFrame* f) { unary<floor_of>(f); }
void std_ceil(CallFrame* f) { unary<ceil_of>(f); }
void std_fabs(CallFrame* f) { unary<abs_of>(f); }
void std_sqrt(CallFrame* f) { unary<sqrt_of>(f); }
void std_cos(CallFrame* f) { unary<cos_of>(f); }
void std_sin(CallFrame* f) { unary<sin_of>(f); }
void std_tan(CallFrame* f) { unary<tan_of>(f); }
void std_acos(CallFrame* f) { unary<acos_of>(f); }
void std_asin(CallFrame* f) { unary<asin_of>(f); }
void std_atan(CallFrame* f) { unary<atan_of>(f); }
void std_sinh(CallFrame* f) { unary<sinh_of>(f); }
void std_cosh(CallFrame* f) { unary<cosh_of>(f); }
void std_tanh(CallFrame* f) { unary<tanh_of>(f); }
void std_exp(CallFrame* f) { unary<exp_of>(f); }
void std_log(CallFrame* f) { unary<log_of>(f); }
void std_log10(CallFrame* f) { unary<log10_of>(f); }

// Abs(x) -> the int's absolute value; the smallest int stays as it is.
void std_abs(CallFrame* f) {
    int32_t x = pop_int(f->stack);
    push_int(f->stack, x < 0 ? static_cast<int32_t>(0u - static_cast<uint32_t>(x)) : x);
}

// Pow(base, exponent).
void std_pow(CallFrame* f) {
    auto [b, e] = pop_args<double, double>(f);
    push_double(f->stack, std::pow(b, e));
}

// Max(a, b) -> b when b > a, else a; Min(a, b) -> a when a < b, else b.
// Always doubles, so Max(1, 2) is 2.0.
void std_max(CallFrame* f) {
    auto [a, b] = pop_args<double, double>(f);
    push_double(f->stack, b > a ? b : a);
}

void std_min(CallFrame* f) {
    auto [a, b] = pop_args<double, double>(f);
    push_double(f->stack, a < b ? a : b);
}

// RoundTo(x, n) -> x rounded to a multiple of 10^n, halves away from zero
// (n = -2 keeps two decimals). The quotient is rounded as a double, so a
// quotient beyond the 32-bit range is still rounded rightly.
void std_round_to(CallFrame* f) {
    auto [x, n] = pop_args<double, int32_t>(f);
    double scale = std::pow(10.0, n);
    push_double(f->stack, std::round(x / scale) * scale);
}

// --- random numbers ---------------------------------------------------------
//
// One generator state per thread (script threads draw independently): the
// SplitMix64 sequence, 64 bits a step. Every thread starts from the same
// seed, so a run that never calls Randomize repeats its numbers.

namespace {

constexpr uint64_t kRandomStart = 1;
thread_local uint64_t t_random_state = kRandomStart;

uint32_t next_random() {
    uint64_t z = (t_random_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<uint32_t>((z ^ (z >> 31)) >> 32);
}

}  // namespace

// Randomize: seeds the calling thread's generator with the calendar time in
// seconds.
void std_randomize(CallFrame*) { t_random_state = static_cast<uint64_t>(platform::calendar_seconds()); }

// Random(n) -> 1 to n, each equally likely (Lemire's multiply-and-reject:
// no modulo bias, every n up to 2^31 - 1). n < 1 is a script error.
void std_random(CallFrame* f) {
    int32_t n = pop_int(f->stack);
    if (n < 1) raise_script_error(u"Random: the range must be at least 1 (" + format_int(n) + u" given).");
    uint32_t range = static_cast<uint32_t>(n);
    uint64_t m = static_cast<uint64_t>(next_random()) * range;
    if (static_cast<uint32_t>(m) < range) {
        uint32_t threshold = (0u - range) % range;
        while (static_cast<uint32_t>(m) < threshold) m = static_cast<uint64_t>(next_random()) * range;
    }
    push_int(f->stack, static_cast<int32_t>(m >> 32) + 1);
}

// --- sets -------------------------------------------------------------------

namespace {

StackValue& top_set(EvalStack* s) {
    StackValue& c = top_cell(s);
    if (c.tag != vt_int) {
        s->count -= 1;
        pop_failed(c, vt_int);
    }
    return c;
}

}  // namespace

// SetAdd(set, i), SetRemove(set, i): bit (i AND 31) set or cleared, in place.
void std_set_add(CallFrame* f) {
    int32_t i = pop_int(f->stack);
    top_set(f->stack).lo |= 1u << (i & 31);
}

void std_set_remove(CallFrame* f) {
    int32_t i = pop_int(f->stack);
    top_set(f->stack).lo &= ~(1u << (i & 31));
}

// SetContains(set, i) -> bit (i AND 31) of set.
void std_set_contains(CallFrame* f) {
    auto [set, i] = pop_args<int32_t, int32_t>(f);
    push_bool(f->stack, (static_cast<uint32_t>(set) >> (i & 31)) & 1u);
}

}  // namespace qob
