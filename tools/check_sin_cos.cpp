// check_sin_cos: roundedSin and roundedCos on every float argument, all 2^32
// bit patterns, against the float nearest the exact value.
//
//   check_sin_cos [--write] [--near]
//
//   --write  rewrites math/sin_cos_hard_cases.h from this run (run from the
//            source folder, then rebuild and run again to check the table)
//   --near   lists every argument whose double value is near a float midpoint
//
// The float nearest the exact value comes from one of two places. Where the C
// library's double sin (or cos) of the argument lies more than 2^16 of its
// ulps from every midpoint between two floats, and rounds to the same float
// as the double value of sin_cos.cpp, that float is it: the C library's
// double functions are within an ulp or two, and sin_cos.cpp's value within 8
// ulps, so either alone decides it. Everywhere else, about one argument in
// 4000, GNU MPFR's correctly rounded sin and cos at 24 bits decide. Negative
// arguments are checked against the result of their positive twin (sin odd,
// cos even). Infinities and NaNs must give NaN.
//
// It also measures the error of the double values before rounding, against
// MPFR at 128 bits (on every argument sent to MPFR and on one in 4096 more), and
// finds the argument that comes closest to a multiple of pi/2.
#include <mpfr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "math/hard_case.h"
#include "math/sin_cos.h"
#include "math/vecmath.h"

namespace {

constexpr int Threads = 2;
constexpr uint32_t ChunkBits = 16;
constexpr uint32_t FiniteEnd = 0x7F800000u;  // the non-negative finite floats are the bit patterns below
constexpr uint32_t ChunkCount = FiniteEnd >> ChunkBits;
constexpr int64_t WideBand = int64_t{1} << 16;  // double ulps around a midpoint sent to MPFR

// Distance of y from the midpoints between floats of its binade, in ulps of y.
int64_t fromMidpoint(double y) {
    uint64_t b;
    std::memcpy(&b, &y, sizeof b);
    const int64_t d = static_cast<int64_t>(b & ((uint64_t{1} << 29) - 1)) - (int64_t{1} << 28);
    return d < 0 ? -d : d;
}

bool sameBits(float a, float b) { return bitsOf(a) == bitsOf(b); }

struct Function {
    const char* name;
    float (*rounded)(float);
    double (*ofQuarterTurns)(const QuarterTurns&);
    double (*library)(double);
    int (*mpfr)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);
    float (*negativeTwin)(float);  // the result for -x from the one for x
};

float odd(float r) { return -r; }
float even(float r) { return r; }
double librarySin(double x) { return std::sin(x); }
double libraryCos(double x) { return std::cos(x); }

const Function Functions[2] = {
    {"sin", roundedSin, sinOfQuarterTurns, librarySin, mpfr_sin, odd},
    {"cos", roundedCos, cosOfQuarterTurns, libraryCos, mpfr_cos, even},
};

struct Tally {
    uint64_t checked = 0;       // arguments, both signs
    uint64_t mismatches = 0;    // rounded result not the nearest float
    uint64_t sentToMpfr = 0;
    uint64_t near = 0;          // double value within nearFloatMidpoint
    uint64_t missed = 0;        // double value rounds wrong but is not near
    uint64_t libraryWrong = 0;  // (float) of the C library's double value, both signs
    double maxError = 0;        // of the double value, in units of 2^-53 relative
    uint32_t maxErrorArgument = 0;
    uint64_t errorSamples = 0;
    double maxLibraryGap = 0;  // |double value - C library's| in units of 2^-53 relative
    std::vector<HardCase> hardCases;
    std::vector<uint32_t> nearArguments;
    std::vector<uint32_t> mismatchArguments;
    std::vector<uint32_t> libraryWrongArguments;  // positive ones only
};

struct ThreadResult {
    Tally tally[2];
    double minTurns = 1;  // closest approach to a multiple of pi/2, |x| >= 1
    uint32_t minTurnsArgument = 0;
};

