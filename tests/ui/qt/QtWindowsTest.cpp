// The real Qt windows on the offscreen platform: their controls, and one whole run through the widgets.

#include "environment/Environment.h"
#include "export/ExportRun.h"
#include "tools/testwriter/TestWriter.h"
#include "ui/logic/AboutText.h"
#include "ui/logic/SystemProcess.h"
#include "ui/qt/Windows.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>

namespace tw = corvane::testwriter;
using namespace corvane;
using namespace corvane::ui;

namespace {

// Runs handler on every modal dialog that becomes active, from a timer that also fires inside the dialogs'
// own event loops.
class ModalDriver {
public:
    // The lambda captures this, so the driver must stay where it was built while its timer runs.
    // The check repeats every 20 ms, and a QTimer is served by any event loop of the thread, so
    // the handler also runs while a dialog's own exec loop blocks the test. Each test declares the
    // driver after the variables its handler writes, so those outlive the timer.
    explicit ModalDriver(std::function<void(QWidget*)> handler) : handler_(std::move(handler)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            // The progress dialog of a run is not modal (the window must still take its close request).
            if (modal == nullptr) {
                // A progress dialog only counts when no modal widget is active. If several are
                // visible, the last one in the top-level list is taken.
                for (QWidget* widget : QApplication::topLevelWidgets()) {
                    if (qobject_cast<QProgressDialog*>(widget) != nullptr && widget->isVisible()) {
                        modal = widget;
                    }
                }
            }
            // A guarded pointer: a dialog opened after another one was destroyed may reuse its address.
            if (modal && modal->isVisible() && modal != last_) {
                // This is set before the handler runs. A handler that opens a nested modal then
                // does not see the same dialog handled again when the timer fires inside that
                // loop.
                last_ = modal;
                handler_(modal);
            } else if (!modal) {
                // Forgetting the last dialog once no modal is left lets a dialog object that is
                // hidden and shown again be handled again. This needs at least one tick to fall
                // between the two showings.
                last_ = nullptr;
            }
        });
        timer_.start(20);
    }

private:
    std::function<void(QWidget*)> handler_;
    QTimer timer_;
    QPointer<QWidget> last_;
};

// Polls every 20 ms with QTest::qWait, which processes events, so timers such as ModalDriver's
// keep firing. With the default 5000 ms the condition is checked 250 times and then once more, and
// that last result is returned.
bool WaitFor(const std::function<bool()>& condition, int ms = 5000) {
    for (int waited = 0; waited < ms; waited += 20) {
        if (condition()) {
            return true;
        }
        QTest::qWait(20);
    }
    return condition();
}

// Turns Qt strings into std::string, so gtest compares them with std::string values and prints
// them readably in failure messages.
std::string Text(const QString& s) {
    return s.toStdString();
}

// The visible dialogs other than except: none may stand beside a message box.
std::vector<std::string> OtherVisibleDialogs(const QWidget* except) {
    // Each entry reads as the window title followed by the class name in parentheses, so a failure
    // message shows which dialog stood beside the box.
    std::vector<std::string> names;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget != except && widget->isVisible() && qobject_cast<QDialog*>(widget)) {
            names.push_back(Text(widget->windowTitle()) + " (" + widget->metaObject()->className() + ")");
        }
    }
    return names;
}

// The visible progress dialogs of a window.
int VisibleProgressDialogs(const QWidget& window) {
    int count = 0;
    // findChildren searches recursively by default, so a progress dialog parented anywhere below
    // the window is counted.
    for (const QProgressDialog* dialog : window.findChildren<QProgressDialog*>()) {
        count += dialog->isVisible() ? 1 : 0;
    }
    return count;
}

// The settings file of a window that starts in source and exports into destination.
std::string WriteSettings(const tw::TempDir& dir, const std::string& destination, const std::string& source) {
    // Only the [paths] section is written. The window starts from its defaults for everything
    // else, and the returned path is given to TSystemProcess.
    const std::string settings = (dir / "corvane.ini").string();
    tw::WriteFile(settings, "[paths]\ndestination=" + destination + "\nsource=" + source + "\n");
    return settings;
}

// The button that dismisses a message box without doing anything: OK, or No for a question.
QAbstractButton* Dismiss(QMessageBox* box) {
    // For a question such as "Open the destination folder?", No is pressed, so the test never
    // opens a folder. When the box has no Ok and no No button, this returns null.
    QAbstractButton* ok = box->button(QMessageBox::Ok);
    return ok != nullptr ? ok : box->button(QMessageBox::No);
}

// Each test gets its own temporary directory in dir. It is built before SetUp, so its path can be
// used for XDG_DATA_HOME.
class QtWindowsTest : public ::testing::Test {
protected:
    // The variable is set before InitEnvironment(0) runs, so the environment set up there uses a
    // data directory inside the test's own temporary directory.
    void SetUp() override {
        ::setenv("XDG_DATA_HOME", (dir.Path() / "data").c_str(), 1);
        InitEnvironment(0);
    }
    tw::TempDir dir;
};

} // namespace

