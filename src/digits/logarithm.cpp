// DigitKernels::Logarifm: the logarithm of an extreme number to any base.
//
// Method: log_b(x) = ln x / ln b, each logarithm as ln(mantissa) + E ln B
// (so a number of a thousand digits or with a large exponent costs no more
// than the leading digits the precision needs), ln by the
// arithmetic-geometric mean in binary floating point (binaryfloat.h) with
// pi and ln B kept across calls, and one conversion of the quotient into
// the result's base at the end. The working precision is sized from double
// estimates of the requested digits, the size of the quotient and the
// smallness of ln b; the quotient is truncated only when its error
// bound does not straddle a truncation boundary, and a value that lies on a
// boundary is confirmed exactly (x^Q = b^P for the boundary P/Q) or the
// precision raised. So the result is the exact logarithm truncated to the
// requested digits. Cost O(M(n) log n) for n digits. With the pool on for
// logarithms, ln x and ln b are formed on two threads, and the digit task
// (CalcLogarifmDigits) spreads its candidate digits over reserved threads.
#include <cmath>
#include <memory>
#include <vector>

#include "digits/binaryfloat.h"
#include "digits/cutmark.h"
#include "digits/digitkernels.h"
#include "digits/digitprimitives.h"
#include "digits/digittasks.h"
#include "digits/exactvalue.h"
#include "digits/guardedpower.h"
#include "digits/kernelcommon.h"
#include "digits/kernelhooks.h"
#include "digits/limbpowers.h"
#include "digits/poolbatch.h"
#include "digits/poweroptions.h"

using namespace tv::digits;
using tv::limb::Limbs;
using NumPtr = std::unique_ptr<ExtremNumber>;
using tv::digits::gp::LnOf;
using tv::digits::gp::LnKept;
using tv::digits::gp::LogInput;

