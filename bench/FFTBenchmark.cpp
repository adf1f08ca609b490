// Times the engine's FFT against FFTW 3 and juce::dsp::FFT in one run, for two real signals of
// N samples: a forward pair against two real-to-complex transforms, an inverse pair against two
// complex-to-real ones, and the stepwise driver against one whole call.
//
// FFTW runs as it is best used: out of place, on aligned arrays, each plan the fastest of several
// plannings (FFTW_MEASURE alone can pick a slower plan on a loaded machine). Our transform and JUCE's work in place, so their input has to be restored before every call; that
// copy is timed on its own and subtracted, as is the copy FFTW's complex-to-real needs (it
// destroys its input), unless a plan that preserves its input is faster. The bodies are timed in
// alternation, several times, and the fastest time of each counts; each ratio is printed with
// the range and the median of the round-by-round ratios, which show how steady the machine was.
//
// Usage: FFTBenchmark [--markdown FILE]

#include "BenchSupport.h"

#include "dsp/FFT.h"

#include <juce_dsp/juce_dsp.h>

#if VEQ2_HAVE_FFTW
 #include <fftw3.h>
#endif

#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <utility>

using namespace VEQ2Bench;

namespace
{
    constexpr int rounds = 100;

    /** Thread CPU time per call of body over reps calls, in nanoseconds: time the core spends on
        other processes is not counted (their traces in the caches still are). */
    template <typename Body>
    double cpuTimeOnce (Body&& body, int reps)
    {
        const double t0 = cpuSeconds (CLOCK_THREAD_CPUTIME_ID);
        for (int i = 0; i < reps; ++i) body();
        return 1e9 * (cpuSeconds (CLOCK_THREAD_CPUTIME_ID) - t0) / reps;
    }

    /** Time per call of each body in every round, the bodies measured in turn within a round so
        that all of them see the same load; the fastest round of each counts. Short timings (about
        0.3 ms) in many rounds, in thread CPU time: on a shared core some rounds escape the other
        processes. */
    std::vector<Runs> timeInRounds (const std::vector<std::function<void()>>& bodies, int roundCount = rounds)
    {
        std::vector<int> reps;
        for (auto& b : bodies) reps.push_back (calibrate (b, 3.0e5));
        std::vector<Runs> runs (bodies.size());
        for (int r = 0; r < roundCount; ++r)
            for (size_t i = 0; i < bodies.size(); ++i)
                runs[i].add (cpuTimeOnce (bodies[i], reps[i]));
        return runs;
    }

    /** Round by round: f of the rounds' times. */
    template <typename F>
    Runs eachRound (size_t count, F&& f)
    {
        Runs runs;
        for (size_t r = 0; r < count; ++r) runs.add (f (r));
        return runs;
    }

    double minus (double withCopy, double copy) { return std::max (withCopy - copy, 0.0); }

    /** Two buffers of count floats: a on a 4 KB boundary, b offset bytes past one. */
    struct PagePlacedPair
    {
        PagePlacedPair (size_t count, size_t offset) : storage (2 * count + (3 * 4096 + offset) / sizeof (float))
        {
            const auto page = [] (const float* p)
            {
                return reinterpret_cast<float*> ((reinterpret_cast<std::uintptr_t> (p) + 4095) & ~std::uintptr_t (4095));
            };
            a = page (storage.data());
            b = page (a + count) + offset / sizeof (float);
        }

        std::vector<float> storage;
        float* a = nullptr;
        float* b = nullptr;
    };

    /** Where b lies past a 4 KB boundary when a lies on one, in the address check. */
    constexpr size_t placements[] = { 0, 64, 256 };

