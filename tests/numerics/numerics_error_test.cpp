/*
 * Checks the status code that numerics routines leave behind: each thread has its own, a failing
 * call sets it and a later successful call resets it to zero. Each test puts the status in a known
 * state before relying on it.
 */
#include "numerics/numerics_error.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "numerics/linear_solvers.hpp"
#include "numerics/log.hpp"

namespace {

TEST(NumericsStatus, StartsAtZeroOnEveryThread) {
    numerics::set_numerics_error(9);
    int fresh = -99;
    std::thread([&] { fresh = numerics::get_numerics_error(); }).join();
    EXPECT_EQ(fresh, 0);
    EXPECT_EQ(numerics::get_numerics_error(), 9);
    EXPECT_EQ(numerics::numerics_error_code, 9);
}

TEST(NumericsStatus, ErsetWritesItsLineToStandardOutputEachCall) {
    numerics::log_capture capture;
    numerics::erset();
    numerics::erset();
    EXPECT_EQ(numerics::get_numerics_error(), 1);
    EXPECT_EQ(capture.console_lines(),
              (std::vector<std::string>{" ERSET not implemented, ignored", " ERSET not implemented, ignored"}));
    EXPECT_TRUE(capture.lines().empty());  // the numerics layer never writes to the log
}

TEST(NumericsStatus, ASuccessfulCallClearsAnEarlierFailure) {
    // The rows are dependent, 1 * 4 - 2 * 2 = 0, so elimination leaves a zero second pivot.
    const double singular[] = {1, 2, 2, 4};
    double fac[4];
    int ipvt[2];
    numerics::lu_factor(2, singular, 2, fac, 2, ipvt);
    EXPECT_EQ(numerics::get_numerics_error(), 2);
    const double regular[] = {1, 0, 0, 1};
    numerics::lu_factor(2, regular, 2, fac, 2, ipvt);
    EXPECT_EQ(numerics::get_numerics_error(), 0);
}

}  // namespace