// The window is built but not shown for the caption and default checks; it is shown later only for
// the checks of geometry.
TEST_F(QtWindowsTest, MainWindowControls) {
    TSystemProcess process((dir / "corvane.ini").string());
    TMainWindow window(process);
    EXPECT_EQ(Text(window.windowTitle()),
              "DataEase Data Extraction - Corvane 2009 Build:" + corvane::Environment.BuildStamp);

    struct Caption {
        QAbstractButton* Button;
        const char* Text;
    };
    // Each caption with its Alt shortcut: the letter after "&", one letter per control.
    const Caption captions[] = {
        {window.Button1, "&Find Database"},
        {window.Button2, "&Quit"},
        {window.AboutButton, "&About"},
        {window.Button3, "E&xport Data"},
        {window.Button4, "..."},
        {window.FieldNameCheckBox, "Text Q&ualifier"},
        {window.CheckBox1, "&Select All"},
        {window.LiveCheckBox, "&Live"},
        {window.DeletedCheckBox, "D&eleted"},
        {window.BeyondCountCheckBox, "Also the records &past the dictionary's count"},
        {window.DateRadioGroup->button(0), "&British Dates (dd/mm/yyyy)"},
        {window.DateRadioGroup->button(1), "Ameri&can Dates (mm/dd/yyyy)"},
        {window.DateRadioGroup->button(2), "&Metric Dates (yyyy/mm/dd)"},
        {window.DateRadioGroup->button(3), "&ISO dates (yyyy-mm-dd), every date"},
        {window.NumericNullRadioGroup->button(0), "Zer&o"},
        {window.NumericNullRadioGroup->button(1), "Blan&k"},
    };
    // Collects the Alt letters of every button and labelled control, so each letter can then be
    // checked for use by one control only.
    QString shortcuts;
    for (const Caption& c : captions) {
        EXPECT_EQ(Text(c.Button->text()), c.Text);
        const qsizetype amp = c.Button->text().indexOf(QLatin1Char('&'));
        if (amp >= 0) {
            // The letter is lowered so that "&B" and "&b" would count as the same shortcut. For
            // example, "E&xport Data" adds 'x'.
            shortcuts += c.Button->text().at(amp + 1).toLower();
        }
    }
    // A label with an Alt letter needs a buddy, because the shortcut moves focus to that buddy.
    for (QLabel* label : window.findChildren<QLabel*>()) {
        const qsizetype amp = label->text().indexOf(QLatin1Char('&'));
        if (amp >= 0) {
            EXPECT_NE(label->buddy(), nullptr) << Text(label->text());
            shortcuts += label->text().at(amp + 1).toLower();
        }
    }
    // A repeated letter fails once for each of its occurrences, and the message names the letter.
    for (const QChar c : shortcuts) {
        EXPECT_EQ(shortcuts.count(c), 1) << "the shortcut " << Text(QString(c)) << " is taken twice";
    }
    // 15 of the captions above hold an "&" (all but "..."), so the labels must give 5 more letters
    // to reach 20.
    EXPECT_EQ(shortcuts.size(), 20) << Text(shortcuts);
    EXPECT_EQ(Text(window.DateRadioGroupBox->title()), "Output Dates");
    EXPECT_EQ(Text(window.NumericNullRadioGroupBox->title()), "Numeric Null Values");

    EXPECT_EQ(window.DateRadioGroup->checkedId(), 0);
    EXPECT_EQ(window.NumericNullRadioGroup->checkedId(), 0);
    EXPECT_FALSE(window.FieldNameCheckBox->isChecked());
    EXPECT_FALSE(window.CheckBox1->isChecked());
    EXPECT_TRUE(window.LiveCheckBox->isChecked());
    EXPECT_FALSE(window.DeletedCheckBox->isChecked());
    EXPECT_FALSE(window.BeyondCountCheckBox->isChecked());
    EXPECT_EQ(Text(window.DelimiterEdit->text()), ",");
    // Three characters is the length of "Tab", the longest text the delimiter edit has to take.
    EXPECT_EQ(window.DelimiterEdit->maxLength(), 3) << "room for \"Tab\"";
    EXPECT_NE(window.DelimiterBox->findText(QStringLiteral("Tab")), -1);
    EXPECT_EQ(Text(window.Edit1->text()), "csv");
    // Three characters typed at most.
    window.Edit1->clear();
    QTest::keyClicks(window.Edit1, QStringLiteral("abcd"));
    EXPECT_EQ(Text(window.Edit1->text()), "abc");
    // Puts the default extension back after the typing check.
    window.Edit1->setText(QStringLiteral("csv"));
    EXPECT_FALSE(window.DirectoryEdit->isReadOnly()) << "the destination can be typed";
    EXPECT_EQ(window.ListBox1->count(), 0);
    EXPECT_EQ(Text(window.Label1->text()), "");
    // The program's own icon, drawn at the sizes a desktop asks for.
    const QList<QSize> iconSizes = window.windowIcon().availableSizes();
    EXPECT_TRUE(iconSizes.contains(QSize(16, 16)));
    EXPECT_TRUE(iconSizes.contains(QSize(256, 256)));
    // The selection dialog must carry the same set of icon sizes as the main window.
    EXPECT_EQ(window.SelectionDialog()->windowIcon().availableSizes(), iconSizes);
    EXPECT_EQ(Text(window.FormatBox->itemText(0)), "Delimited text");
    EXPECT_EQ(Text(window.CharactersBox->itemText(0)), "As stored");

    // Layout heights and child positions are only final once the window is shown and exposed, so
    // the geometry checks come after this.
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The control area must be exactly kControlAreaHeight and the bottom strip exactly 41 pixels;
    // the list takes the rest.
    EXPECT_EQ(window.findChild<QWidget*>(QStringLiteral("ControlArea"))->height(), kControlAreaHeight);
    EXPECT_EQ(window.findChild<QWidget*>(QStringLiteral("BottomStrip"))->height(), 41);
    EXPECT_GT(window.ListBox1->height(), 50) << "the check list fills the middle";
    EXPECT_TRUE(window.Button1->isVisible());
    EXPECT_TRUE(window.Button3->isVisible());
    // Nothing of the control area lies outside the window.
    for (QWidget* child : window.findChildren<QWidget*>()) {
        if (child->isVisible()) {
            // Maps each child's top-left corner into window coordinates. QRect::contains with a
            // rectangle requires the whole child to lie inside.
            const QRect r(child->mapTo(&window, QPoint(0, 0)), child->size());
            EXPECT_TRUE(window.rect().contains(r)) << Text(child->objectName());
        }
    }
    window.hide();
}

// Both dialogs are taken from the window without being shown; their titles, fixed sizes and
// captions are checked as built.
TEST_F(QtWindowsTest, DialogControls) {
    TSystemProcess process((dir / "corvane.ini").string());
    TMainWindow window(process);
    TSelectionDialog* selection = window.SelectionDialog();
    EXPECT_EQ(Text(selection->windowTitle()), "Database Selection");
    EXPECT_EQ(selection->size(), QSize(419, 151));
    EXPECT_EQ(Text(selection->Button1->text()), "...");
    EXPECT_EQ(Text(selection->Button2->text()), "Up Folder");
    EXPECT_EQ(Text(selection->BitBtn1->text()), "O.K.");
    EXPECT_EQ(Text(selection->BitBtn2->text()), "Cancel");
    EXPECT_FALSE(selection->DatabaseListBox->isSortingEnabled());
    EXPECT_TRUE(selection->font().bold());

    TBtnBottomDlg* about = window.AboutDialog();
    EXPECT_EQ(Text(about->windowTitle()), "About Corvane");
    EXPECT_EQ(about->size(), QSize(595, 474));
    EXPECT_EQ(Text(about->OKBtn->text()), "OK");
    EXPECT_TRUE(about->Memo1->isReadOnly());
    // The memo must hold AboutText exactly. Its first block is the text before the first line
    // break, so the second check pins the opening sentence.
    EXPECT_EQ(about->Memo1->toPlainText().toStdString(), AboutText());
    EXPECT_EQ(
        Text(about->Memo1->document()->firstBlock().text()),
        "Corvane provides a rapid means of extracting data from DataEase tables.  It will handle 4.x, ");
}

