// Tickers on a platform with threads: nothing steps before resumeThread, and a resumed
// ticker keeps calling its own step with its own argument.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/platform.h"

namespace {

struct StepCount {
    std::atomic<int> steps{0};
};

void countStep(void* argument) { static_cast<StepCount*>(argument)->steps += 1; }

TEST(Ticker, StepsItsOwnArgumentRepeatedlyFromResumeOnAndNotBefore) {
    // Tickers are never stopped: what they touch lives to the end of the process.
    static StepCount resumed, suspended;
    platform::Thread* first = platform::createSuspendedTicker(countStep, &resumed, 5, 4096);
    platform::Thread* second = platform::createSuspendedTicker(countStep, &suspended, 5, 4096);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(resumed.steps.load(), 0) << "a ticker stepped before it was resumed";

    platform::resumeThread(first);
    platform::resumeThread(nullptr);  // a ticker that could not be made: nothing happens
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (resumed.steps.load() < 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GE(resumed.steps.load(), 3) << "a resumed ticker stopped stepping";
    EXPECT_EQ(suspended.steps.load(), 0) << "resuming one ticker started another";
}

}  // namespace
