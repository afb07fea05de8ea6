// The shared fixture's promises that other tests lean on.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "core/app_args.h"
#include "core/error_report.h"
#include "core/globals.h"
#include "tests/support/fixture.h"

namespace {

using TestFixture = kw::test::Fixture;

TEST_F(TestFixture, EndingTheProgramFailsTheTestInsteadOfEndingTheProcess) {
    EXPECT_NONFATAL_FAILURE(kw::end_program_at_once(0), "the program was ended (code 0)");
    // A test's own handler, put back to the real exit, is replaced at the next start.
    kw::set_end_program_handler(nullptr);
}

TEST_F(TestFixture, EveryTestStartsAsBuilt) {
    EXPECT_NONFATAL_FAILURE(kw::end_program_at_once(3), "the program was ended (code 3)");
    EXPECT_TRUE(g_Error_Trapping);
    EXPECT_FALSE(kw::app_args().development_run);
}

class TestFixtureModes : public kw::test::RunModes<> {};

TEST_P(TestFixtureModes, EachRunModeSetsBothSwitches) {
    EXPECT_EQ(g_Error_Trapping, as_built());
    EXPECT_EQ(kw::app_args().development_run, !as_built());
}
KW_RUN_MODES(TestFixtureModes);

}  // namespace
