// The real Win32 widgets (under Wine, on a virtual X server): the controls behind the toolkit interfaces, the
// keyboard of the windows, the progress dialog during a run, and one export through the real window handlers
// compared with the command-line tool's export of the same forms.

#include "environment/Environment.h"
#include "platform/WideText.h"
#include "tools/testwriter/TestWriter.h"
#include "ui/logic/MainWindow.h"
#include "ui/logic/SystemProcess.h"
#include "ui/win32/Windows.h"

#include <commctrl.h>
#include <objbase.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
namespace tw = corvane::testwriter;
using namespace corvane;
using namespace corvane::ui;
using ::testing::ElementsAreArray;

namespace {

class Win32Environment : public ::testing::Environment {
public:
    void SetUp() override {
        ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        InitEnvironment(0);
        RegisterWindowClasses();
    }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new Win32Environment);

// Handles the waiting messages until condition holds or ms have passed; true when it held.
bool PumpUntil(const std::function<bool()>& condition, DWORD ms = 10000) {
    const ULONGLONG end = ::GetTickCount64() + ms;
    while (!condition()) {
        if (::GetTickCount64() > end) {
            return false;
        }
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        ::Sleep(5);
    }
    return true;
}

// A step of a driver run from a thread timer, which also fires inside the modal loops of dialogs and message
// boxes. The step returns true when it is done; the next one runs at the next tick.
class TimerDriver {
public:
    explicit TimerDriver(std::vector<std::function<bool()>> steps) : steps_(std::move(steps)) {
        current_ = this;
        timer_ = ::SetTimer(nullptr, 0, 30, Tick);
    }
    ~TimerDriver() {
        ::KillTimer(nullptr, timer_);
        current_ = nullptr;
    }
    bool Done() const { return next_ >= steps_.size(); }
    std::size_t Step() const { return next_; }

private:
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
        if (current_ != nullptr && !current_->Done() && current_->steps_[current_->next_]()) {
            ++current_->next_;
        }
    }
    static inline TimerDriver* current_ = nullptr;
    std::vector<std::function<bool()>> steps_;
    std::size_t next_ = 0;
    UINT_PTR timer_ = 0;
};

// The visible message box of this thread, or nullptr.
HWND VisibleMessageBox() {
    HWND found = nullptr;
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND window, LPARAM result) -> BOOL {
            wchar_t name[16] = {};
            ::GetClassNameW(window, name, 16);
            if (std::wstring(name) == L"#32770" && ::IsWindowVisible(window)) {
                *reinterpret_cast<HWND*>(result) = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

std::string Text(HWND control) {
    return platform::DisplayFromWide(WindowTextOf(control));
}

void TypeInto(HWND control, const std::wstring& keys) {
    for (const wchar_t key : keys) {
        ::SendMessageW(control, WM_CHAR, key, 1);
    }
}

std::string ListViewText(HWND list, int index) {
    wchar_t buffer[256] = {};
    ListView_GetItemText(list, index, 0, buffer, 256);
    return platform::BytesFromWide(buffer);
}

// A process that answers from the test's own settings file and environment.
class TestProcess : public TSystemProcess {
public:
    explicit TestProcess(const std::string& settings) : TSystemProcess(settings) {}
};

// A window that never shows the about dialog or a selection dialog of its own.
class NoDialogs : public IModalDialogs {
public:
    void ShowDatabaseSelection() override {}
    void ShowAbout() override {}
};

struct MainWindowFixture : ::testing::Test {
    tw::TempDir dir;
    std::string settings = (dir / "corvane.ini").string();
    TestProcess process{settings};
    NoDialogs dialogs;
    std::unique_ptr<TWin32MainWindow> window;

    void SetUp() override {
        window = std::make_unique<TWin32MainWindow>(process, &dialogs);
        window->QuitOnClose = false;
    }
};

std::map<std::string, std::string> FilesOf(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        files[entry.path().filename().string()] = tw::ReadFileText(entry.path());
    }
    return files;
}

} // namespace