template <typename T>
void keep(std::vector<T>& list, const T& value) {
    if (list.size() < 1000) list.push_back(value);
}

struct Mpfr {
    mpfr_t argument, rounded, precise;
    Mpfr() {
        mpfr_init2(argument, 24);
        mpfr_init2(rounded, 24);
        mpfr_init2(precise, 128);
    }
    ~Mpfr() {
        mpfr_clears(argument, rounded, precise, static_cast<mpfr_ptr>(nullptr));
        mpfr_free_cache();
    }
    // The float nearest the exact value, and the relative error of y.
    float nearest(const Function& f, float x) {
        mpfr_set_flt(argument, x, MPFR_RNDN);
        f.mpfr(rounded, argument, MPFR_RNDN);
        return mpfr_get_flt(rounded, MPFR_RNDN);
    }
    double relativeError(const Function& f, float x, double y) {
        mpfr_set_flt(argument, x, MPFR_RNDN);
        f.mpfr(precise, argument, MPFR_RNDN);
        mpfr_t difference;
        mpfr_init2(difference, 128);
        mpfr_set_d(difference, y, MPFR_RNDN);
        mpfr_sub(difference, difference, precise, MPFR_RNDN);
        mpfr_div(difference, difference, precise, MPFR_RNDN);
        const double e = std::fabs(mpfr_get_d(difference, MPFR_RNDN));
        mpfr_clear(difference);
        return e;
    }
};

void checkArgument(uint32_t bits, ThreadResult& result, Mpfr& mpfr) {
    const float x = floatOf(bits);
    const bool general = x >= SmallAngle;
    QuarterTurns q{};
    if (general) {
        q = quarterTurns(x);
        if (x >= 1.0f && std::fabs(q.turns) < result.minTurns) {
            result.minTurns = std::fabs(q.turns);
            result.minTurnsArgument = bits;
        }
    }
    for (int i = 0; i < 2; ++i) {
        const Function& f = Functions[i];
        Tally& t = result.tally[i];
        const float mine = f.rounded(x), mineNegative = f.rounded(-x);
        const double library = f.library(static_cast<double>(x));
        const float libraryFloat = static_cast<float>(library);
        const float libraryNegative = static_cast<float>(f.library(-static_cast<double>(x)));
        const double y = general ? f.ofQuarterTurns(q) : library;
        const bool near = general && nearFloatMidpoint(y);
        const bool sample = ((bits * 2654435761u) >> 20) == 0;  // one in 4096, spread over the bits
        const bool decide = near || fromMidpoint(library) <= WideBand || fromMidpoint(y) <= WideBand ||
                            !sameBits(mine, libraryFloat) || !sameBits(static_cast<float>(y), libraryFloat);
        float nearest = libraryFloat;
        if (decide) {
            nearest = mpfr.nearest(f, x);
            ++t.sentToMpfr;
        }
        if (general) {
            const double gap = std::fabs(y - library) / std::fabs(library) * 0x1p53;
            t.maxLibraryGap = std::max(t.maxLibraryGap, gap);
            if (decide || sample) {
                const double e = mpfr.relativeError(f, x, y) * 0x1p53;
                ++t.errorSamples;
                if (e > t.maxError) {
                    t.maxError = e;
                    t.maxErrorArgument = bits;
                }
            }
            if (near) {
                ++t.near;
                keep(t.nearArguments, bits);
                if (!sameBits(static_cast<float>(y), nearest)) t.hardCases.push_back({bits, bitsOf(nearest)});
            } else if (!sameBits(static_cast<float>(y), nearest)) {
                ++t.missed;
            }
        }
        t.checked += 2;
        const bool wrong = !sameBits(mine, nearest) || !sameBits(mineNegative, f.negativeTwin(nearest));
        if (wrong) {
            ++t.mismatches;
            keep(t.mismatchArguments, bits);
        }
        if (!sameBits(libraryFloat, nearest)) {
            ++t.libraryWrong;
            keep(t.libraryWrongArguments, bits);
        }
        if (!sameBits(libraryNegative, f.negativeTwin(nearest))) ++t.libraryWrong;
    }
}