namespace {

constexpr int32_t kLevelLogarithm = 15;
// The work of one logarithm formed beside that of the quotient's digits
// (the digits take about a fiftieth of the time of a natural logarithm).
constexpr int32_t kLogStepWeight = 20;

// Whether log_b(x) equals sign * th / B^d exactly: x^Q = b^(sign P) with
// P/Q that fraction in lowest terms. Only small Q are tried; a logarithm
// that is a fraction P/Q needs b to be a Q-th power, so a large Q cannot
// give equality for the operands this kernel meets.
bool ExactBoundary(const ExtremNumber* x, const ExtremNumber* b, const Limbs& th, int64_t d, int sign, int32_t type) {
    const auto r = tv::limb::RadixOf(type);
    // P / B^d with the base's prime factors taken out of both.
    Limbs p = th;
    Limbs q = exact::MulPowB(Limbs{1}, d, type);
    {
        // Trailing zero digits first, so that the loop below stays short.
        int64_t z = 0;
        std::vector<uint32_t> digit(1);
        const int64_t n = exact::DigitCount(p, type);
        while (z < d && z < n) {
            tv::limb::UnpackRange(p, type, static_cast<size_t>(z), 1, digit.data());
            if (digit[0] != 0) break;
            ++z;
        }
        if (d - z > 64) return false;
        p = exact::MulPowB(p, -z, type);
        q = exact::MulPowB(Limbs{1}, d - z, type);
    }
    for (uint32_t prime : {2u, 5u}) {
        for (int guard = 0; guard < 4096; ++guard) {
            uint32_t rp = 0, rq = 0;
            Limbs np = pw::DivSmall(p, prime, r, &rp);
            Limbs nq = pw::DivSmall(q, prime, r, &rq);
            if (rp != 0 || rq != 0) break;
            p = std::move(np);
            q = std::move(nq);
        }
    }
    uint64_t Q = 0, P = 0;
    if (!exact::ToU64(exact::ExactValue{q, 0, 1, type}, &Q) || Q > 64) return false;
    if (!exact::ToU64(exact::ExactValue{p, 0, 1, type}, &P) || P > 10000000) return false;
    exact::ExactValue ex, eb;
    if (!exact::ToExact(x, &ex) || !exact::ToExact(b, &eb)) return false;
    const int64_t nx = exact::DigitCount(ex.digits, type), nb = exact::DigitCount(eb.digits, type);
    if (static_cast<double>(nx) * Q + static_cast<double>(nb) * P > 8.0 * exact::kMaxPowerDigits) return false;
    Limbs xq = pw::Pow(ex.digits, Q, r);
    Limbs bp = pw::Pow(eb.digits, P, r);
    if (sign > 0) {
        exact::ExactValue left{xq, ex.scale * static_cast<int64_t>(Q), 1, type};
        exact::ExactValue right{bp, eb.scale * static_cast<int64_t>(P), 1, type};
        return exact::CompareExact(left, right) == 0;
    }
    exact::ExactValue prod{tv::limb::Mul(xq, bp, r),
                           ex.scale * static_cast<int64_t>(Q) + eb.scale * static_cast<int64_t>(P), 1, type};
    exact::ExactValue one{Limbs{1}, 0, 1, type};
    return exact::CompareExact(prod, one) == 0;
}

// The steps of the logarithms formed for one quotient: one for ln x, and
// one for ln b unless b is e; ln x and ln b formed side by side on the
// pool are one step of their joint weight.
void PlanLogarithmSteps(bool natural, bool paired) {
    if (paired)
        PlanSteps(1, 2 * kLogStepWeight);
    else
        PlanSteps(natural ? 1 : 2, kLogStepWeight);
}

// log_b(x) truncated to d fraction digits; x, b > 0, b != 1; natural: b is
// e itself (ln x), whatever digits b holds. With a batch of pool threads,
// ln x and ln b are formed at the same time.
ExtremNumber* LogTruncated(const ExtremNumber* x, const ExtremNumber* b, int32_t d, PoolBatch* batch = nullptr,
                           bool natural = false) {
    const int32_t type = x->digitType;
    LogInput lx, lb;
    if (!gp::Describe(x, &lx) || (!natural && !gp::Describe(b, &lb))) return nullptr;
    const double bitsPerDigit = bf::Log2Base(type);
    // The absolute error of the quotient must stay below B^-d, with room.
    const double need = static_cast<double>(d) * bitsPerDigit + 16;
    // Sizes from doubles: |q| and |ln b| scale the errors of ln x and ln b.
    const long double lnx = gp::ApproxLnOf(lx);
    const long double lnb = natural ? 1.0L : gp::ApproxLnOf(lb);
    const double qLog2 = lnb != 0 ? static_cast<double>(std::log2(std::fabs(lnx / lnb) + 1e-300L)) : 0.0;
    const double lnbLog2 = lnb != 0 ? static_cast<double>(std::log2(std::fabs(lnb))) : -64.0;
    double bitsX = need + std::max(0.0, -lnbLog2) + 4;
    double bitsB = need + std::max(0.0, qLog2) + std::max(0.0, -lnbLog2) + 4;
    bf::Int T, nearest;
    int sign = 1;
    const bool paired = !natural && batch && !batch->Empty();
    for (int attempt = 0; attempt < 16; ++attempt) {
        tv::limb::PollStop();
        // An attempt again at a higher precision: its logarithms are work
        // beyond the plan.
        if (attempt > 0) PlanLogarithmSteps(natural, paired);
        bf::Float vx(64), vb(64);
        double errX = 0, errB = -1e18;
        if (natural) {
            errX = LnOf(vx, lx, bitsX);
            StepDone();
            mpf_set_ui(vb, 1);
        } else if (paired) {
            // Only the calling thread tells its passes, and they stand for
            // the pair's one step. It forms the constants both logarithms
            // use first (a pool thread that formed them would leave it
            // waiting untold for the constants, the most of the work at a
            // new precision); then it takes the logarithm that is work (the
            // other may be kept from an earlier call), else the one at the
            // higher precision, so the share moves while the pair works.
            const StepPartWindow pair(gp::FormLnConstantsOf(lx, bitsX, lb, bitsB), 1);
            const bool callerTakesB =
                LnKept(lx, bitsX) || (!LnKept(lb, bitsB) && bitsB > bitsX);
            const bool ok = batch->Run(
                2, kPoolTaskLogDigits,
                [&](size_t i) {
                    kern::KernelStopScope stopScope;
                    if ((i == 0) != callerTakesB)
                        errX = LnOf(vx, lx, bitsX);
                    else
                        errB = LnOf(vb, lb, bitsB);
                },
                true);
            if (!ok) throw tv::limb::Stopped{};
            StepDone();
        } else {
            errX = LnOf(vx, lx, bitsX);
            StepDone();
            errB = LnOf(vb, lb, bitsB);
            StepDone();
        }
        // ln b seen too close to 0 for its error, or x's and b's errors too
        // large for the quotient's size: the precision follows the values.
        const double vbLog2 = bf::Log2Abs(vb);
        if (bf::Sgn(vb) == 0 || vbLog2 - errB < 8) {
            bitsB = bitsB * 2 + 64;
            bitsX = std::max(bitsX, bitsB);
            continue;
        }
        const double vxLog2 = bf::Log2Abs(vx);
        const double qNow = vxLog2 - vbLog2;
        const double wantX = need + std::max(0.0, -vbLog2) + 2;
        const double wantB = need + std::max(0.0, qNow) + std::max(0.0, -vbLog2) + 2;
        if (-errX < wantX - 2 || (!natural && -errB < wantB - 2)) {
            bitsX = std::max(bitsX, wantX + 8);
            bitsB = std::max(bitsB, wantB + 8);
            continue;
        }
        // The quotient as precise as its operands: a result within their
        // error of a digit boundary (ln of a long e: 1 less 10^-999) is
        // decided only when a later attempt may also divide more finely.
        const mp_bitcnt_t qPrec = static_cast<mp_bitcnt_t>(std::max(need + std::max(0.0, qNow), std::max(bitsX, bitsB)) + 32);
        bf::Float q(qPrec);
        mpf_div(q, vx, vb);
        sign = bf::Sgn(q) < 0 ? -1 : 1;
        mpf_abs(q, q);
        // |error of q| <= (err x + |q| err b) / |ln b| (first order) and the
        // quotient's rounding.
        const double errQ =
            bf::Log2Sum(bf::Log2Sum(errX - vbLog2, errB + qNow - vbLog2), qNow + 2 - static_cast<double>(qPrec)) + 0.2;
        if (bf::FloorScaled(T, q, errQ, d, type, nearest))
            return exact::FromTruncated(bf::ToLimbs(T, type), -static_cast<int64_t>(d), sign, type);
        if (!natural && bf::Sgn(nearest) > 0) {
            const Limbs th = bf::ToLimbs(nearest, type);
            if (ExactBoundary(x, b, th, d, sign, type))
                return exact::FromExact(th, -static_cast<int64_t>(d), sign, type);
        }
        bitsX = bitsX * 1.5 + 32;
        bitsB = bitsB * 1.5 + 32;
    }
    return exact::FromTruncated(bf::ToLimbs(T, type), -static_cast<int64_t>(d), sign, type);
}

}  // namespace

