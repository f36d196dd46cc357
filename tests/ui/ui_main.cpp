// The desktop tests' entry: one offscreen QApplication for the whole program.
#include <QApplication>

#include <gtest/gtest.h>

#include "base/allocator.h"

int main(int argc, char** argv) {
    // The desktop's own allocator settings, so its tests run as it does.
    base::fixLargeBlockThreshold();
    // Listing the tests runs this program too, without CTest's environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