// The database has two forms, and Orders holds one deleted record. The whole run is driven by
// clicks and keys only, with dialogs answered by the driver.
TEST_F(QtWindowsTest, OneExportRunThroughTheWidgets) {
    const auto db = dir / "db";
    tw::WriteDatabase(db,
                      {.Version = 3,
                       .Name = "Shop",
                       .Forms = {{.Name = "Orders",
                                  .Fields = {tw::TextField("Item", 8), tw::WholeNumber("Qty", 2)},
                                  .Records = {{.Values = {{"Item", "Pen"}, {"Qty", 3}}},
                                              {.Deleted = true, .Values = {{"Item", "Gone"}, {"Qty", 1}}}}},
                                 {.Name = "Customers",
                                  .Fields = {tw::TextField("Name", 10)},
                                  .Records = {{.Values = {{"Name", "Smith"}}}}}},
                       .Configuration = tw::ConfigurationSpec{}});
    std::filesystem::create_directories(dir / "out");
    const std::string settings = (dir / "corvane.ini").string();
    // The settings name the destination and source folders but no database, so Find Database has
    // to be used to open one.
    tw::WriteFile(settings,
                  "[paths]\ndestination=" + (dir / "out").string() + "\nsource=" + dir.Dir() + "db/\n");

    // These are written by the driver's handler through references, so they are declared before
    // the driver.
    int aboutShown = 0;
    std::vector<std::string> messages;
    std::vector<std::string> listed;
    std::vector<std::string> beside;
    // Dialogs are told apart with qobject_cast. TBtnBottomDlg is the About dialog, as the window's
    // AboutDialog() returns that type.
    ModalDriver driver([&](QWidget* modal) {
        if (auto* about = qobject_cast<TBtnBottomDlg*>(modal)) {
            ++aboutShown;
            QTest::mouseClick(about->OKBtn, Qt::LeftButton);
        } else if (auto* selection = qobject_cast<TSelectionDialog*>(modal)) {
            for (int i = 0; i < selection->DatabaseListBox->count(); ++i) {
                listed.push_back(Text(selection->DatabaseListBox->item(i)->text()));
            }
            // Picks the first listed database and presses "O.K." to open it.
            selection->DatabaseListBox->setCurrentRow(0);
            QTest::mouseClick(selection->BitBtn1, Qt::LeftButton);
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            messages.push_back(Text(box->text()));
            beside = OtherVisibleDialogs(box);
            // Dismiss gives No to the closing question, so the destination folder is not opened.
            QTest::mouseClick(Dismiss(box), Qt::LeftButton);
        }
    });

    TSystemProcess process(settings);
    TMainWindow window(process);
    window.show();
    // The About dialog is expected to open when the window is activated, not when it is only
    // shown.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(WaitFor([&] { return aboutShown == 1; }))
        << "the about dialog opens when the window is activated";
    EXPECT_EQ(Text(window.DirectoryEdit->text()), (dir / "out").string());

    // The selection dialog runs modally inside this click. The driver handles it from its timer
    // within that loop, so listed is already filled when mouseClick returns.
    QTest::mouseClick(window.Button1, Qt::LeftButton);
    EXPECT_EQ(listed, (std::vector<std::string>{"4.x  Shop"}));
    EXPECT_EQ(Text(window.windowTitle()), "DataEase Data Extraction: Shop");
    ASSERT_EQ(window.ListBox1->count(), 2);
    // Customers is listed first even though Orders was written first.
    EXPECT_EQ(Text(window.ListBox1->item(0)->text()), "Customers");
    EXPECT_EQ(Text(window.ListBox1->item(1)->text()), "Orders");

    // "Select All" checks every form in the list.
    QTest::mouseClick(window.CheckBox1, Qt::LeftButton);
    EXPECT_EQ(window.ListBox1->item(0)->checkState(), Qt::Checked);
    EXPECT_EQ(window.ListBox1->item(1)->checkState(), Qt::Checked);
    // "Deleted" on brings the deleted "Gone" record into Orders.csv. "Text Qualifier" on makes the
    // header names quoted: compare the unquoted "A" header in the closing test.
    QTest::mouseClick(window.DeletedCheckBox, Qt::LeftButton);
    QTest::mouseClick(window.FieldNameCheckBox, Qt::LeftButton);
    window.DelimiterEdit->clear();
    QTest::keyClicks(window.DelimiterEdit, ";");
    EXPECT_EQ(Text(window.DelimiterEdit->text()), ";");

    // The export runs inside this click, so the driver both meets the completion box and records
    // what else is visible beside it.
    QTest::mouseClick(window.Button3, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return !messages.empty(); }));
    EXPECT_EQ(messages,
              (std::vector<std::string>{"Exports complete.\n\nCustomers.csv: 1 record\nOrders.csv: 2 "
                                        "records\n\nOpen the destination folder?"}));
    EXPECT_TRUE(beside.empty()) << "the message box is the only dialog shown: " << beside.front();
    // Longer than the progress dialog's delay: none appears after the run.
    QTest::qWait(TQtProgress::kShowAfterMs + 300);
    EXPECT_EQ(VisibleProgressDialogs(window), 0);
    // Still one message after the wait, so the run shows nothing more after it ends.
    EXPECT_EQ(messages.size(), 1u);
    // Rows are separated by semicolons and end in CRLF. Text is quoted and whole numbers are not.
    EXPECT_EQ(tw::ReadFileText(dir / "out" / "Orders.csv"),
              "\"Item\";\"Qty\"\r\n\"Pen\";3\r\n\"Gone\";1\r\n");
    EXPECT_EQ(tw::ReadFileText(dir / "out" / "Customers.csv"), "\"Name\"\r\n\"Smith\"\r\n");
    EXPECT_TRUE(window.isEnabled());
    EXPECT_TRUE(window.Button3->isEnabled()) << "controls are enabled again after the run";

    // Quit hides the window, and the settings file is written by then.
    QTest::mouseClick(window.Button2, Qt::LeftButton);
    EXPECT_FALSE(window.isVisible());
    // The choices of the run are remembered beside the paths.
    const std::string written = tw::ReadFileText(settings);
    // The opened database is stored after the two paths. The [window] section holds the window's
    // placement, whose value is not checked here.
    EXPECT_TRUE(written.starts_with("[paths]\ndestination=" + (dir / "out").string() +
                                    "\nsource=" + dir.Dir() + "db/\ndatabase=" + dir.Dir() +
                                    "db/RDRRAAAA.DBM\n[window]\nmain="))
        << written;
    // The [export] section ends the file. It stores each choice of this run: quoted names on, ";"
    // quoted as the delimiter, deleted records on, and the others at their defaults.
    EXPECT_TRUE(written.ends_with(
        "[export]\nformat=csv\ncharacters=stored\ndates=british\nnumeric null=zero\n"
        "text qualifier=1\ndelimiter=\";\"\nfile type=csv\nlive=1\ndeleted=1\nbeyond count=0\n"))
        << written;
    // The About dialog showed once in the whole run, not again on later activations.
    EXPECT_EQ(aboutShown, 1);
}