ExtremNumber* DigitKernels::Logarifm(const ExtremNumber* x, const ExtremNumber* b, int32_t digits, uint16_t /*mode*/,
                                     int32_t flags) {
    if (!x || !b) return nullptr;
    if (kern::StopRequested()) return nullptr;
    if (digits == 0) digits = LibInForce().LogExact;
    kern::TraceInit("XFuncLib: Logarifm ([%], { % }) : init", x, nullptr);
    LevelScope level(kLevelLogarithm);
    level.Text("Logarifm: start");
    if (x->digitType != b->digitType) return nullptr;
    if (kern::IsUnitValue(x, 1)) return kern::NewZero(x->digitType);
    if (x->ownLogDigits >= 1 || b->ownLogDigits >= 1) digits = SelectExactDigits(x, b, 2);
    if (digits < 0) digits = 0;
    // No real logarithm: x <= 0, a base <= 0 or equal to 1.
    if (x->sign <= 0 || kern::IsZeroValue(x) || b->sign <= 0 || kern::IsZeroValue(b) || kern::IsUnitValue(b, 1))
        return nullptr;
    level.Text("Logarifm: calc digits");
    kern::Trace("XFuncLib: Logarifm: init values");
    // A step for each logarithm formed (ln x, and ln b unless b is e; each
    // tells the passes of its AGM and of the constants it forms first; the
    // two side by side on the pool are one step), and one for the
    // quotient's digits, a small share of the work.
    const bool natural = (flags & kLogNatural) != 0;
    NumPtr result;
    {
        kern::KernelStopScope stopScope;
        try {
            // ln x and ln b side by side when the pool serves logarithms.
            PoolBatch batch(KernelPool(*this, LibInForce().IsLogarifmThreads), 1);
            PlanLogarithmSteps(natural, !natural && !batch.Empty());
            level.Plan(1);
            result.reset(LogTruncated(x, b, digits, &batch, natural));
        } catch (const tv::limb::Stopped&) {
            return nullptr;
        }
    }
    if (!result) return nullptr;
    level.Step();
    kern::Trace("XFuncLib: Logarifm: finish calculation");
    // The logarithm of a value kept with an exponent is that of the same
    // value without one; only a value past the digit bound of a number,
    // which exists only in exponent form, keeps the option's cut of that form.
    const bool exponentForm = !kern::FitsWithoutExponent(x) || !kern::FitsWithoutExponent(b);
    if (exponentForm && LibInForce().LogExact != 0 && (flags & kLogNoCut) == 0)
        DigitPrimitives::CutFraction(result.get(), static_cast<uint32_t>(LibInForce().LogExact));
    kern::Trace("XFuncLib: Logarifm: change mantissa");
    DelNulls(result.get());
    cut::CarryToResult(result.get(), x, b);
    level.Text("Logarifm: finish");
    kern::Trace("XFuncLib: Logarifm: finish");
    return result.release();
}