TEST(Win32CheckList, KeepsCheckListLessOrderAndTheTicksOfItsLines) {
    const HWND parent = ::CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPEDWINDOW, 0, 0, 300, 300, nullptr,
                                          nullptr, ::GetModuleHandleW(nullptr), nullptr);
    const HWND view =
        ::CreateWindowExW(0, WC_LISTVIEWW, L"", WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_NOCOLUMNHEADER, 0, 0,
                          300, 300, parent, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    ListView_SetExtendedListViewStyle(view, LVS_EX_CHECKBOXES);
    LVCOLUMNW column{};
    column.mask = LVCF_WIDTH;
    column.cx = 200;
    ::SendMessageW(view, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
    TWin32CheckList list(view);

    // Unsorted lines keep the order they came in; sorting keeps each tick with its line.
    const std::vector<std::string> lines = {"orders",  "Customers", " Configuration",
                                            "ORDERS2", "Caf\x82",   "apple"};
    for (const std::string& line : lines) {
        list.AddLine(line);
    }
    EXPECT_EQ(list.LineText(0), "orders");
    list.SetTicked(1, true); // Customers
    list.SetSorted(true);
    std::vector<std::string> expected = lines;
    std::stable_sort(expected.begin(), expected.end(), CheckListLess);
    std::vector<std::string> got;
    for (int i = 0; i < list.Count(); ++i) {
        got.push_back(list.LineText(i));
        // What the control shows: each stored byte one character.
        EXPECT_EQ(ListViewText(view, i), expected[static_cast<std::size_t>(i)]);
        EXPECT_EQ(list.IsTicked(i), got.back() == "Customers") << got.back();
    }
    EXPECT_THAT(got, ElementsAreArray(expected));

    // A line added in sorted mode goes to its place; the ticked line moves with its tick.
    list.AddLine("beta");
    list.AddLine("customers"); // equal without regard to case: after the line already there
    expected = {" Configuration", "apple", "beta", "Caf\x82", "Customers", "customers", "orders", "ORDERS2"};
    got.clear();
    for (int i = 0; i < list.Count(); ++i) {
        got.push_back(list.LineText(i));
    }
    EXPECT_THAT(got, ElementsAreArray(expected));
    EXPECT_TRUE(list.IsTicked(4));
    EXPECT_FALSE(list.IsTicked(5));
    EXPECT_EQ(ListView_GetItemCount(view), 8);

    // A tick the user sets in the control is the line's tick.
    ListView_SetItemState(view, 2, INDEXTOSTATEIMAGEMASK(2), LVIS_STATEIMAGEMASK);
    EXPECT_TRUE(list.IsTicked(2));
    // Out of range: nothing, and no tick.
    list.SetTicked(99, true);
    EXPECT_FALSE(list.IsTicked(99));
    EXPECT_EQ(list.LineText(-1), "");

    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(ListView_GetItemCount(view), 0);
    ::DestroyWindow(parent);
}

TEST_F(MainWindowFixture, EditsKeepTheirLimitsAndTheirBytes) {
    struct Case {
        const char* Name;
        HWND Edit;
        std::wstring Typed;
        std::string Expected;
    };
    const std::vector<Case> cases = {
        {"delimiter: one character", window->DelimiterEdit, L";|x", ";"},
        {"delimiter: a blank", window->DelimiterEdit, L" ", " "},
        {"file type: three characters", window->Edit1, L"text", "tex"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ::SetWindowTextW(c.Edit, L"");
        TypeInto(c.Edit, c.Typed);
        EXPECT_EQ(Text(c.Edit), c.Expected);
    }
    // The destination is chosen through "...", never typed.
    ::SetWindowTextW(window->DirectoryEdit, L"C:\\out");
    TypeInto(window->DirectoryEdit, L"x");
    EXPECT_EQ(Text(window->DirectoryEdit), "C:\\out");

    // A stored byte goes in and comes back unchanged; a path comes back as UTF-8.
    TWin32Edit delimiter(window->DelimiterEdit, TWin32Edit::Encoding::Bytes);
    delimiter.SetText("\xA7");
    EXPECT_EQ(delimiter.GetText(), "\xA7");
    TWin32Edit directory(window->DirectoryEdit, TWin32Edit::Encoding::Path);
    directory.SetText("C:\\Dat\xC3\xA9n");
    EXPECT_EQ(WindowTextOf(window->DirectoryEdit), L"C:\\Dat\u00E9n");
    EXPECT_EQ(directory.GetText(), "C:\\Dat\xC3\xA9n");
}

TEST_F(MainWindowFixture, RadioGroupsAndChoiceBoxesReportWhatWasSet) {
    TWin32RadioGroup dates(window->DateRadioButtons);
    TWin32RadioGroup nulls(window->NumericNullRadioButtons);
    EXPECT_EQ(dates.ItemIndex(), 0);
    EXPECT_EQ(nulls.ItemIndex(), 0);
    // Clicked as a user would.
    ::SendMessageW(window->DateRadioButtons[2], BM_CLICK, 0, 0);
    ::SendMessageW(window->NumericNullRadioButtons[1], BM_CLICK, 0, 0);
    EXPECT_EQ(dates.ItemIndex(), 2);
    EXPECT_EQ(nulls.ItemIndex(), 1);
    EXPECT_EQ(::SendMessageW(window->DateRadioButtons[0], BM_GETCHECK, 0, 0), BST_UNCHECKED);
    // Set from code; an index outside the items changes nothing.
    for (const int index : {1, -1, 3}) {
        dates.SetItemIndex(index);
        EXPECT_EQ(dates.ItemIndex(), 1) << index;
    }

    TWin32ChoiceBox format(window->FormatBox);
    const std::vector<TFormatChoice> choices = FormatChoices(WindowFormatRegistry());
    ASSERT_EQ(::SendMessageW(window->FormatBox, CB_GETCOUNT, 0, 0), static_cast<LRESULT>(choices.size()));
    for (std::size_t i = 0; i < choices.size(); ++i) {
        wchar_t text[128] = {};
        ::SendMessageW(window->FormatBox, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
        EXPECT_EQ(platform::DisplayFromWide(text), choices[i].Caption);
    }
    EXPECT_EQ(format.ItemIndex(), 0);
    ::SendMessageW(window->FormatBox, CB_SETCURSEL, choices.size() - 1, 0);
    EXPECT_EQ(format.ItemIndex(), static_cast<int>(choices.size()) - 1);
    for (const int index : {-1, static_cast<int>(choices.size())}) {
        format.SetItemIndex(index);
        EXPECT_EQ(format.ItemIndex(), static_cast<int>(choices.size()) - 1) << index;
    }
    TWin32ChoiceBox characters(window->CharactersBox);
    characters.SetItems({"As stored", "UTF-8 from cp850"});
    characters.SetItemIndex(1);
    EXPECT_EQ(characters.ItemIndex(), 1);
    characters.SetItems({});
    EXPECT_EQ(characters.ItemIndex(), -1);
}

TEST_F(MainWindowFixture, CaptionsTabOrderAndShortcuts) {
    // The captions of the window, without their shortcut marks, in the order of Tab (reading order).
    std::vector<std::string> order;
    const HWND first = window->Button1;
    HWND control = first;
    do {
        order.push_back(platform::DisplayFromWide(WithoutShortcuts(WindowTextOf(control))));
        control = ::GetNextDlgTabItem(window->Handle(), control, FALSE);
    } while (control != nullptr && control != first && order.size() < 40);
    const std::vector<std::string> expected = {"Find Database",
                                               "Quit",
                                               "British Dates (dd/mm/yyyy)",
                                               "Text Qualifier",
                                               ",",
                                               "Zero",
                                               "Delimited text",
                                               "As stored",
                                               Text(window->DirectoryEdit),
                                               "...",
                                               "csv",
                                               "Select All",
                                               "Live",
                                               "Deleted",
                                               "Export Data",
                                               ""};
    EXPECT_THAT(order, ElementsAreArray(expected));

    // Every shortcut letter leads to one control only.
    std::set<wchar_t> letters;
    for (HWND c : window->Controls()) {
        const std::wstring caption = WindowTextOf(c);
        const auto mark = caption.find(L'&');
        if (mark != std::wstring::npos && mark + 1 < caption.size()) {
            EXPECT_TRUE(letters.insert(static_cast<wchar_t>(::towlower(caption[mark + 1]))).second)
                << platform::DisplayFromWide(caption);
        }
    }
    EXPECT_GE(letters.size(), 15u);
}

TEST_F(MainWindowFixture, ProgressAnswersCancelAndTheWindowsCloseBoxDuringARun) {
    TWin32Progress& progress = window->Progress();
    window->Show(SW_SHOWNOACTIVATE);
    progress.SetShowAfter(0);
    progress.Start(2);
    // No handler can start inside the run.
    EXPECT_FALSE(::IsWindowEnabled(window->Button3));
    progress.FormStarted(0, 2, " Customers");
    ASSERT_NE(progress.Dialog(), nullptr);
    EXPECT_EQ(Text(progress.Dialog()), "Export Data");
    const HWND cancel = ::GetDlgItem(progress.Dialog(), IDCANCEL);
    ASSERT_NE(cancel, nullptr);
    EXPECT_FALSE(progress.CancelRequested());

    // The click waits in the queue until the run's next report handles the messages.
    ::PostMessageW(cancel, BM_CLICK, 0, 0);
    EXPECT_FALSE(progress.CancelRequested());
    ::Sleep(60);
    progress.Records(10, 100);
    EXPECT_TRUE(progress.CancelRequested());
    progress.Finish();
    EXPECT_EQ(progress.Dialog(), nullptr);
    EXPECT_TRUE(::IsWindowEnabled(window->Button3));
    EXPECT_FALSE(progress.CancelRequested());

    // The window's close box asks the run to stop; the window stays.
    progress.Start(1);
    ::SendMessageW(window->Handle(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(progress.CancelRequested());
    EXPECT_TRUE(::IsWindow(window->Handle()));
    progress.Finish();
}

TEST_F(MainWindowFixture, EscapeCancelsADialogAndEnterPressesItsDefaultButton) {
    TWin32SelectionDialog& selection = window->SelectionDialog();
    const std::string database = std::string(CORVANE_SOURCE_DIR) + "/examples/v5";
    selection.Logic().SetStartDirectory(database);
    for (const bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "Esc" : "Enter");
        TimerDriver driver({[&] {
            if (!::IsWindowVisible(selection.Handle()) ||
                ::SendMessageW(selection.DatabaseListBox, LB_GETCOUNT, 0, 0) <= 0) {
                return false;
            }
            ::SendMessageW(selection.DatabaseListBox, LB_SETCURSEL, 0, 0);
            // From the list, where neither key means anything of its own.
            ::PostMessageW(selection.DatabaseListBox, WM_KEYDOWN, escape ? VK_ESCAPE : VK_RETURN, 0);
            return true;
        }});
        selection.ShowModal();
        EXPECT_TRUE(driver.Done());
        EXPECT_FALSE(::IsWindowVisible(selection.Handle()));
        // Esc is "Cancel": no choice; Enter is "O.K.": the selected line's dictionary.
        EXPECT_EQ(selection.Logic().SelectedFile.empty(), escape);
    }
}

TEST(Win32Settings, BesideAWritableProgramOtherwiseInTheApplicationData) {
    tw::TempDir dir;
    fs::create_directories(dir / "portable");
    EXPECT_EQ(WindowsSettingsFile((dir / "portable").string()),
              (dir / "portable").string() + "\\corvane.ini");
    // Choosing leaves nothing behind.
    EXPECT_TRUE(fs::is_empty(dir / "portable"));

    wchar_t appData[MAX_PATH] = {};
    ASSERT_GT(::GetEnvironmentVariableW(L"APPDATA", appData, MAX_PATH), 0u);
    const std::string expected = platform::PathFromWide(appData) + "\\Corvane\\corvane.ini";
    EXPECT_EQ(WindowsSettingsFile((dir / "missing").string()), expected);
    EXPECT_TRUE(fs::is_directory(fs::path(expected).parent_path()));
}

TEST(Win32MainWindow, ExportThroughTheRealWindowWritesWhatTheCommandLineToolWrites) {
    tw::TempDir dir;
    const std::string database = std::string(CORVANE_SOURCE_DIR) + "/examples/v5";
    fs::create_directories(dir / "window");
    fs::create_directories(dir / "cli");
    const std::string settings = (dir / "corvane.ini").string();
    tw::WriteFile(settings,
                  "[paths]\ndestination=" + (dir / "window").string() + "\nsource=" + dir.Dir() + "\n");
    TestProcess process(settings);
    TWin32MainWindow window(process);
    window.QuitOnClose = false;

    std::string message;
    std::vector<std::string> ticked;
    TWin32AboutDialog& about = window.AboutDialog();
    TWin32SelectionDialog& selection = window.SelectionDialog();
    TimerDriver driver({
        // The about dialog opens once the window is first active; Enter presses its default button.
        [&] {
            if (!::IsWindowVisible(about.Handle())) {
                return false;
            }
            ::PostMessageW(about.OKBtn, WM_KEYDOWN, VK_RETURN, 0);
            return true;
        },
        [&] {
            if (::IsWindowVisible(about.Handle())) {
                return false;
            }
            ::PostMessageW(window.Button1, BM_CLICK, 0, 0);
            return true;
        },
        // "Find Database": the folder typed into the directory box, Enter searches it.
        [&] {
            if (!::IsWindowVisible(selection.Handle())) {
                return false;
            }
            ::SetWindowTextW(selection.Edit1, platform::WideFromPath(database).c_str());
            ::PostMessageW(selection.Edit1, WM_KEYDOWN, VK_RETURN, 0);
            return true;
        },
        [&] {
            if (::SendMessageW(selection.DatabaseListBox, LB_GETCOUNT, 0, 0) <= 0) {
                return false;
            }
            ::SendMessageW(selection.DatabaseListBox, LB_SETCURSEL, 0, 0);
            ::PostMessageW(selection.BitBtn1, BM_CLICK, 0, 0);
            return true;
        },
        [&] {
            if (::IsWindowVisible(selection.Handle()) || ListView_GetItemCount(window.ListBox1) == 0) {
                return false;
            }
            ::PostMessageW(window.CheckBox1, BM_CLICK, 0, 0);
            return true;
        },
        [&] {
            if (::SendMessageW(window.CheckBox1, BM_GETCHECK, 0, 0) != BST_CHECKED) {
                return false;
            }
            for (int i = 0; i < ListView_GetItemCount(window.ListBox1); ++i) {
                if (ListView_GetCheckState(window.ListBox1, i)) {
                    ticked.push_back(window.Logic().Controls.ListBox1->LineText(i));
                }
            }
            ::PostMessageW(window.Button3, BM_CLICK, 0, 0);
            return true;
        },
        // The run ends with its message box.
        [&] {
            const HWND box = VisibleMessageBox();
            if (box == nullptr || box == about.Handle() || box == selection.Handle()) {
                return false;
            }
            message = Text(::GetDlgItem(box, 0xFFFF));
            ::PostMessageW(box, WM_COMMAND, IDOK, 0);
            return true;
        },
    });
    window.Show(SW_SHOWNORMAL);
    ASSERT_TRUE(PumpUntil([&] { return driver.Done(); }, 20000)) << "stopped before step " << driver.Step();

    EXPECT_EQ(message, kExportsComplete);
    EXPECT_THAT(Text(window.Handle()), ::testing::StartsWith("DataEase Data Extraction: "));
    ASSERT_FALSE(ticked.empty());

    // The command-line tool, with the window's initial options, on the forms that were ticked.
    std::wstring command = L"\"" + platform::WideFromPath(CORVANE_CLI_PATH) + L"\" export \"" +
                           platform::WideFromPath(database) + L"\" --out \"" + (dir / "cli").wstring() +
                           L"\"";
    for (const std::string& form : ticked) {
        command += L" -f \"" + platform::WideFromBytes(form) + L"\"";
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                 &startup, &info));
    ::WaitForSingleObject(info.hProcess, 60000);
    DWORD status = 1;
    ::GetExitCodeProcess(info.hProcess, &status);
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
    ASSERT_EQ(status, 0u);

    const auto windowFiles = FilesOf(dir / "window");
    EXPECT_EQ(windowFiles.size(), ticked.size());
    EXPECT_EQ(windowFiles, FilesOf(dir / "cli"));

    // Closing replaces the settings file the test wrote.
    ::SendMessageW(window.Handle(), WM_CLOSE, 0, 0);
    EXPECT_THAT(tw::ReadFileText(settings), ::testing::HasSubstr("examples"));
}