// The database has two forms, Alpha with two records and Beta with one, so a stop after the first
// form can be seen in the output.
TEST_F(QtWindowsTest, ClosingDuringARunAsksThenCancelsAfterTheCurrentFormAndCloses) {
    const auto db = dir / "db";
    tw::WriteDatabase(db, {.Version = 3,
                           .Name = "Shop",
                           .Forms = {{.Name = "Alpha",
                                      .Fields = {tw::TextField("A", 4)},
                                      .Records = {{.Values = {{"A", "a1"}}}, {.Values = {{"A", "a2"}}}}},
                                     {.Name = "Beta",
                                      .Fields = {tw::TextField("B", 4)},
                                      .Records = {{.Values = {{"B", "b1"}}}}}},
                           .Configuration = tw::ConfigurationSpec{}});
    std::filesystem::create_directories(dir / "out");
    const std::string settings = (dir / "corvane.ini").string();
    tw::WriteFile(settings,
                  "[paths]\ndestination=" + (dir / "out").string() + "\nsource=" + dir.Dir() + "db/\n");

    std::vector<std::string> messages;
    ModalDriver driver([&](QWidget* modal) {
        if (auto* about = qobject_cast<TBtnBottomDlg*>(modal)) {
            about->accept();
        } else if (auto* selection = qobject_cast<TSelectionDialog*>(modal)) {
            selection->DatabaseListBox->setCurrentRow(0);
            selection->BitBtn1->click();
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            messages.push_back(Text(box->text()));
            QAbstractButton* yes = box->button(QMessageBox::Yes);
            // The first box, the stop question, gets Yes when it has one. Any later box is
            // dismissed, though none is expected.
            QTest::mouseClick(yes != nullptr && messages.size() == 1 ? yes : Dismiss(box), Qt::LeftButton);
        }
    });
    TSystemProcess process(settings);
    TMainWindow window(process);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::mouseClick(window.Button1, Qt::LeftButton);
    ASSERT_EQ(window.ListBox1->count(), 2);
    // click() emits the signals directly, without needing a mouse position on the widget.
    window.CheckBox1->click();

    // Fires at the first repaint inside the run: the user is asked, says yes, and the run stops after
    // "Alpha"; then the window closes, with no message of the run.
    bool closedDuringRun = false;
    bool visibleAfterQuestion = false;
    // A zero-delay single shot runs at the first event processing after the click starts the run.
    // Running() records that the run was under way at that moment. close() asks the question,
    // which the driver answers with Yes.
    QTimer::singleShot(0, &window, [&] {
        closedDuringRun = window.Progress().Running();
        window.close();
        visibleAfterQuestion = window.isVisible();
    });
    QTest::mouseClick(window.Button3, Qt::LeftButton);
    // The window hides only once the run has stopped after the current form.
    ASSERT_TRUE(WaitFor([&] { return !window.isVisible(); }));
    EXPECT_TRUE(closedDuringRun);
    EXPECT_TRUE(visibleAfterQuestion) << "the window stays until the run has stopped";
    // The stop question is the only box: a stopped run shows no completion message.
    EXPECT_EQ(messages, (std::vector<std::string>{kStopExportQuestion}));
    // Alpha is complete: quotes on the records only, because "Text Qualifier" is off here.
    EXPECT_EQ(tw::ReadFileText(dir / "out" / "Alpha.csv"), "A\r\n\"a1\"\r\n\"a2\"\r\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "out" / "Beta.csv"));
    // The settings file is only checked for its first section; closing must have written it.
    EXPECT_TRUE(tw::ReadFileText(settings).starts_with("[paths]")) << "closed: the settings are written";
}

// Both forms are empty. The failure comes only from the destination, so both forms fail in the
// same way.
TEST_F(QtWindowsTest, OutputsThatCannotBeCreatedAreOneWarningInWords) {
    tw::WriteDatabase(dir / "db", {.Version = 5,
                                   .Name = "Shop",
                                   .Forms = {{.Name = "Alpha", .Fields = {tw::TextField("A", 4)}},
                                             {.Name = "Beta", .Fields = {tw::TextField("B", 4)}}},
                                   .Configuration = tw::ConfigurationSpec{}});
    // Folders where the files would go: neither file can be created.
    const std::string out = dir.Dir() + "out";
    // A directory sits at each output file path, so creating either file fails.
    std::filesystem::create_directories(dir / "out" / "Alpha.csv");
    std::filesystem::create_directories(dir / "out" / "Beta.csv");
    const std::string settings = WriteSettings(dir, out, dir.Dir() + "db/");

    std::vector<std::string> messages;
    std::vector<QMessageBox::Icon> icons;
    std::vector<std::string> beside;
    ModalDriver driver([&](QWidget* modal) {
        if (auto* about = qobject_cast<TBtnBottomDlg*>(modal)) {
            about->accept();
        } else if (auto* selection = qobject_cast<TSelectionDialog*>(modal)) {
            selection->DatabaseListBox->setCurrentRow(0);
            selection->BitBtn1->click();
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            messages.push_back(Text(box->text()));
            icons.push_back(box->icon());
            // Collects the other dialogs seen beside every box, not only the last one, because
            // more than one box could arrive.
            for (const std::string& name : OtherVisibleDialogs(box)) {
                beside.push_back(name);
            }
            QTest::mouseClick(Dismiss(box), Qt::LeftButton);
        }
    });
    TSystemProcess process(settings);
    TMainWindow window(process);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::mouseClick(window.Button1, Qt::LeftButton);
    ASSERT_EQ(window.ListBox1->count(), 2);
    window.CheckBox1->click();
    QTest::mouseClick(window.Button3, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return !messages.empty(); }));
    // Waits past the progress delay, so a box or progress dialog that came late would still be
    // caught by the checks below.
    QTest::qWait(TQtProgress::kShowAfterMs + 300);
    ASSERT_EQ(messages.size(), 1u) << "one box for every failure";
    EXPECT_EQ(icons[0], QMessageBox::Warning);
    // One warning names the count of failed forms, then each form on its own line with the path
    // and the reason.
    EXPECT_EQ(messages[0],
              "Nothing was exported: 2 of 2 forms failed:\nAlpha: Cannot write " + out +
                  "/Alpha.csv: is a directory. Choose another destination.\nBeta: Cannot write " + out +
                  "/Beta.csv: is a directory. Choose another destination.");
    EXPECT_TRUE(beside.empty()) << beside.front();
    EXPECT_EQ(VisibleProgressDialogs(window), 0);
    EXPECT_TRUE(window.Button3->isEnabled());
    window.close();
}