void checkNonFinite(Tally (&tally)[2]) {
    for (uint32_t bits = FiniteEnd; bits != 0; bits = (bits + 1) & 0x7FFFFFFFu) {
        for (uint32_t sign : {0u, 0x80000000u}) {
            const float x = floatOf(bits | sign);
            for (int i = 0; i < 2; ++i) {
                tally[i].checked += 1;
                if (!std::isnan(Functions[i].rounded(x))) {
                    ++tally[i].mismatches;
                    keep(tally[i].mismatchArguments, bits | sign);
                }
            }
        }
    }
}

void writeHardCases(const char* path, const Tally (&tally)[2]) {
    FILE* out = std::fopen(path, "w");
    if (!out) {
        std::perror(path);
        std::exit(1);
    }
    std::fprintf(out,
                 "// Written by tools/check_sin_cos --write: every positive float argument from\n"
                 "// SmallAngle on where rounding the double value of sin or cos gives the wrong\n"
                 "// float, with the float nearest the exact value. Sorted by argument; the last\n"
                 "// row is above every argument and ends the search.\n"
                 "#pragma once\n\n#include \"math/hard_case.h\"\n");
    const char* names[2] = {"SinHardCases", "CosHardCases"};
    for (int i = 0; i < 2; ++i) {
        std::fprintf(out, "\nconstexpr HardCase %s[] = {\n", names[i]);
        for (const HardCase& c : tally[i].hardCases)
            std::fprintf(out, "    {0x%08" PRIX32 "u, 0x%08" PRIX32 "u},  // %s(%.9g) = %.9g\n", c.argument, c.result,
                         Functions[i].name, floatOf(c.argument), floatOf(c.result));
        std::fprintf(out, "    {0xFFFFFFFFu, 0x00000000u},\n};\n");
    }
    std::fclose(out);
}

}  // namespace