    /** The median of the round-by-round ratios ours / peer. */
    double medianRatio (const Runs& ours, const Runs& peer)
    {
        std::vector<double> r;
        for (size_t i = 0; i < ours.values.size() && i < peer.values.size(); ++i)
            if (peer.values[i] > 0) r.push_back (ours.values[i] / peer.values[i]);
        if (r.empty()) return 0.0;
        std::nth_element (r.begin(), r.begin() + std::ptrdiff_t (r.size() / 2), r.end());
        return r[r.size() / 2];
    }

#if VEQ2_HAVE_FFTW
    /** An FFTW plan and how it was made. */
    struct Plan
    {
        fftwf_plan plan = nullptr;
        std::string how;
    };

    /** FFTW at its best: under load FFTW_MEASURE's own timings pick a slower plan now and then, so
        it plans three times (from no wisdom each time), then once more with FFTW_PATIENT, and
        the fastest of the four plans in interleaved timing here is kept. make (flags) plans
        (overwriting the arrays it plans on), fill then puts the input in place, run (plan)
        executes one. */
    template <typename Make, typename Fill, typename Run>
    Plan fastestPlan (Make&& make, Fill&& fill, Run&& run)
    {
        std::vector<Plan> candidates;
        for (int i = 1; i <= 3; ++i)
        {
            fftwf_forget_wisdom();
            candidates.push_back ({ make (FFTW_MEASURE), "MEASURE " + std::to_string (i) });
        }
        fftwf_forget_wisdom();
        candidates.push_back ({ make (FFTW_PATIENT), "PATIENT" });
        fill();

        std::vector<std::function<void()>> bodies;
        for (auto& c : candidates)
            bodies.push_back ([&run, p = c.plan] { run (p); });
        const auto t = timeInRounds (bodies, 30);
        size_t best = 0;
        for (size_t i = 1; i < t.size(); ++i)
            if (t[i].best() < t[best].best()) best = i;
        for (size_t i = 0; i < candidates.size(); ++i)
            if (i != best) fftwf_destroy_plan (candidates[i].plan);
        return candidates[best];
    }
#endif

    /** The costliest single step of a stepwise forward or inverse pair transform (fastest of
        many runs for each step), in nanoseconds, and which step it is (inverse steps after the
        forward ones). */
    std::pair<double, int> slowestStep (int n, const float* x1, const float* x2, float* a, float* b, QCONVOLUTION4::FFT& fft)
    {
        const auto count = QCONVOLUTION4::stepCount (n);
        std::vector<double> best (size_t (2 * count.steps), 1e30);
        for (int run = 0; run < 200; ++run)
        {
            std::memcpy (a, x1, sizeof (float) * size_t (n));
            std::memcpy (b, x2, sizeof (float) * size_t (n));
            for (int direction = 0; direction < 2; ++direction)
                for (int s = 0; s < count.steps; ++s)
                {
                    const double t0 = monotonicSeconds();
                    QCONVOLUTION4::transformPairStep (s, count.steps, count.leafIterations, n, direction == 0 ? -1 : 1, a, b,
                                                      fft.getWorkArea(), fft.getTwiddles());
                    auto& slot = best[size_t (direction * count.steps + s)];
                    slot = std::min (slot, 1e9 * (monotonicSeconds() - t0));
                }
        }
        const auto worst = std::max_element (best.begin(), best.end());
        return { *worst, int (worst - best.begin()) };
    }
}

int main (int argc, char** argv)
{
    juce::ScopedNoDenormals noDenormals;
    Report report (argc, argv, "FFT: ours against FFTW3f and juce::dsp::FFT, ns per pair of real transforms of N samples");
    std::mt19937 rng (1);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);

#if VEQ2_HAVE_FFTW
    const char* fftwConfig = "FFTW 3 single precision: fftwf_plan_dft_r2c_1d / c2r_1d, out of place, fftwf_alloc arrays; each plan the fastest "
                             "of three FFTW_MEASURE plannings and one FFTW_PATIENT (timed here); c2r the faster of a destroying plan "
                             "(input copy subtracted) and FFTW_PRESERVE_INPUT";