TEST_F(QtWindowsTest, CancelDuringALongRunReportsTheFormsDone) {
    // "Big" holds enough records that its export lasts long enough to be cancelled while it goes on.
    constexpr std::uint64_t kBigRecords = 3'000'000;
    // WriteDataFile is false, so WriteDatabase writes the dictionary for Big but not its 3,000,000
    // records. They are streamed out below without being held in memory.
    tw::FormSpec big{.Name = "Big", .Fields = {tw::TextField("Name", 8), tw::WholeNumber("N", 4)}};
    big.RecordCount = static_cast<std::int32_t>(kBigRecords);
    big.WriteDataFile = false;
    tw::WriteDatabase(
        dir / "db",
        {.Version = 5,
         .Name = "Shop",
         .Forms =
             {{.Name = "Alpha", .Fields = {tw::TextField("A", 4)}, .Records = {{.Values = {{"A", "a1"}}}}},
              big,
              {.Name = "Gamma", .Fields = {tw::TextField("G", 4)}, .Records = {{.Values = {{"G", "g1"}}}}}},
         .Configuration = tw::ConfigurationSpec{}});
    // The record length is taken for version 5, matching the database. Each slot holds an 8-byte
    // text at offset 1, ending just before the 32-bit number at offset 9. For example, index 1234
    // writes "n234" and 1234.
    tw::WriteDataFileStreaming(dir / "db" / tw::DefaultDataFileName("Big"), tw::FormRecordLength(big, 5),
                               kBigRecords, [](std::uint64_t index, tw::Slot& slot) {
                                   slot.Text(1, "n" + std::to_string(index % 1000), 8);
                                   slot.I32(9, static_cast<std::int32_t>(index));
                               });
    std::filesystem::create_directories(dir / "out");
    const std::string settings = WriteSettings(dir, (dir / "out").string(), dir.Dir() + "db/");

    std::vector<std::string> messages;
    std::vector<std::string> beside;
    int progressShown = 0;
    ModalDriver driver([&](QWidget* modal) {
        if (auto* about = qobject_cast<TBtnBottomDlg*>(modal)) {
            about->accept();
        } else if (auto* selection = qobject_cast<TSelectionDialog*>(modal)) {
            selection->DatabaseListBox->setCurrentRow(0);
            selection->BitBtn1->click();
        } else if (auto* progress = qobject_cast<QProgressDialog*>(modal)) {
            ++progressShown;
            auto* cancel = progress->findChild<QPushButton*>();
            // ASSERT in a lambda only returns from the lambda; a missing button shows as a test
            // failure.
            ASSERT_NE(cancel, nullptr);
            QTest::mouseClick(cancel, Qt::LeftButton);
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            messages.push_back(Text(box->text()));
            beside = OtherVisibleDialogs(box);
            QTest::mouseClick(Dismiss(box), Qt::LeftButton);
        }
    });
    TSystemProcess process(settings);
    TMainWindow window(process);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::mouseClick(window.Button1, Qt::LeftButton);
    ASSERT_EQ(window.ListBox1->count(), 3);
    window.CheckBox1->click();
    // The dialog at once, so that the driver cancels while the first form or "Big" goes on.
    window.Progress().SetShowAfter(0);
    QTest::mouseClick(window.Button3, Qt::LeftButton);
    // Up to 60 s, since exporting millions of records can be slow.
    ASSERT_TRUE(WaitFor([&] { return !messages.empty(); }, 60000));
    EXPECT_EQ(progressShown, 1) << "the long run shows its progress";
    // 1 of 3 means Alpha finished, Big was cancelled while running, and Gamma never started.
    EXPECT_EQ(messages, (std::vector<std::string>{"Export cancelled: 1 of 3 forms exported."}));
    EXPECT_TRUE(beside.empty()) << beside.front();
    EXPECT_EQ(tw::ReadFileText(dir / "out" / "Alpha.csv"), "A\r\n\"a1\"\r\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "out" / "Big.csv")) << "a cancelled form leaves no file";
    EXPECT_FALSE(std::filesystem::exists(dir / "out" / "Gamma.csv"));
    EXPECT_EQ(VisibleProgressDialogs(window), 0);
    // The Cancel click must not stay pending after the run, or it would stop the next run.
    EXPECT_FALSE(window.Progress().CancelRequested()) << "a Cancel counts only while its run goes on";
    window.close();
}

// The source folder holds no database; the one to open is typed into the selection dialog's
// directory box.
TEST_F(QtWindowsTest, EnterInTheDirectoryBoxSearchesInsteadOfClosing) {
    tw::WriteDatabase(dir / "typed", {.Version = 5, .Name = "Typed", .Forms = {{.Name = "A"}}});
    std::filesystem::create_directories(dir / "empty");
    const std::string settings = WriteSettings(dir, dir.Dir(), dir.Dir() + "empty/");

    std::vector<std::string> listed;
    bool stillOpen = false;
    ModalDriver driver([&](QWidget* modal) {
        if (auto* about = qobject_cast<TBtnBottomDlg*>(modal)) {
            about->accept();
        } else if (auto* selection = qobject_cast<TSelectionDialog*>(modal)) {
            selection->Edit1->setFocus();
            selection->Edit1->setText(QString::fromStdString((dir / "typed").string()));
            // keyClick delivers the key at once. If Return pressed O.K., the dialog would already
            // be hidden when the next line checks it.
            QTest::keyClick(selection->Edit1, Qt::Key_Return);
            stillOpen = selection->isVisible();
            // The list now shows the typed folder's database, found by the Return press.
            for (int i = 0; i < selection->DatabaseListBox->count(); ++i) {
                listed.push_back(Text(selection->DatabaseListBox->item(i)->text()));
            }
            selection->DatabaseListBox->setCurrentRow(0);
            QTest::keyClick(selection->DatabaseListBox, Qt::Key_Return); // now "O.K." takes the line
        }
    });
    TSystemProcess process(settings);
    TMainWindow window(process);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::mouseClick(window.Button1, Qt::LeftButton);
    EXPECT_TRUE(stillOpen) << "Enter in the directory box does not press O.K.";
    // The version 5 database is listed as "5.x  Typed", as the version 3 one was listed "4.x
    // Shop".
    EXPECT_EQ(listed, (std::vector<std::string>{"5.x  Typed"}));
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(Text(window.windowTitle()), "DataEase Data Extraction: Typed");
    window.close();
}

// A damaged database is named in the selection list instead of raising at every search; choosing it says
// why in words; an error that leaves a handler (the remembered database, damaged since) is shown in words,
// without an exception's class, and the program carries on.
TEST_F(QtWindowsTest, ADamagedDatabaseIsNamedAndErrorsAreShownInWords) {
    std::filesystem::create_directories(dir / "bad");
    // The dictionary file holds a single byte, so reading it ends before its data.
    tw::WriteFile(dir / "bad" / "RDRRAAAA.DBM", std::string("\x05", 1));
    const std::string settings = (dir / "corvane.ini").string();
    const std::string damaged = (dir / "bad" / "RDRRAAAA.DBM").string();
    // The damaged file is also named as the remembered database, so the window's constructor tries
    // to open it.
    tw::WriteFile(settings, "[paths]\nsource=" + dir.Dir() + "bad/\ndatabase=" + damaged + "\n");
    const std::string why = "Cannot read " + damaged +
                            ": the file ends before the data it should hold; it is damaged or is no DataEase "
                            "file. Choose another database, or a copy of this one from a backup.";

    std::vector<std::pair<std::string, std::string>> boxes;
    std::vector<std::string> listed;
    std::string status;
    bool openAfterOk = false;
    ModalDriver driver([&](QWidget* modal) {
        if (auto* about = qobject_cast<TBtnBottomDlg*>(modal)) {
            about->accept();
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            // Both texts are kept: the main text must explain the failure, and the informative
            // text must stay empty.
            boxes.emplace_back(Text(box->text()), Text(box->informativeText()));
            box->accept();
        } else if (auto* selection = qobject_cast<TSelectionDialog*>(modal)) {
            for (int i = 0; i < selection->DatabaseListBox->count(); ++i) {
                listed.push_back(Text(selection->DatabaseListBox->item(i)->text()));
            }
            status = Text(selection->Status->text());
            selection->DatabaseListBox->setCurrentRow(0);
            // From a timer of its own, so that the driver answers the box that "O.K." opens.
            QTimer::singleShot(0, selection, [&, selection] {
                selection->BitBtn1->click();
                // After "O.K." on a damaged entry the selection dialog is still open: the choice
                // was refused.
                openAfterOk = selection->isVisible();
                // Cancel with no database open closes the main window, as checked below.
                selection->BitBtn2->click();
            });
        }
    });
    TSystemProcess process(settings);
    TMainWindow window(process);
    // The first box comes from the constructor alone, before the window is shown.
    ASSERT_EQ(boxes.size(), 1u) << "the remembered database could not be opened";
    EXPECT_EQ(boxes[0].first, why);
    EXPECT_EQ(boxes[0].second, "") << "no exception class";
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::mouseClick(window.Button1, Qt::LeftButton);
    // The damaged file is listed by its file name, with the reason it cannot be opened.
    EXPECT_EQ(listed, std::vector<std::string>{"RDRRAAAA.DBM: damaged, cannot be read"});
    EXPECT_EQ(status, "1 database of this folder cannot be read (marked damaged in the list).");
    EXPECT_TRUE(openAfterOk) << "a damaged database cannot be chosen";
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].first, why);
    EXPECT_FALSE(window.isVisible()) << "cancelling Find Database with no database open closes the window";
    // The source folder stays in the settings even though the database in it could not be opened.
    EXPECT_NE(tw::ReadFileText(settings).find("source=" + dir.Dir() + "bad/\n"), std::string::npos);
}

// The settings hold only a destination folder, so the Browse button (Button4) has a folder to open
// at.
TEST_F(QtWindowsTest, DestinationBrowseOpensAtTheDestinationAndTakesAnyFolder) {
    std::filesystem::create_directories(dir / "out" / "sub");
    std::filesystem::create_directories(dir / "elsewhere");
    const std::string settings = (dir / "corvane.ini").string();
    tw::WriteFile(settings, "[paths]\ndestination=" + (dir / "out").string() + "\n");

    bool canMakeFolder = false;
    std::vector<std::string> openedAt;
    std::vector<std::string> messages;
    ModalDriver driver([&](QWidget* modal) {
        if (auto* about = qobject_cast<TBtnBottomDlg*>(modal)) {
            about->accept();
        } else if (auto* files = qobject_cast<QFileDialog*>(modal)) {
            // The folder the dialog opened at is recorded for each browse, in order.
            openedAt.push_back(Text(files->directory().absolutePath()));
            // A new folder can be made from the dialog.
            const QWidget* newFolder = files->findChild<QWidget*>(QStringLiteral("newFolderButton"));
            canMakeFolder = newFolder != nullptr && newFolder->isVisible() && newFolder->isEnabled();
            // A folder that is not below the destination, typed into the name box as a user would.
            auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(name, nullptr);
            name->setText(QString::fromStdString((dir / "elsewhere").string()));
            // The dialog is accepted after the handler returns, so the typed name is read by the
            // dialog's own accept handling.
            QTimer::singleShot(0, files, [files] { static_cast<QDialog*>(files)->accept(); });
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            messages.push_back(Text(box->text()));
            box->accept();
        }
    });
    TSystemProcess process(settings);
    TMainWindow window(process);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::mouseClick(window.Button4, Qt::LeftButton);
    // A folder outside the old destination is taken as it is.
    EXPECT_EQ(Text(window.DirectoryEdit->text()), (dir / "elsewhere").string());
    QTest::mouseClick(window.Button4, Qt::LeftButton);
    // The second browse opens at the folder chosen by the first one.
    EXPECT_EQ(openedAt, (std::vector<std::string>{(dir / "out").string(), (dir / "elsewhere").string()}));
    EXPECT_TRUE(messages.empty()) << messages.front();
    window.close();
    // Checked after close, since the flag was set inside the first dialog.
    EXPECT_TRUE(canMakeFolder) << "the folder dialog offers a new folder";
}