bool DigitKernels::CalcLogarifmDigits(LogDigitTask* task) {
    if (!task || !task->candidate || !task->argument || !task->base) return false;
    ExtremNumber* c = task->candidate;
    const int32_t part = task->fraction ? 1 : 0;
    const uint32_t position = task->position;
    const int32_t p = task->fraction ? static_cast<int32_t>(position) + 1 : 0;
    // b^C <= x exactly when C does not exceed log_b(x) truncated to C's
    // digits, so the candidates are compared with that truncated value.
    NumPtr truth;
    {
        kern::KernelStopScope stopScope;
        try {
            truth.reset(LogTruncated(task->argument, task->base, p));
        } catch (const tv::limb::Stopped&) {
            return false;
        }
    }
    if (!truth) return false;
    const ExtremNumber* t = truth.get();
    DigitCompare compare = [t, position, part](ExtremNumber* cand, uint64_t d) {
        DigitPrimitives::SetDigit(cand, position, static_cast<uint32_t>(d), part);
        return 1 - DigitPrimitives::Compare(cand, t);  // x against b^C
    };
    const uint64_t base = DigitBase(c->digitType);
    uint64_t digit = 0;
    bool pooled = false;
    if (!task->subRange) {
        if (ThreadPoolRegistry* pool = KernelPool(*this, LibInForce().IsLogarifmThreads)) {
            PoolBatch batch(pool, std::max(1, LibInForce().LogarifmThreads));
            if (!batch.Empty()) {
                digit = PooledDigitSearch(batch, c, base, ReadPowerOptions().LogarifmThreadMethodType == 1 ? 1 : 0,
                                          kPoolTaskLogDigits, compare);
                pooled = true;
            }
        }
    }
    if (!pooled) {
        const uint64_t lo = task->subRange ? task->start : 0;
        const uint64_t hi = task->subRange ? std::min<uint64_t>(task->end, base - 1) : base - 1;
        digit = SearchDigitRange(c, lo, hi, compare, task->subRange ? &task->comparisons : nullptr).digit;
    }
    DigitPrimitives::SetDigit(c, position, static_cast<uint32_t>(digit), part);
    task->digit = digit;
    return true;
}