#else
    const char* fftwConfig = "built without FFTW: its columns are 0";
#endif
    std::printf ("Peer: %s\n", fftwConfig);
    report.text (std::string ("Peer: ") + fftwConfig + ". Ours and JUCE transform in place: the input copy is timed apart and subtracted.");

    std::printf ("%6s | %9s %9s %9s %17s %5s %17s | %9s %9s %9s %17s %5s %17s | %9s %14s\n",
                 "N", "fwd ours", "fwd fftw", "fwd juce", "o/fftw", "med", "o/juce",
                 "inv ours", "inv fftw", "inv juce", "o/fftw", "med", "o/juce", "steps/whole", "slowest step");
    std::printf ("Ratios: fastest round over fastest round (range of the %d rounds' own ratios); med: median of those ratios\n", rounds);
    report.text ("Ratios: fastest round over fastest round, then the range of the " + std::to_string (rounds)
                 + " interleaved rounds' own ratios; med: the median of the rounds' ratios.");
    report.tableHeader ({ "N", "fwd ours ns", "fwd FFTW ns", "fwd JUCE ns", "fwd ours/FFTW", "fwd med", "fwd ours/JUCE",
                          "inv ours ns", "inv FFTW ns", "inv JUCE ns", "inv ours/FFTW", "inv med", "inv ours/JUCE", "steps/whole",
                          "slowest step ns (step)", "FFTW plans", "address check" });

    double worstRatio = 0, worstMedian = 0;
    int worstN = 0;
    const char* worstDirection = "";

    for (int N = 128; N <= 16384; N *= 2)
    {
        const int n = 2 * N;
        const auto nn = static_cast<size_t> (n);
        const size_t bytes = sizeof (float) * nn;
        AlignedFloats x1 (nn), x2 (nn), a (nn), b (nn), s1 (nn), s2 (nn);
        for (int i = 0; i < n; ++i) { x1.data()[i] = (i & 1) ? 0.0f : dist (rng); x2.data()[i] = (i & 1) ? 0.0f : dist (rng); }

        QCONVOLUTION4::FFT fft (0, n);
        std::memcpy (s1.data(), x1.data(), bytes);
        std::memcpy (s2.data(), x2.data(), bytes);
        fft.forwardPair (s1.data(), s2.data());

        const auto count = QCONVOLUTION4::stepCount (n);

        int order = 0;
        while ((1 << order) < N) ++order;
        juce::dsp::FFT juceFft (order);
        AlignedFloats j1 (nn), j2 (nn), r1 (nn), r2 (nn), js1 (nn), js2 (nn);
        for (int i = 0; i < N; ++i) { r1.data()[i] = x1.data()[2 * i]; r2.data()[i] = x2.data()[2 * i]; }
        std::memcpy (js1.data(), r1.data(), sizeof (float) * size_t (N));
        std::memcpy (js2.data(), r2.data(), sizeof (float) * size_t (N));
        juceFft.performRealOnlyForwardTransform (js1.data(), true);
        juceFft.performRealOnlyForwardTransform (js2.data(), true);

        std::vector<std::function<void()>> bodies;
        // 0, 1: ours forward with copy, copy alone; 2, 3: ours inverse with copy, copy alone
        bodies.push_back ([&] { std::memcpy (a.data(), x1.data(), bytes); std::memcpy (b.data(), x2.data(), bytes); fft.forwardPair (a.data(), b.data()); });
        bodies.push_back ([&] { std::memcpy (a.data(), x1.data(), bytes); std::memcpy (b.data(), x2.data(), bytes); });
        bodies.push_back ([&] { std::memcpy (a.data(), s1.data(), bytes); std::memcpy (b.data(), s2.data(), bytes); fft.inversePair (a.data(), b.data()); });
        bodies.push_back ([&] { std::memcpy (a.data(), s1.data(), bytes); std::memcpy (b.data(), s2.data(), bytes); });
        // 4, 5: stepwise forward and inverse, whole forward and inverse (with the same copies)
        bodies.push_back ([&] {
            std::memcpy (a.data(), x1.data(), bytes); std::memcpy (b.data(), x2.data(), bytes);
            for (int s = 0; s < count.steps; ++s)
                QCONVOLUTION4::transformPairStep (s, count.steps, count.leafIterations, n, -1, a.data(), b.data(), fft.getWorkArea(), fft.getTwiddles());
            for (int s = 0; s < count.steps; ++s)
                QCONVOLUTION4::transformPairStep (s, count.steps, count.leafIterations, n, 1, a.data(), b.data(), fft.getWorkArea(), fft.getTwiddles());
        });
        bodies.push_back ([&] {
            std::memcpy (a.data(), x1.data(), bytes); std::memcpy (b.data(), x2.data(), bytes);
            fft.forwardPair (a.data(), b.data());
            fft.inversePair (a.data(), b.data());
        });
        // 6, 7: JUCE forward with copy, copy alone; 8, 9: JUCE inverse with copy, copy alone
        const size_t realBytes = sizeof (float) * size_t (N);
        bodies.push_back ([&] { std::memcpy (j1.data(), r1.data(), realBytes); std::memcpy (j2.data(), r2.data(), realBytes);
                                juceFft.performRealOnlyForwardTransform (j1.data(), true); juceFft.performRealOnlyForwardTransform (j2.data(), true); });
        bodies.push_back ([&] { std::memcpy (j1.data(), r1.data(), realBytes); std::memcpy (j2.data(), r2.data(), realBytes); });
        bodies.push_back ([&] { std::memcpy (j1.data(), js1.data(), bytes); std::memcpy (j2.data(), js2.data(), bytes);
                                juceFft.performRealOnlyInverseTransform (j1.data()); juceFft.performRealOnlyInverseTransform (j2.data()); });
        bodies.push_back ([&] { std::memcpy (j1.data(), js1.data(), bytes); std::memcpy (j2.data(), js2.data(), bytes); });

#if VEQ2_HAVE_FFTW
        float* in1 = fftwf_alloc_real (size_t (N));
        float* in2 = fftwf_alloc_real (size_t (N));
        fftwf_complex* c1 = fftwf_alloc_complex (size_t (N / 2 + 1));
        fftwf_complex* c2 = fftwf_alloc_complex (size_t (N / 2 + 1));
        fftwf_complex* k1 = fftwf_alloc_complex (size_t (N / 2 + 1));
        fftwf_complex* k2 = fftwf_alloc_complex (size_t (N / 2 + 1));
        float* o1 = fftwf_alloc_real (size_t (N));
        float* o2 = fftwf_alloc_real (size_t (N));
        const size_t complexBytes = sizeof (fftwf_complex) * size_t (N / 2 + 1);
        const auto fillReal = [&] { std::memcpy (in1, r1.data(), realBytes); std::memcpy (in2, r2.data(), realBytes); };
        const Plan forward = fastestPlan ([&] (unsigned flags) { return fftwf_plan_dft_r2c_1d (N, in1, c1, flags); }, fillReal,
                                          [&] (fftwf_plan p) { fftwf_execute_dft_r2c (p, in1, c1); fftwf_execute_dft_r2c (p, in2, c2); });
        const auto forwardPlan = forward.plan;
        fftwf_execute_dft_r2c (forwardPlan, in1, k1);
        fftwf_execute_dft_r2c (forwardPlan, in2, k2);
        const Plan inverse = fastestPlan ([&] (unsigned flags) { return fftwf_plan_dft_c2r_1d (N, c1, o1, flags); }, [] {},
                                          [&] (fftwf_plan p) { std::memcpy (c1, k1, complexBytes); std::memcpy (c2, k2, complexBytes);
                                                               fftwf_execute_dft_c2r (p, c1, o1); fftwf_execute_dft_c2r (p, c2, o2); });
        const Plan preserving = fastestPlan ([&] (unsigned flags) { return fftwf_plan_dft_c2r_1d (N, c1, o1, flags | FFTW_PRESERVE_INPUT); }, [] {},
                                             [&] (fftwf_plan p) { fftwf_execute_dft_c2r (p, k1, o1); fftwf_execute_dft_c2r (p, k2, o2); });
        const auto inversePlan = inverse.plan, preservingPlan = preserving.plan;
        fillReal();
        // 10: forward; 11, 12: inverse with copy, copy alone; 13: preserving inverse
        bodies.push_back ([&] { fftwf_execute_dft_r2c (forwardPlan, in1, c1); fftwf_execute_dft_r2c (forwardPlan, in2, c2); });
        bodies.push_back ([&] { std::memcpy (c1, k1, complexBytes); std::memcpy (c2, k2, complexBytes);
                                fftwf_execute_dft_c2r (inversePlan, c1, o1); fftwf_execute_dft_c2r (inversePlan, c2, o2); });
        bodies.push_back ([&] { std::memcpy (c1, k1, complexBytes); std::memcpy (c2, k2, complexBytes); });
        bodies.push_back ([&] { fftwf_execute_dft_c2r (preservingPlan, k1, o1); fftwf_execute_dft_c2r (preservingPlan, k2, o2); });
#endif

        // after the peers: the inverse pair with b at each placement (same copies)
        const size_t placedBody = bodies.size();
        std::vector<PagePlacedPair> placed;
        for (size_t offset : placements)
            placed.emplace_back (nn, offset);
        for (auto& p : placed)
            bodies.push_back ([&] { std::memcpy (p.a, s1.data(), bytes); std::memcpy (p.b, s2.data(), bytes); fft.inversePair (p.a, p.b); });

        const auto t = timeInRounds (bodies);
        const size_t roundCount = t[0].values.size();
        // A round's own figure less the fastest copy: a slow copy in one round must not make
        // that round's transform look fast.
        const auto roundMinus = [&] (size_t withCopy, size_t copy)
        {
            return eachRound (roundCount, [&] (size_t r) { return minus (t[withCopy].values[r], t[copy].best()); });
        };
        const double ourForward = minus (t[0].best(), t[1].best());
        const double ourInverse = minus (t[2].best(), t[3].best());
        const double stepsOverWhole = minus (t[4].best(), t[1].best()) / std::max (1.0, minus (t[5].best(), t[1].best()));
        const double juceForward = minus (t[6].best(), t[7].best());
        const double juceInverse = minus (t[8].best(), t[9].best());
        const Runs ourForwardRuns = roundMinus (0, 1), ourInverseRuns = roundMinus (2, 3);
        const Runs juceForwardRuns = roundMinus (6, 7), juceInverseRuns = roundMinus (8, 9);
        double fftwForward = 0, fftwInverse = 0;
        Runs fftwForwardRuns, fftwInverseRuns;
        std::string plans = "-";
#if VEQ2_HAVE_FFTW
        const bool preservingFaster = t[13].best() < minus (t[11].best(), t[12].best());
        plans = "r2c " + forward.how + "; c2r " + inverse.how + ", preserving " + preserving.how
                + (preservingFaster ? " (preserving faster)" : " (destroying faster)");
        fftwForward = t[10].best();
        fftwInverse = std::min (minus (t[11].best(), t[12].best()), t[13].best());
        fftwForwardRuns = t[10];
        fftwInverseRuns = eachRound (roundCount, [&] (size_t r) { return std::min (minus (t[11].values[r], t[12].best()), t[13].values[r]); });
        for (auto* p : { in1, in2, o1, o2 }) fftwf_free (p);
        for (auto* p : { c1, c2, k1, k2 }) fftwf_free (p);
        fftwf_destroy_plan (forwardPlan);
        fftwf_destroy_plan (inversePlan);
        fftwf_destroy_plan (preservingPlan);
#endif

        const auto [stepNs, stepIndex] = slowestStep (n, x1.data(), x2.data(), a.data(), b.data(), fft);
        const std::string stepText = format ("%.0f", stepNs) + (stepIndex < count.steps ? " (fwd " : " (inv ")
                                     + std::to_string (stepIndex % count.steps) + ")";

        // Best over best, with the range of the rounds' own ratios.
        const auto ratio = [] (double ours, double peer, const Runs& ourRuns, const Runs& peerRuns)
        {
            Ratio r = ratioOf (ourRuns, peerRuns);
            r.best = peer > 0 ? ours / peer : 0.0;
            return r;
        };
        const Ratio forwardFftw = ratio (ourForward, fftwForward, ourForwardRuns, fftwForwardRuns);
        const Ratio inverseFftw = ratio (ourInverse, fftwInverse, ourInverseRuns, fftwInverseRuns);
        const Ratio forwardJuce = ratio (ourForward, juceForward, ourForwardRuns, juceForwardRuns);
        const Ratio inverseJuce = ratio (ourInverse, juceInverse, ourInverseRuns, juceInverseRuns);
        const double forwardMedian = medianRatio (ourForwardRuns, fftwForwardRuns);
        const double inverseMedian = medianRatio (ourInverseRuns, fftwInverseRuns);
        for (auto [r, direction] : { std::pair<double, const char*> { forwardFftw.best, "forward" },
                                     std::pair<double, const char*> { inverseFftw.best, "inverse" } })
            if (r > worstRatio) { worstRatio = r; worstN = N; worstDirection = direction; }
        worstMedian = std::max ({ worstMedian, forwardMedian, inverseMedian });

        std::printf ("%6d | %9.0f %9.0f %9.0f %17s %5.2f %17s | %9.0f %9.0f %9.0f %17s %5.2f %17s | %9.3f %14s\n",
                     N, ourForward, fftwForward, juceForward, ratioText (forwardFftw).c_str(), forwardMedian, ratioText (forwardJuce).c_str(),
                     ourInverse, fftwInverse, juceInverse, ratioText (inverseFftw).c_str(), inverseMedian, ratioText (inverseJuce).c_str(),
                     stepsOverWhole, stepText.c_str());
        std::string placement = "inverse pair with b at a 4 KB boundary";
        for (size_t i = 0; i < placed.size(); ++i)
            placement += (i == 0 ? " +" : ", +") + std::to_string (placements[i]) + " bytes: "
                         + format ("%.0f", minus (t[placedBody + i].best(), t[3].best())) + " ns";
        std::printf ("%6s   FFTW plans: %s\n%6s   %s\n", "", plans.c_str(), "", placement.c_str());
        std::fflush (stdout);
        report.tableRow ({ std::to_string (N), format ("%.0f", ourForward), format ("%.0f", fftwForward), format ("%.0f", juceForward),
                           ratioText (forwardFftw), format ("%.2f", forwardMedian), ratioText (forwardJuce),
                           format ("%.0f", ourInverse), format ("%.0f", fftwInverse), format ("%.0f", juceInverse),
                           ratioText (inverseFftw), format ("%.2f", inverseMedian), ratioText (inverseJuce),
                           format ("%.3f", stepsOverWhole), stepText, plans, placement });
    }

#if VEQ2_HAVE_FFTW
    report.goal ("FFT within 1.3x of FFTW at every N = 128...16384, forward and inverse", worstRatio <= 1.3,
                 "largest ours/FFTW " + format ("%.2f", worstRatio) + " (" + worstDirection + ", N = " + std::to_string (worstN)
                 + "); largest median of the rounds' ratios " + format ("%.2f", worstMedian));
#endif
    report.flushGoals();
    return 0;
}
