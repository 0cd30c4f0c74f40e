// Drives the real windows through one export as a user would (the about dialog's OK, "Find Database" on a
// sample database, a form highlighted, "Select All", "Export Data"). Saves a picture of the whole screen with
// the preview of the highlighted form as PREVIEW.png, and one while the run's message box is up as
// OUTPUT.png. Usage: ui_export_screenshot OUTPUT.png PREVIEW.png [DATABASE_DIR] [Qt options]; without a
// database directory a small database is written for the run. Run by scripts/screenshot-ui.

#include "environment/Environment.h"
#include "tools/testwriter/TestWriter.h"
#include "ui/logic/SystemProcess.h"
#include "ui/qt/Windows.h"

#include <QApplication>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <filesystem>
#include <string>

namespace tw = corvane::testwriter;
using namespace corvane;
using namespace corvane::ui;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: ui_export_screenshot OUTPUT.png PREVIEW.png [DATABASE_DIR]\n");
        return 2;
    }
    const QString output = QString::fromLocal8Bit(argv[1]);
    const QString previewOutput = QString::fromLocal8Bit(argv[2]);
    const std::string sample = argc > 3 ? std::filesystem::absolute(argv[3]).string() + "/" : std::string();
    InitEnvironment(0);

    const tw::TempDir dir;
    tw::WriteDatabase(dir / "db",
                      {.Version = 5,
                       .Name = "Garden Centre",
                       .Forms = {{.Name = "Customers",
                                  .Fields = {tw::TextField("Name", 12), tw::WholeNumber("Visits", 2)},
                                  .Records = {{.Values = {{"Name", "Caf\x82 Rose"}, {"Visits", 3}}},
                                              {.Values = {{"Name", "M\x81ller"}, {"Visits", 7}}}}},
                                 {.Name = "Plants",
                                  .Fields = {tw::TextField("Kind", 12)},
                                  .Records = {{.Values = {{"Kind", "Fern"}}}}}},
                       .Configuration = tw::ConfigurationSpec{}});
    std::filesystem::create_directories(dir / "out");
    const std::string settings = (dir / "corvane.ini").string();
    tw::WriteFile(settings, "[paths]\ndestination=" + (dir / "out").string() +
                                "\nsource=" + (sample.empty() ? dir.Dir() + "db/" : sample) +
                                "\n[export]\ncharacters=default\n");

    TSystemProcess process(settings);
    TMainWindow window(process);
    int status = 1;
    bool previewed = false;
    bool exported = false;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->isVisible() || modal->property("driven").toBool()) {
            if (modal == nullptr && !previewed && window.ListBox1->count() > 0) {
                previewed = true;
                // The form with the most to show: the one with the most records.
                int best = 0;
                for (int i = 0; i < window.ListBox1->count(); ++i) {
                    if (window.ListBox1->item(i)->text() == QStringLiteral("Customers")) {
                        best = i;
                    }
                }
                window.ListBox1->setCurrentRow(best);
                QTimer::singleShot(800, &window, [&] {
                    const QPixmap shot = window.screen()->grabWindow(0);
                    if (!shot.save(previewOutput)) {
                        std::fprintf(stderr, "cannot save %s\n", previewOutput.toLocal8Bit().constData());
                        QApplication::exit();
                    }
                    std::fprintf(stderr, "preview: %s\n",
                                 window.PreviewTitle->text().toLocal8Bit().constData());
                    exported = true;
                    // From a timer of its own, so that this one drives the message box the run ends with.
                    QTimer::singleShot(0, &window, [&window] {
                        window.CheckBox1->click();
                        window.Button3->click();
                    });
                });
            }
            return;
        }
        modal->setProperty("driven", true);
        if (auto* about = qobject_cast<TBtnBottomDlg*>(modal)) {
            about->OKBtn->click();
            QTimer::singleShot(200, &window, [&window] { window.Button1->click(); });
        } else if (auto* selection = qobject_cast<TSelectionDialog*>(modal)) {
            selection->DatabaseListBox->setCurrentRow(0);
            selection->BitBtn1->click();
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            // Time to paint, then the whole screen.
            QTimer::singleShot(800, box, [&, box] {
                const QPixmap shot = box->screen()->grabWindow(0);
                status = shot.save(output) ? 0 : 1;
                std::fprintf(stderr, "message box: %s\n", box->text().toLocal8Bit().constData());
                // "No" to opening the folder: nothing outside this program is started.
                QAbstractButton* no = box->button(QMessageBox::No);
                if (no != nullptr) {
                    no->click();
                } else {
                    box->accept();
                }
                QTimer::singleShot(100, &app, [] { QApplication::exit(); });
            });
        }
    });
    driver.start(50);
    QTimer::singleShot(30000, &app, [] {
        std::fprintf(stderr, "the export did not end with a message box within 30 seconds\n");
        QApplication::exit();
    });
    window.show();
    window.activateWindow();
    app.exec();
    return status;
}
