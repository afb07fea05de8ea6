// Test main: offscreen Qt, a fixed locale, the key tracker, an end of the program that
// fails the test, then every test.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLocale>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/keys.h"
#include "tests/support/fixture.h"
#include "tests/support/sanitizer_options.h"

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // A private runtime folder when the session has none (CI): Qt wants one.
    std::string own_runtime;
    if (!std::getenv("XDG_RUNTIME_DIR")) {
        char runtime[] = "/tmp/kw-test-runtime-XXXXXX";
        if (::mkdtemp(runtime)) {
            own_runtime = runtime;
            ::setenv("XDG_RUNTIME_DIR", runtime, 1);
        }
    }
    ::setenv("LC_ALL", "C", 1);
    std::setlocale(LC_ALL, "C");
    QLocale::setDefault(QLocale::c());
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    platform::keys::install();
    kw::test::fail_on_end_of_program();
    const int result = RUN_ALL_TESTS();
    if (!own_runtime.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(own_runtime, ec);
    }
    return result;
}
