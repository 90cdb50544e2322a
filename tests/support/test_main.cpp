// Test entry point: on Windows a crash must fail the test, not open a dialog.
#include <gtest/gtest.h>

#if defined(_WIN32)
#  include <windows.h>
#endif

int main(int argc, char** argv) {
#if defined(_WIN32)
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
#endif
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
