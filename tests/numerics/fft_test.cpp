#include "numerics/fft.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <thread>
#include <vector>

namespace {

// pi in double: the test signals are exact samples of their harmonics.
const double two_pi = 2.0 * std::acos(-1.0);
// An FFT of length N has a round-off of a few machine epsilons times log2(N)
// relative to the sum of |x|; 1e-12 of the signal amplitude times N is ample.
double fft_tol(int n) { return 1e-12 * n; }

std::vector<double> forward(int n, const std::vector<double>& seq) {
    std::vector<double> coef(std::size_t(n), -7.0), work(2 * std::size_t(n) + 15);
    numerics::init_fft(n, work.data());
    numerics::fft_forward(n, seq.data(), coef.data(), work.data());
    return coef;
}

TEST(Fft, ConstantSequenceHasOnlyTheMean) {
    for (int n : {1, 2, 5, 8}) {
        SCOPED_TRACE(n);
        const std::vector<double> coef = forward(n, std::vector<double>(std::size_t(n), 1.0));
        EXPECT_NEAR(coef[0], n, fft_tol(n));
        for (int k = 1; k < n; ++k) EXPECT_NEAR(coef[std::size_t(k)], 0.0, fft_tol(n)) << k;
    }
}

TEST(Fft, PureHarmonicsLandInTheirLayoutPositions) {
    // x_j = cos(2 pi m j / N) gives C_m = N / 2, i.e. coef(2m) = N / 2 (1-based);
    // sin gives Im C_m = -N / 2 in coef(2m + 1); the Nyquist cosine cos(pi j)
    // of an even length gives the real C_(N/2) = N in coef(N).
    struct row {
        int n, m;
        bool sine;
        int position;  // 0-based index of the only nonzero coefficient
        double value;
    };
    const row rows[] = {
        {16, 3, false, 5, 8.0}, {16, 3, true, 6, -8.0}, {15, 7, false, 13, 7.5},
        {15, 7, true, 14, -7.5}, {16, 8, false, 15, 16.0}, {12, 1, false, 1, 6.0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << "n " << r.n << " m " << r.m << (r.sine ? " sin" : " cos"));
        std::vector<double> seq(static_cast<std::size_t>(r.n));
        for (int j = 0; j < r.n; ++j) {
            const double phase = two_pi * r.m * j / r.n;
            seq[std::size_t(j)] = r.sine ? std::sin(phase) : std::cos(phase);
        }
        const std::vector<double> coef = forward(r.n, seq);
        for (int k = 0; k < r.n; ++k)
            EXPECT_NEAR(coef[std::size_t(k)], k == r.position ? r.value : 0.0, fft_tol(r.n)) << k;
    }
}

TEST(Fft, BackwardOfForwardIsNTimesTheSequenceAndKeepsTheCoefficients) {
    std::mt19937 rng(1216);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int n : {1, 2, 3, 7, 8, 64, 100, 127}) {
        SCOPED_TRACE(n);
        std::vector<double> seq(static_cast<std::size_t>(n));
        for (double& x : seq) x = u(rng);
        const std::vector<double> seq_before = seq;
        std::vector<double> coef = forward(n, seq);
        EXPECT_EQ(seq, seq_before);
        const std::vector<double> coef_before = coef;
        std::vector<double> back(std::size_t(n), 0.0);
        numerics::fft_backward(n, coef.data(), back.data(), nullptr);
        EXPECT_EQ(coef, coef_before);
        for (int j = 0; j < n; ++j) EXPECT_NEAR(back[std::size_t(j)], n * seq[std::size_t(j)], fft_tol(n)) << j;
    }
}

TEST(Fft, LowPassByZeroingTheTailKeepsTheSlowHarmonic) {
    // The smoothing use: keep coef(1:2m), zero the rest, transform back, divide by N.
    const int n = 64, m = 3;
    std::vector<double> slow(n), seq(n);
    for (int j = 0; j < n; ++j) {
        slow[j] = 0.5 + std::cos(two_pi * 2 * j / n);
        seq[j] = slow[j] + 0.3 * std::sin(two_pi * 20 * j / n);
    }
    std::vector<double> coef = forward(n, seq);
    for (int k = 2 * m; k < n; ++k) coef[std::size_t(k)] = 0.0;
    std::vector<double> back(n);
    numerics::fft_backward(n, coef.data(), back.data(), nullptr);
    for (int j = 0; j < n; ++j) EXPECT_NEAR(back[j] / n, slow[j], 1e-13) << j;
}

TEST(Fft, TheLastSetUpDecidesTheLength) {
    std::vector<double> work(64);
    numerics::init_fft(8, work.data());
    numerics::init_fft(4, work.data());
    const std::vector<double> seq = {1, 2, 3, 4, 100, 100, 100, 100};
    std::vector<double> coef(8, -1.0);
    numerics::fft_forward(8, seq.data(), coef.data(), work.data());  // the N argument is not read
    EXPECT_NEAR(coef[0], 10.0, 1e-12);                                // sum of the first four only
    EXPECT_NEAR(coef[1], -2.0, 1e-12);                                // C_1 = -2 + 2i
    EXPECT_NEAR(coef[2], 2.0, 1e-12);
    EXPECT_NEAR(coef[3], -2.0, 1e-12);  // C_2 = 1 - 2 + 3 - 4
    EXPECT_EQ(coef[4], -1.0);           // beyond the length: not written

    numerics::init_fft(0, work.data());  // no transform prepared: nothing is written
    numerics::fft_forward(8, seq.data(), coef.data(), work.data());
    EXPECT_EQ(coef[4], -1.0);
    EXPECT_NEAR(coef[0], 10.0, 1e-12);
}

TEST(Fft, ConcurrentSetUpsAndTransformsOfOneLength) {
    // Planning is serialised inside the wrapper; transforms may run on any thread.
    const int n = 96;
    std::vector<int> bad(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            std::vector<double> seq(n), coef(n), back(n);
            for (int round = 0; round < 50; ++round) {
                for (int j = 0; j < n; ++j) seq[j] = std::sin(0.1 * (j + t + round));
                numerics::init_fft(n, nullptr);
                numerics::fft_forward(n, seq.data(), coef.data(), nullptr);
                numerics::fft_backward(n, coef.data(), back.data(), nullptr);
                for (int j = 0; j < n; ++j)
                    if (std::abs(back[j] - n * seq[j]) > fft_tol(n)) ++bad[t];
            }
        });
    }
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(bad, std::vector<int>(4, 0));
}

}  // namespace
