// The Qt windows under a real window manager (tests/ui/qt/under-window-manager runs these on Xvfb with
// openbox): the frame it adds, where it places windows and the close requests it sends. On any other
// platform (the offscreen one of the other tests) they are skipped.

#include "environment/Environment.h"
#include "tools/testwriter/TestWriter.h"
#include "ui/logic/SystemProcess.h"
#include "ui/qt/Windows.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>

namespace tw = corvane::testwriter;
using namespace corvane;
using namespace corvane::ui;

namespace {

bool Until(const std::function<bool()>& condition, int ms = 5000) {
    for (int waited = 0; waited < ms; waited += 20) {
        if (condition()) {
            return true;
        }
        QTest::qWait(20);
    }
    return condition();
}

// Answers the about dialog and the message boxes that become active.
class Answers {
public:
    explicit Answers(std::function<void(QMessageBox*)> onBox) : onBox_(std::move(onBox)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal == nullptr || !modal->isVisible() || modal == last_) {
                return;
            }
            last_ = modal;
            if (auto* about = qobject_cast<TBtnBottomDlg*>(modal)) {
                about->accept();
            } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                onBox_(box);
            }
        });
        timer_.start(20);
    }

private:
    std::function<void(QMessageBox*)> onBox_;
    QTimer timer_;
    QPointer<QWidget> last_;
};

class WindowManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
            GTEST_SKIP() << "needs an X server with a window manager (tests/ui/qt/under-window-manager)";
        }
        ::setenv("XDG_DATA_HOME", (dir.Path() / "data").c_str(), 1);
        InitEnvironment(0);
    }

    // Shows window and waits until the window manager has framed it.
    static bool ShownAndFramed(QWidget& window) {
        window.show();
        return QTest::qWaitForWindowExposed(&window) &&
               Until([&] { return window.frameGeometry() != window.geometry(); });
    }

    tw::TempDir dir;
};

} // namespace

// Four starts in a row: the window and the selection dialog open where and as large as they were left, not a
// frame larger each time.
TEST_F(WindowManagerTest, TheWindowAndTheSelectionDialogKeepTheirSizeAcrossStarts) {
    Answers answers([](QMessageBox* box) { box->accept(); });
    const std::string settings = (dir / "corvane.ini").string();
    TSystemProcess process(settings);
    std::vector<TPlacement> mains;
    std::vector<TPlacement> selections;
    for (int start = 0; start < 4; ++start) {
        TMainWindow window(process);
        ASSERT_TRUE(ShownAndFramed(window)) << "start " << start;
        TSelectionDialog& selection = *window.SelectionDialog();
        if (start == 0) {
            ApplyPlacement(&window, {90, 70, 900, 640});
            ASSERT_TRUE(Until([&] { return window.geometry() == QRect(90, 70, 900, 640); }))
                << window.geometry().x() << "," << window.geometry().y() << " " << window.width() << "x"
                << window.height();
        }
        // The selection dialog is shown once (it then remembers where it stood) and closed.
        QTimer::singleShot(0, &selection, [&] {
            if (start == 0) {
                ApplyPlacement(&selection, {300, 200, 500, 260});
            }
            QTimer::singleShot(300, &selection, [&] { selection.BitBtn2->click(); });
        });
        selection.exec();
        QTest::qWait(100);
        mains.push_back(PlacementOf(&window));
        selections.push_back(PlacementOf(&selection));
        window.Logic().SourceDirectory = dir.Dir(); // nothing but the placements changes between starts
        window.close();
        QTest::qWait(50);
    }
    for (std::size_t i = 1; i < mains.size(); ++i) {
        EXPECT_EQ(mains[i].Width, mains[0].Width) << "start " << i;
        EXPECT_EQ(mains[i].Height, mains[0].Height) << "start " << i;
        EXPECT_EQ(mains[i].X, mains[0].X) << "start " << i;
        EXPECT_EQ(mains[i].Y, mains[0].Y) << "start " << i;
        EXPECT_EQ(selections[i].Width, selections[0].Width) << "start " << i;
        EXPECT_EQ(selections[i].Height, selections[0].Height) << "start " << i;
    }
    EXPECT_EQ(mains[0].Width, 900);
    EXPECT_EQ(mains[0].Height, 640);
}

// The window manager's close request (the title bar's close, Alt+F4) during an export, while the progress
// dialog is up, asks whether to stop; a yes stops the run and closes the window.
TEST_F(WindowManagerTest, ClosingFromTheWindowManagerDuringAnExportAsks) {
    const auto db = dir / "db";
    tw::WriteDatabase(
        db,
        {.Version = 3,
         .Name = "Shop",
         .Forms =
             {{.Name = "Alpha", .Fields = {tw::TextField("A", 4)}, .Records = {{.Values = {{"A", "a1"}}}}},
              {.Name = "Beta", .Fields = {tw::TextField("B", 4)}, .Records = {{.Values = {{"B", "b1"}}}}}},
         .Configuration = tw::ConfigurationSpec{}});
    std::filesystem::create_directories(dir / "out");
    const std::string settings = (dir / "corvane.ini").string();
    tw::WriteFile(settings, "[paths]\ndestination=" + (dir / "out").string() + "\nsource=" + dir.Dir() +
                                "db/\ndatabase=" + dir.Dir() + "db/RDRRAAAA.DBM\n");
    std::vector<std::string> asked;
    Answers answers([&](QMessageBox* box) {
        asked.push_back(box->text().toStdString());
        QAbstractButton* yes = box->button(QMessageBox::Yes);
        (yes != nullptr ? yes : box->button(QMessageBox::Ok))->click();
    });
    TSystemProcess process(settings);
    TMainWindow window(process);
    ASSERT_TRUE(ShownAndFramed(window));
    ASSERT_EQ(window.ListBox1->count(), 2);
    window.CheckBox1->click();
    window.Progress().SetShowAfter(0); // the progress dialog is up from the first report

    // At the run's first report: the window manager is asked to close the window, and the run waits until
    // the question has been answered.
    bool progressShown = false;
    bool questionDuringRun = false;
    QTimer::singleShot(0, &window, [&] {
        progressShown = window.Progress().Dialog() != nullptr && window.Progress().Dialog()->isVisible();
        const int status =
            QProcess::execute(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"),
                                                         QStringLiteral("0x%1").arg(window.winId(), 0, 16)});
        EXPECT_EQ(status, 0) << "wmctrl";
        questionDuringRun = Until([&] { return !asked.empty(); });
    });
    window.Button3->click();
    EXPECT_TRUE(progressShown);
    EXPECT_TRUE(questionDuringRun) << "the close request reached the window during the run";
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked[0], kStopExportQuestion);
    EXPECT_TRUE(Until([&] { return !window.isVisible(); })) << "a yes stops the run and closes the window";
    EXPECT_FALSE(std::filesystem::exists(dir / "out" / "Beta.csv"));
}
