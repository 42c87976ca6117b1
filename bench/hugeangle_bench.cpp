// sin of the huge round angles 1e+10000 ... 1e+80000 (the machine path, as
// sin(toextnumber("1e+N")) takes it at the shipped options: the angle
// reduced by pi/2 exactly with the digits of Data/pi.txt, then the double's
// sine), beside mpmath's sin of the same exact value with its pi cached,
// and beside MPFR's. Every result is checked against MPFR first (sin of
// 10^N exactly, correctly rounded to 53 bits; ours may differ from it by
// the double sine's last unit): a wrong one prints WRONG, is not timed, and
// the program exits with 1.
//
// mpmath runs in its own process (/usr/bin/python3, mpmath from Debian's
// python3-mpmath, with python3-gmpy2 for its GMP back end when installed):
// one warm-up call caches pi at the precision the angle needs, then the
// median of its timed calls. Without mpmath the column says so.
//
// Rounds interleave ours, MPFR and mpmath; every cell is a median, the
// machine's load printed before and after.
//
// Usage: bench_hugeangle [rounds]   (default 5)
#include <gmp.h>
#include <mpfr.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "benchtiming.h"
#include "funclib/xfunclib.h"
#include "numbers/extnumberoperation.h"
#include "numbers/numberoptions.h"
#include "numbers/xnumber.h"
#include "settings/optionscontainer.h"

namespace {

using tvbench::Median;
using tvbench::PrintLoad;
using tvbench::TimeMs;

// mpmath's sin of 10^N, its pi cached by a first call: milliseconds per
// call, or a negative value when mpmath cannot be run.
double MpmathMs(int exponent, int calls) {
    const std::string program =
        "import time\n"
        "from mpmath import mp, mpf, sin\n"
        "with mp.workprec(" + std::to_string(static_cast<long>(exponent * 2.33) + 64) +
        "): x = mpf(10) ** " + std::to_string(exponent) +
        "\n"
        "sin(x)\n"
        "t = []\n"
        "for i in range(" + std::to_string(calls) +
        "):\n"
        "    s = time.perf_counter(); sin(x); t.append(time.perf_counter() - s)\n"
        "t.sort(); print(t[len(t) // 2] * 1000)\n";
    const std::string command = "/usr/bin/python3 -c '" + program + "' 2>/dev/null";
    FILE* p = popen(command.c_str(), "r");
    if (!p) return -1;
    char line[128] = {0};
    const bool read = std::fgets(line, sizeof line, p) != nullptr;
    const int status = pclose(p);
    if (!read || status != 0) return -1;
    return std::atof(line);
}

// Whether ours is MPFR's sin of 10^N to within two units of the double's
// last place.
bool Near(double ours, double theirs) {
    const double ulp = std::nextafter(std::fabs(theirs), INFINITY) - std::fabs(theirs);
    return std::fabs(ours - theirs) <= 2 * ulp;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    PrintLoad();
    XFuncLib lib;
    g_pXFuncLib = &lib;
    lib.options.TypeNumber = 0;
    GetNumberOptions().EnableExtNumber = true;
    AppOptions().ExtremeTrigonometric = false;
    bool wrong = false;
    std::printf("%-10s %12s %12s %12s %10s\n", "angle", "ours ms", "MPFR ms", "mpmath ms", "ours/mpmath");
    for (int n : {10000, 20000, 40000, 80000}) {
        const std::string text = "1e+" + std::to_string(n);
        std::unique_ptr<ExtremNumber> x(ExtNumberOperation::FromText(text.c_str(), 0));
        XNumber vx;
        vx = *x;
        auto run = [&] { return std::unique_ptr<XNumber>(lib.Sine(&vx, 1)); };
        mpfr_t mx, r;
        mpfr_inits2(static_cast<mpfr_prec_t>(n * 2.33) + 64, mx, static_cast<mpfr_ptr>(nullptr));
        mpfr_init2(r, 53);
        mpfr_ui_pow_ui(mx, 10, static_cast<unsigned long>(n), MPFR_RNDN);  // exact at this precision
        mpfr_sin(r, mx, MPFR_RNDN);
        const double want = mpfr_get_d(r, MPFR_RNDN);
        std::unique_ptr<XNumber> got = run();
        if (!got || !Near(got->GetDouble(), want)) {
            std::printf("%-10s WRONG (%.17g, MPFR %.17g)\n", text.c_str(), got ? got->GetDouble() : NAN, want);
            wrong = true;
            mpfr_clears(mx, r, static_cast<mpfr_ptr>(nullptr));
            continue;
        }
        std::vector<double> oursT, mpfrT, mpmathT;
        for (int i = 0; i < rounds; ++i) {
            oursT.push_back(TimeMs([&] { run(); }, 200));
            mpfrT.push_back(TimeMs([&] { mpfr_sin(r, mx, MPFR_RNDN); }, 200));
            mpmathT.push_back(MpmathMs(n, 9));
        }
        const double mine = Median(oursT), theirs = Median(mpmathT);
        if (theirs < 0)
            std::printf("%-10s %12.3f %12.3f %12s %10s\n", text.c_str(), mine, Median(mpfrT), "no mpmath", "-");
        else
            std::printf("%-10s %12.3f %12.3f %12.3f %10.2f\n", text.c_str(), mine, Median(mpfrT), theirs,
                        mine / theirs);
        std::fflush(stdout);
        mpfr_clears(mx, r, static_cast<mpfr_ptr>(nullptr));
    }
    PrintLoad();
    g_pXFuncLib = nullptr;
    return wrong ? 1 : 0;
}