int main(int argc, char** argv) {
    bool write = false, listNear = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--write") == 0) {
            write = true;
        } else if (std::strcmp(argv[i], "--near") == 0) {
            listNear = true;
        } else {
            std::fprintf(stderr, "usage: %s [--write] [--near]\n", argv[0]);
            return 2;
        }
    }

    const auto start = std::chrono::steady_clock::now();
    std::atomic<uint32_t> nextChunk{0}, doneChunks{0};
    std::vector<ThreadResult> results(Threads);
    std::vector<std::thread> workers;
    for (int w = 0; w < Threads; ++w)
        workers.emplace_back([&, w] {
            Mpfr mpfr;
            for (uint32_t chunk; (chunk = nextChunk++) < ChunkCount;) {
                for (uint32_t b = chunk << ChunkBits, end = b + (1u << ChunkBits); b != end; ++b)
                    checkArgument(b, results[w], mpfr);
                ++doneChunks;
            }
        });
    const bool terminal = isatty(2);
    while (doneChunks < ChunkCount) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        if (!terminal) continue;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double done = static_cast<double>(doneChunks) / ChunkCount;
        std::fprintf(stderr, "\r%5.1f%%  %4.0f s  about %4.0f s left ", 100 * done, seconds,
                     done > 0 ? seconds * (1 - done) / done : 0.0);
    }
    for (std::thread& w : workers) w.join();
    if (terminal) std::fprintf(stderr, "\n");

    Tally total[2];
    double minTurns = 1;
    uint32_t minTurnsArgument = 0;
    for (const ThreadResult& r : results) {
        if (r.minTurns < minTurns) {
            minTurns = r.minTurns;
            minTurnsArgument = r.minTurnsArgument;
        }
        for (int i = 0; i < 2; ++i) {
            Tally& t = total[i];
            const Tally& s = r.tally[i];
            t.checked += s.checked;
            t.mismatches += s.mismatches;
            t.sentToMpfr += s.sentToMpfr;
            t.near += s.near;
            t.missed += s.missed;
            t.libraryWrong += s.libraryWrong;
            t.errorSamples += s.errorSamples;
            if (s.maxError > t.maxError) {
                t.maxError = s.maxError;
                t.maxErrorArgument = s.maxErrorArgument;
            }
            t.maxLibraryGap = std::max(t.maxLibraryGap, s.maxLibraryGap);
            t.hardCases.insert(t.hardCases.end(), s.hardCases.begin(), s.hardCases.end());
            t.nearArguments.insert(t.nearArguments.end(), s.nearArguments.begin(), s.nearArguments.end());
            t.mismatchArguments.insert(t.mismatchArguments.end(), s.mismatchArguments.begin(),
                                       s.mismatchArguments.end());
            t.libraryWrongArguments.insert(t.libraryWrongArguments.end(), s.libraryWrongArguments.begin(),
                                           s.libraryWrongArguments.end());
        }
    }
    checkNonFinite(total);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    auto sortBits = [](std::vector<uint32_t>& v) { std::sort(v.begin(), v.end()); };
    std::printf("%.0f s, %d threads\n", seconds, Threads);
    std::printf("closest to a multiple of pi/2 (|x| >= 1): %.9g (0x%08" PRIX32 "), |turns| = %.3g = 2^%.2f\n",
                floatOf(minTurnsArgument), minTurnsArgument, minTurns, std::log2(minTurns));
    bool ok = true;
    for (int i = 0; i < 2; ++i) {
        Tally& t = total[i];
        const char* name = Functions[i].name;
        std::sort(t.hardCases.begin(), t.hardCases.end(),
                  [](const HardCase& a, const HardCase& b) { return a.argument < b.argument; });
        sortBits(t.nearArguments);
        sortBits(t.mismatchArguments);
        sortBits(t.libraryWrongArguments);
        std::printf("%s: %" PRIu64 " arguments, %" PRIu64 " mismatches, %" PRIu64 " decided by MPFR\n", name,
                    t.checked, t.mismatches, t.sentToMpfr);
        std::printf("%s: double value near a midpoint for %" PRIu64 " arguments, on the wrong side for %zu"
                    " (hard cases), wrong while not near %" PRIu64 "\n",
                    name, t.near, t.hardCases.size(), t.missed);
        std::printf("%s: double value error at most %.3f 2^-53 (%.9g) over %" PRIu64
                    " MPFR samples; at most %.3f 2^-53 from the C library's\n",
                    name, t.maxError, floatOf(t.maxErrorArgument), t.errorSamples, t.maxLibraryGap);
        std::printf("%s: (float) of the C library's double %s wrong for %" PRIu64 " arguments (both signs)\n", name,
                    name, t.libraryWrong);
        for (size_t k = 0; k < t.libraryWrongArguments.size() && k < 40; ++k) {
            const uint32_t b = t.libraryWrongArguments[k];
            std::printf("  %s(%.9g = 0x%08" PRIX32 "): library %.9g, nearest %.9g\n", name, floatOf(b), b,
                        static_cast<float>(Functions[i].library(floatOf(b))), Functions[i].rounded(floatOf(b)));
        }
        for (uint32_t b : t.mismatchArguments)
            std::printf("  MISMATCH %s(%.9g = 0x%08" PRIX32 ") = %.9g\n", name, floatOf(b), b,
                        Functions[i].rounded(floatOf(b)));
        if (listNear)
            for (uint32_t b : t.nearArguments) std::printf("  near %s 0x%08" PRIX32 "\n", name, b);
        ok = ok && t.mismatches == 0 && t.missed == 0;
    }
    if (write) {
        writeHardCases("math/sin_cos_hard_cases.h", total);
        std::printf("wrote math/sin_cos_hard_cases.h\n");
    }
    std::printf(ok ? "all correctly rounded\n" : "FAILED\n");
    return ok ? 0 : 1;
}
