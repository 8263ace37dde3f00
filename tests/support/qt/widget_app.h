#pragma once

// The QApplication that widget tests need, on the offscreen platform.

namespace testing_support {

// Creates the process's QApplication on first use (offscreen unless
// QT_QPA_PLATFORM says otherwise). Call on the main thread before making widgets;
// do not mix with EnsureQtApplication in one test binary.
void EnsureWidgetApplication();

}  // namespace testing_support