TEST_F(QtWindowsTest, TheWindowFitsTheScreenWhateverTheMessage) {
    ModalDriver driver([&](QWidget* modal) {
        if (auto* about = qobject_cast<TBtnBottomDlg*>(modal)) {
            about->accept();
        }
    });
    TSystemProcess process((dir / "corvane.ini").string());
    TMainWindow window(process);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QRect screen = window.screen()->availableGeometry();
    // The frame, not only the client area, must fit the available screen.
    EXPECT_TRUE(screen.contains(window.frameGeometry())) << "the default size fits the screen";
    // Two worked sizes: a 1280×1024 screen gives 980×700, and an 800×600 one gives 720×540.
    EXPECT_EQ(TMainWindow::DefaultSize(QRect(0, 0, 1280, 1024)), QSize(980, 700));
    EXPECT_EQ(TMainWindow::DefaultSize(QRect(0, 0, 800, 600)), QSize(720, 540));

    const int width = window.width();
    // A failure in a folder of a long name: one long line without a blank, and many lines.
    const std::string folder = "/" + std::string(1500, 'x');
    std::string many;
    for (int i = 0; i < 40; ++i) {
        // Forty such lines make a text far taller than the strip under the list.
        many += folder + "/Form" + std::to_string(i) + ".csv: IO Error: 30 (Read-only file system)\n";
    }
    for (const std::string& text : {folder + "/Orders.csv: IO Error: 30 (Read-only file system)", many}) {
        // The text is set through the logic layer's label, the way the program reports an outcome.
        window.Logic().Controls.Label1->SetText(text);
        QTest::qWait(50);
        // Neither text may widen the window. Its minimum width stays under the screen's, and the
        // label stays within the window.
        EXPECT_EQ(window.width(), width);
        EXPECT_LT(window.minimumSizeHint().width(), screen.width());
        EXPECT_LE(window.Label1->width(), window.width());
        EXPECT_FALSE(window.Label1->toolTip().isEmpty()) << "the whole text is in the tooltip";
    }
    // The bottom strip keeps its fixed 41 pixels after the long texts.
    EXPECT_EQ(window.findChild<QWidget*>(QStringLiteral("BottomStrip"))->height(), 41);

    // A placement from a larger screen is pulled onto this one.
    window.Logic().Controls.Window->SetPlacement({3000, 2000, 5000, 4000});
    QTest::qWait(50);
    EXPECT_TRUE(screen.contains(window.geometry())) << window.geometry().x() << "," << window.geometry().y();
    window.close();
}

// A plain owner window and content widget stand in the place of the main window, so TQtProgress
// can be checked alone.
TEST_F(QtWindowsTest, ProgressStandsOverTheWindowAndCountsRecords) {
    QWidget owner;
    owner.setGeometry(200, 150, 500, 300);
    QWidget content(&owner);
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    // Content is the widget disabled while a run goes on; owner is the window the dialog is
    // centred over.
    TQtProgress progress(&owner, &content);
    // Zero delay, so the dialog exists as soon as records are reported.
    progress.SetShowAfter(0);

    // The run is 2 forms of 4,000 records in all. The content is disabled from Start on.
    progress.Start(2, 4000);
    EXPECT_FALSE(content.isEnabled());
    progress.FormStarted(0, 2, "Small");
    // Small is done: 1,000 of its 1,000 records.
    progress.Records(1000, 1000);
    progress.FormStarted(1, 2, "Large");
    QTest::qWait(60); // the dialog follows the records at most every 50 ms
    progress.Records(1500, 3000);
    ASSERT_NE(progress.Dialog(), nullptr);
    QProgressDialog* dialog = progress.Dialog();
    EXPECT_TRUE(dialog->isVisible());
    // 625 is 2,500 of 4,000 on a scale of 1,000. The 2,500 are Small's 1,000 records plus 1,500
    // read of Large. Counting forms would give 1 of 2.
    EXPECT_EQ(dialog->value(), 625) << "2,500 of 4,000 records, not 1 of 2 forms";
    EXPECT_TRUE(Text(dialog->labelText()).ends_with("Form 2 of 2: Large\nRecord slot 1,500 of 3,000 read"))
        << Text(dialog->labelText());
    const QPoint offset = dialog->frameGeometry().center() - owner.frameGeometry().center();
    // The centres of dialog and owner frames may be at most 10 pixels apart, counted as x plus y.
    EXPECT_LE(offset.manhattanLength(), 10) << "centred over the window";
    EXPECT_TRUE(owner.screen()->availableGeometry().contains(dialog->frameGeometry()));

    // Writing out: the dialog says so, its bar is busy, and Cancel is still heard.
    progress.WritingOut("/tmp/out/sales.xlsx");
    EXPECT_TRUE(Text(dialog->labelText()).starts_with("Writing out /tmp/out/sales.xlsx"))
        << Text(dialog->labelText());
    // A maximum of 0 makes the bar a busy indicator, since the written part of the file is not
    // counted.
    EXPECT_EQ(dialog->maximum(), 0);
    EXPECT_FALSE(progress.CancelRequested());
    auto* cancel = dialog->findChild<QPushButton*>();
    ASSERT_NE(cancel, nullptr);
    // Clicked from a queued call, and WaitFor then processes events until the request is seen.
    QTimer::singleShot(0, cancel, [cancel] { cancel->click(); });
    EXPECT_TRUE(WaitFor([&] { return progress.CancelRequested(); }));
    // Finish removes the dialog and enables the content again.
    progress.Finish();
    EXPECT_EQ(progress.Dialog(), nullptr);
    EXPECT_TRUE(content.isEnabled());

    // A progress shown for the write-out alone, however short the run was.
    progress.SetShowAfter(60000);
    progress.Start(1, 10);
    progress.FormStarted(0, 1, "Tiny");
    EXPECT_EQ(progress.Dialog(), nullptr);
    progress.WritingOut("/tmp/out/tiny.xlsx");
    ASSERT_NE(progress.Dialog(), nullptr);
    EXPECT_TRUE(progress.Dialog()->isVisible());
    progress.Finish();
}

// A database of one form with three records, and a window on it (its settings in dir).
class QtOpenWindowTest : public QtWindowsTest {
protected:
    // Writes a database of Orders, with two records, and the empty Views, plus settings that name
    // it as the last database. Then it builds the process and window. Tests create their
    // ModalDriver before calling this.
    void Open() {
        tw::WriteDatabase(dir / "db",
                          {.Version = 3,
                           .Name = "Shop",
                           .Forms = {{.Name = "Orders",
                                      .Fields = {tw::TextField("Item", 8), tw::WholeNumber("Qty", 2)},
                                      .Records = {{.Values = {{"Item", "Pen"}, {"Qty", 3}}},
                                                  {.Values = {{"Item", "Ink"}, {"Qty", 5}}}}},
                                     {.Name = "Views", .Fields = {tw::TextField("V", 4)}}},
                           .Configuration = tw::ConfigurationSpec{}});
        std::filesystem::create_directories(dir / "out");
        // The last database of an earlier run opens at start-up.
        tw::WriteFile(dir / "corvane.ini", "[paths]\ndestination=" + dir.Dir() + "out\nsource=" + dir.Dir() +
                                               "db/\ndatabase=" + dir.Dir() + "db/RDRRAAAA.DBM\n");
        process = std::make_unique<TSystemProcess>((dir / "corvane.ini").string());
        window = std::make_unique<TMainWindow>(*process);
    }
    // The window is declared after the process, so it is destroyed first.
    std::unique_ptr<TSystemProcess> process;
    std::unique_ptr<TMainWindow> window;
};

