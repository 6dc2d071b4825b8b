// The end-to-end test program: GoogleTest's own main, plus the reports that show every
// run of the demo behind a failing assertion.
#include <gtest/gtest.h>

#include "run_binary.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    reportRunsOfFailingTests();
    return RUN_ALL_TESTS();
}
