#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Host/Window/HostWindow.h"

namespace {

// Tests and CI never open a window: these check only that nothing is shown without one.
TEST(HostWindow, NotInteractiveUnderCiOrWhenAskedNot) {
    const char* old = std::getenv("CI");
    std::string saved = old ? old : "";
    setenv("CI", "true", 1);
    EXPECT_FALSE(HostWindow::interactive());
    unsetenv("CI");
    setenv("DV_NO_WINDOW", "1", 1);
    EXPECT_FALSE(HostWindow::interactive());
    unsetenv("DV_NO_WINDOW");
    if (old)
        setenv("CI", saved.c_str(), 1);
}

TEST(HostWindow, PresentWithoutAWindowShowsNothing) {
    HostWindow w;
    GsFrame f;
    f.width = 2;
    f.height = 1;
    f.pixels = {0xFF0000, 0x00FF00};
    EXPECT_FALSE(w.isOpen());
    EXPECT_FALSE(w.present(f));
    w.close();
}

} // namespace