TEST_F(QtOpenWindowTest, PreviewOfTheHighlightedFormFollowsTheOptions) {
    ModalDriver driver([&](QWidget* modal) {
        if (auto* about = qobject_cast<TBtnBottomDlg*>(modal)) {
            about->accept();
        }
    });
    Open();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ASSERT_EQ(window->ListBox1->count(), 2) << "the last database is open again";
    EXPECT_EQ(Text(window->windowTitle()), "DataEase Data Extraction: Shop");
    // The list item holds its record count under the delegate's note role.
    EXPECT_EQ(Text(window->ListBox1->item(0)->data(TNoteDelegate::kNoteRole).toString()), "2 records");
    // The preview follows the highlighted row, not the checked ones.
    window->ListBox1->setCurrentRow(1);
    EXPECT_EQ(Text(window->PreviewTitle->text()), "Views: 0 records");
    EXPECT_EQ(Text(window->PreviewNote->text()), "0 records, as the file holds them.");
    window->ListBox1->setCurrentRow(0);
    EXPECT_EQ(Text(window->PreviewTitle->text()), "Orders: 2 records");
    ASSERT_EQ(window->PreviewFields->rowCount(), 2);
    EXPECT_EQ(Text(window->PreviewFields->item(0, 0)->text()), "Item");
    EXPECT_EQ(Text(window->PreviewFields->item(0, 1)->text()), "Text (8)");
    EXPECT_EQ(Text(window->PreviewFields->item(1, 1)->text()), "Number");
    // The preview shows the Delimited text output with LF line ends, while the exported files use
    // CRLF. Header names are unquoted by default.
    EXPECT_EQ(Text(window->PreviewRecords->toPlainText()), "Item,Qty\n\"Pen\",3\n\"Ink\",5\n");
    EXPECT_EQ(Text(window->PreviewNote->text()), "2 records, as the file holds them.");

    // "Tab" chosen as the delimiter, and the format changed: the preview follows each.
    window->DelimiterBox->setCurrentIndex(window->DelimiterBox->findText(QStringLiteral("Tab")));
    // Choosing "Tab" in the delimiter box changes the preview at once.
    EXPECT_EQ(Text(window->PreviewRecords->toPlainText()), "Item\tQty\n\"Pen\"\t3\n\"Ink\"\t5\n");
    window->FormatBox->setCurrentIndex(window->FormatBox->findText(QStringLiteral("JSON Lines")));
    // In JSON Lines each record is one object, with text quoted and numbers bare.
    EXPECT_EQ(Text(window->PreviewRecords->toPlainText()),
              "{\"Item\":\"Pen\",\"Qty\":3}\n{\"Item\":\"Ink\",\"Qty\":5}\n");
    // The output folder is still empty, so the previews wrote nothing.
    EXPECT_TRUE(std::filesystem::is_empty(dir / "out")) << "a preview writes no file";
    window->close();
}

TEST_F(QtOpenWindowTest, TabGoesInReadingOrderAndEnterExports) {
    std::vector<std::string> messages;
    ModalDriver driver([&](QWidget* modal) {
        if (auto* about = qobject_cast<TBtnBottomDlg*>(modal)) {
            about->accept();
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            messages.push_back(Text(box->text()));
            QTest::mouseClick(Dismiss(box), Qt::LeftButton);
        }
    });
    Open();
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));

    std::vector<std::string> order;
    // Walks the focus chain from Button1 for 20 Tab stops. Widgets without Tab focus, hidden ones,
    // and those with a focus proxy are skipped, because Tab does not stop on them.
    QWidget* widget = window->Button1;
    for (int i = 0; i < 20; ++i) {
        order.push_back(Text(widget->objectName()));
        // do-while so each step moves at least once past the current widget.
        do {
            widget = widget->nextInFocusChain();
        } while ((widget->focusPolicy() & Qt::TabFocus) == 0 || !widget->isVisible() ||
                 widget->focusProxy() != nullptr);
    }
    // The two empty names are stops whose widgets carry no object name.
    const std::vector<std::string> expected = {"Button1",
                                               "Button2",
                                               "AboutButton",
                                               "",
                                               "FieldNameCheckBox",
                                               "DelimiterBox",
                                               "",
                                               "FormatBox",
                                               "CharactersBox",
                                               "DirectoryEdit",
                                               "Button4",
                                               "Edit1",
                                               "CheckBox1",
                                               "LiveCheckBox",
                                               "DeletedCheckBox",
                                               "BeyondCountCheckBox",
                                               "Button3",
                                               "ListBox1",
                                               "PreviewFields",
                                               "PreviewRecords"};
    EXPECT_EQ(order, expected);

    // The fields table is one Tab stop: Tab leaves it for the records, and Tab leaves those too.
    window->ListBox1->setCurrentRow(0);
    window->PreviewFields->setFocus();
    ASSERT_TRUE(WaitFor([&] { return window->PreviewFields->hasFocus(); }));
    // Tab leaves the fields table for the records at once, instead of moving from cell to cell.
    QTest::keyClick(window->PreviewFields, Qt::Key_Tab);
    EXPECT_TRUE(window->PreviewRecords->hasFocus()) << Text(QApplication::focusWidget()->objectName());
    QTest::keyClick(window->PreviewRecords, Qt::Key_Tab);
    EXPECT_FALSE(window->PreviewRecords->hasFocus());
    EXPECT_FALSE(window->PreviewFields->hasFocus());
    // No tab character was typed into the records text, so Tab only moved focus.
    EXPECT_EQ(Text(window->PreviewRecords->toPlainText()).find('\t'), std::string::npos);

    window->ListBox1->item(0)->setCheckState(Qt::Checked);
    window->ListBox1->setFocus();
    // Return in the list starts the export of the checked Orders form.
    QTest::keyClick(window->ListBox1, Qt::Key_Return);
    ASSERT_TRUE(WaitFor([&] { return !messages.empty(); }));
    EXPECT_TRUE(messages[0].starts_with("Exports complete.")) << messages[0];
    // Default options: comma delimiter, unquoted header, CRLF line ends.
    EXPECT_EQ(tw::ReadFileText(dir / "out" / "Orders.csv"), "Item,Qty\r\n\"Pen\",3\r\n\"Ink\",5\r\n");
    window->close();
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // The offscreen platform runs the tests without a display, unless the environment already
    // names a platform.
    if (!std::getenv("QT_QPA_PLATFORM")) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QApplication app(argc, argv);
    // Tests close their windows. Without this, closing the last one could end the application
    // while tests are still running.
    app.setQuitOnLastWindowClosed(false);
    return RUN_ALL_TESTS();
}

