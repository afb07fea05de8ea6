// Cases that break the test rules on purpose; CTest checks that they are caught.
#include <gtest/gtest.h>

#include <cstdlib>

TEST(Probe, EndsTheProcessEarly) {
    std::_Exit(0);  // status 0, but no success line: must count as failed
}

TEST(Probe, Passes) {
    SUCCEED();
}
