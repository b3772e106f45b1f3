// The Qt window on a screen scaled to 150 %: the settings file holds screen pixels, while Qt
// places the window in logical ones.
#include <cstdlib>

namespace {
// Before the test program's QApplication exists.
const bool gScaled = [] {
    ::setenv("QT_SCALE_FACTOR", "1.5", 1);
    return true;
}();
}  // namespace

#include "support/QtSupport.h"

#include <QScreen>

#include "support/TempDir.h"
#include "ui/qt/MainForm.h"

namespace kelvaro::uitest {
namespace {

using testsupport::ReadWholeFile;
using testsupport::TTempDir;

TEST(TScaledWindow, ThePositionIsStoredAndReadInScreenPixels) {
    ASSERT_TRUE(gScaled);
    ASSERT_DOUBLE_EQ(QGuiApplication::primaryScreen()->devicePixelRatio(), 1.5);
    TTempDir exe;
    exe.WriteFile("kelvaro.ini", "[WindowPos]\nX=120\nY=60\n");
    {
        ui::TForm1 form(ui::TFormOptions{exe.Path(), exe / "kelvaro.ini"});
        EXPECT_EQ(form.pos(), QPoint(80, 40));  // X=120 screen pixels, not 180
        form.move(100, 60);
    }
    const std::string ini = ReadWholeFile(exe / "kelvaro.ini");
    EXPECT_NE(ini.find("X=150"), std::string::npos) << ini;
    EXPECT_NE(ini.find("Y=90"), std::string::npos) << ini;
}

TEST(TScaledWindow, TheDefaultPositionCentresInScreenPixels) {
    TTempDir exe;
    ui::TForm1 form(ui::TFormOptions{exe.Path(), exe / "kelvaro.ini"});
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QSize outer = form.frameGeometry().size().isEmpty() ? form.size() : form.frameGeometry().size();
    // Centred on the screen's width, whatever the unit: within a pixel of rounding.
    EXPECT_NEAR(form.pos().x(), (screen.width() - outer.width() - 8) / 2.0, 2.0);
}

}  // namespace
}  // namespace kelvaro::uitest