// Only the options of the chosen format are enabled, and "File Type:" shows what the files will be called.
TEST_F(QtOpenWindowTest, OnlyTheOptionsOfTheChosenFormatAreEnabled) {
    // Only the About dialog has to be answered; the window opens the remembered database on its
    // own.
    ModalDriver driver([&](QWidget* modal) {
        if (auto* about = qobject_cast<TBtnBottomDlg*>(modal)) {
            about->accept();
        }
    });
    Open();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // These five options belong to Delimited text and are enabled with the default format.
    const QWidget* options[] = {window->DelimiterBox, window->FieldNameCheckBox,
                                window->NumericNullRadioGroupBox, window->DateRadioGroupBox, window->Edit1};
    for (const QWidget* option : options) {
        EXPECT_TRUE(option->isEnabled()) << Text(option->objectName());
    }
    window->FormatBox->setCurrentIndex(window->FormatBox->findText(QStringLiteral("JSON Lines")));
    for (const QWidget* option : options) {
        EXPECT_FALSE(option->isEnabled()) << Text(option->objectName());
    }
    // The Blank button is checked as well as its group box.
    EXPECT_FALSE(window->NumericNullRadioGroup->button(1)->isEnabled());
    // The file type field follows the format: "jsonl" for JSON Lines, and "csv" again after
    // Delimited text.
    EXPECT_EQ(Text(window->Edit1->text()), "jsonl");
    EXPECT_EQ(Text(window->DatesNote->text()),
              "Every date is written as yyyy-mm-dd in this format, whatever is chosen here.");
    window->FormatBox->setCurrentIndex(window->FormatBox->findText(QStringLiteral("Delimited text")));
    for (const QWidget* option : options) {
        EXPECT_TRUE(option->isEnabled()) << Text(option->objectName());
    }
    EXPECT_EQ(Text(window->Edit1->text()), "csv");
    window->DateRadioGroup->button(3)->click();
    // Choosing the fourth date button, the ISO one, shows the written form with an example date.
    EXPECT_EQ(Text(window->DatesNote->text()), "Every date is written as yyyy-mm-dd: 2002-03-15.");
    window->close();
}

// In a narrow list, a long form name ends in "..." before its count rather than running into it.
TEST_F(QtWindowsTest, ANarrowListElidesALongNameBeforeItsCount) {
    QListWidget list;
    // The delegate is parented to the list, so the list deletes it.
    list.setItemDelegate(new TNoteDelegate(&list));
    QPalette palette = list.palette();
    palette.setColor(QPalette::Text, Qt::black);
    // The note is picked out by red pixels, so PlaceholderText is set to pure red, against black
    // text on white.
    palette.setColor(QPalette::PlaceholderText, QColor(255, 0, 0));
    palette.setColor(QPalette::Base, Qt::white);
    list.setPalette(palette);
    // TQtCheckList fills the list through the same interface the window uses, with the form name
    // and its count as a note.
    TQtCheckList checkList(&list);
    checkList.AddLineWithNote("Customers of the northern region, all of them", "1,000,000 records");
    // 260 pixels is too narrow for the whole name and the count side by side.
    list.resize(260, 60);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    // The viewport is grabbed so pixels can be read without a display.
    const QImage image = list.viewport()->grab().toImage();
    const QRect line = list.visualItemRect(list.item(0));
    int lastText = -1;
    int firstNote = image.width();
    // Across the first row, lastText is the rightmost dark pixel and firstNote the leftmost red
    // one.
    for (int x = 0; x < image.width(); ++x) {
        for (int y = line.top(); y <= line.bottom() && y < image.height(); ++y) {
            const QColor c = image.pixelColor(x, y);
            // The thresholds leave room for antialiased edges, and pale mixed pixels fall into
            // neither class.
            if (c.red() < 110 && c.green() < 110 && c.blue() < 110) {
                lastText = std::max(lastText, x);
            } else if (c.red() > 180 && c.green() < 120 && c.blue() < 120) {
                firstNote = std::min(firstNote, x);
            }
        }
    }
    ASSERT_GT(lastText, 0) << "the name is drawn";
    ASSERT_LT(firstNote, image.width()) << "the count is drawn";
    // The name's last dark pixel lies left of the count's first red one, so the elided name and
    // the count do not overlap.
    EXPECT_LT(lastText, firstNote) << "the name stops before the count";
}

// Cancel while the workbook is written out gives the window back at once; the writing out ends in the
// background and leaves no file.
TEST_F(QtWindowsTest, CancelWhileTheWorkbookIsWrittenOutReturnsAtOnce) {
    tw::FormSpec big{.Name = "Big", .Fields = {tw::TextField("N", 8), tw::WholeNumber("I", 4)}};
    // 400,000 records make the workbook's writing out take long enough to be cancelled while it
    // goes on.
    constexpr std::uint64_t kRecords = 400'000;
    big.RecordCount = static_cast<std::int32_t>(kRecords);
    big.WriteDataFile = false;
    tw::WriteDatabase(
        dir / "db", {.Version = 3, .Name = "Shop", .Forms = {big}, .Configuration = tw::ConfigurationSpec{}});
    tw::WriteDataFileStreaming(dir / "db" / tw::DefaultDataFileName("Big"), tw::FormRecordLength(big, 5),
                               kRecords, [](std::uint64_t index, tw::Slot& slot) {
                                   slot.Text(1, "n" + std::to_string(index % 1000), 8);
                                   slot.I32(9, static_cast<std::int32_t>(index));
                               });
    std::filesystem::create_directories(dir / "out");
    // The settings choose the xlsx format and name the database to open. The driver types the
    // workbook's file name into the file dialog.
    tw::WriteFile(dir / "corvane.ini", "[paths]\ndestination=" + dir.Dir() + "out\ndatabase=" + dir.Dir() +
                                           "db/RDRRAAAA.DBM\n[export]\nformat=xlsx\n");
    const std::string file = (dir / "out" / "Shop.xlsx").string();
    std::vector<std::string> messages;
    ModalDriver driver([&](QWidget* modal) {
        if (auto* about = qobject_cast<TBtnBottomDlg*>(modal)) {
            about->accept();
        } else if (auto* files = qobject_cast<QFileDialog*>(modal)) {
            auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(name, nullptr);
            name->setText(QString::fromStdString(file));
            QTimer::singleShot(0, files, [files] { static_cast<QDialog*>(files)->accept(); });
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            messages.push_back(Text(box->text()));
            QTest::mouseClick(Dismiss(box), Qt::LeftButton);
        }
    });
    TSystemProcess process((dir / "corvane.ini").string());
    TMainWindow window(process);
    // Checked before the window is shown; builds without workbook output offer no such format.
    if (window.FormatBox->findText(QStringLiteral("Workbook (xlsx)")) < 0) {
        GTEST_SKIP() << "this build writes no workbooks";
    }
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_EQ(window.ListBox1->count(), 1);
    // The only form is checked directly on its item.
    window.ListBox1->item(0)->setCheckState(Qt::Checked);
    // Cancel as soon as the writing out begins.
    QElapsedTimer sinceCancel;
    QTimer poll;
    // Polls every 5 ms. At the first "Writing out" label it starts the clock and clicks Cancel,
    // once only.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QProgressDialog* dialog = window.Progress().Dialog();
        if (dialog != nullptr && dialog->labelText().startsWith(QStringLiteral("Writing out")) &&
            !sinceCancel.isValid()) {
            sinceCancel.start();
            dialog->findChild<QPushButton*>()->click();
        }
    });
    poll.start(5);
    QTest::mouseClick(window.Button3, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return !messages.empty(); }, 60000));
    ASSERT_TRUE(sinceCancel.isValid()) << "the writing out was seen";
    // The cancelled box must arrive within a second of the click, however long the writing out
    // takes.
    EXPECT_LT(sinceCancel.elapsed(), 1000) << "the window is back at once";
    EXPECT_TRUE(messages[0].starts_with("Export cancelled: ")) << messages[0];
    EXPECT_TRUE(window.Button3->isEnabled());
    // Waits for the abandoned writing out to end, so the missing file and the empty folder are
    // checked after it.
    WaitForAbandonedWriteOuts();
    EXPECT_FALSE(std::filesystem::exists(file));
    // The empty folder shows no partly written file is left under any name.
    EXPECT_TRUE(std::filesystem::is_empty(dir / "out")) << "no temporary is left";
    window.close();
}
