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
#include <cstdlib>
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

// A global gtest environment: its SetUp runs once, before any test. It puts COM on this thread in
// a single-threaded apartment, sets up the program's environment, and registers the window classes
// before any test makes a window.
class Win32Environment : public ::testing::Environment {
public:
    void SetUp() override {
        ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        InitEnvironment(0);
        RegisterWindowClasses();
    }
};
// AddGlobalTestEnvironment takes ownership of the environment. The constant exists only so that
// the call runs during static initialisation, before the tests start.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new Win32Environment);

// Handles the waiting messages until condition holds or ms have passed; true when it held.
bool PumpUntil(const std::function<bool()>& condition, DWORD ms = 10000) {
    // The deadline is fixed once. The condition is tested before the deadline, so a condition that
    // already holds returns true at once, even with ms of 0.
    const ULONGLONG end = ::GetTickCount64() + ms;
    while (!condition()) {
        if (::GetTickCount64() > end) {
            return false;
        }
        MSG message;
        // Drains every waiting message before the next check, then sleeps 5 ms so the loop does
        // not spin. With a condition that never holds, it just pumps messages for ms milliseconds,
        // as the layout and paint tests below use it.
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
    // The constructor points the static current_ at this driver, so only one driver can be live at
    // a time; a second would take the first one's ticks. The timer has no window, so its WM_TIMER
    // reaches Tick through whichever loop on this thread dispatches it, a modal one included.
    explicit TimerDriver(std::vector<std::function<bool()>> steps) : steps_(std::move(steps)) {
        current_ = this;
        // With a null window, SetTimer returns a new timer id. It is kept for KillTimer in the
        // destructor.
        timer_ = ::SetTimer(nullptr, 0, 30, Tick);
    }
    // Kills the timer before clearing current_, so no tick reaches a destroyed driver. Each driver
    // here lives in one test or one loop pass, so it is gone before the next one is made.
    ~TimerDriver() {
        ::KillTimer(nullptr, timer_);
        current_ = nullptr;
    }
    // Done once every step has returned true. Step gives the index of the step still waiting, for
    // failure messages.
    bool Done() const { return next_ >= steps_.size(); }
    std::size_t Step() const { return next_; }

private:
    // Runs only the current step; a step that returns false is tried again at the next tick, 30 ms
    // on. WM_TIMER is only generated when no other message waits, so whatever a step posts is
    // handled before the next step runs.
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
        if (current_ != nullptr && !current_->Done() && current_->steps_[current_->next_]()) {
            ++current_->next_;
        }
    }
    // An inline static shared by all drivers, because the timer callback gets no this pointer.
    static inline TimerDriver* current_ = nullptr;
    std::vector<std::function<bool()>> steps_;
    std::size_t next_ = 0;
    UINT_PTR timer_ = 0;
};

// The visible message box of this thread, or nullptr.
HWND VisibleMessageBox() {
    // EnumThreadWindows visits only the top-level windows of this thread, so windows of other
    // processes are never found.
    HWND found = nullptr;
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND window, LPARAM result) -> BOOL {
            // Sixteen characters are enough for the class name being tested; a longer name is cut
            // short and cannot match.
            wchar_t name[16] = {};
            ::GetClassNameW(window, name, 16);
            // "#32770" is the system dialog class. Every dialog window has it, not only message
            // boxes, so callers also use this to find the shell's folder dialog, and the export
            // test rules out the about and selection dialogs by handle.
            if (std::wstring(name) == L"#32770" && ::IsWindowVisible(window)) {
                *reinterpret_cast<HWND*>(result) = window;
                // FALSE stops the enumeration at the first match. The window is written through
                // the LPARAM, which points at found.
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// The control's text converted with DisplayFromWide, the form the tests compare against expected
// captions and messages.
std::string Text(HWND control) {
    return platform::DisplayFromWide(WindowTextOf(control));
}

// Sends each character as a WM_CHAR with a repeat count of 1, the way typing arrives, so the
// edit's own character limit applies. Text set with SetWindowTextW would not be held to that
// limit.
void TypeInto(HWND control, const std::wstring& keys) {
    for (const wchar_t key : keys) {
        ::SendMessageW(control, WM_CHAR, key, 1);
    }
}

// One cell of a list view: column 0 is the line, column 1 its note. Text longer than 255
// characters is cut short.
std::string ListViewText(HWND list, int index, int column = 0) {
    wchar_t buffer[256] = {};
    ListView_GetItemText(list, index, column, buffer, 256);
    // BytesFromWide turns each shown character back into one byte, matching the check list's
    // display of each stored byte as one character.
    return platform::BytesFromWide(buffer);
}

// As PumpUntil, with the keys of the main message loop: Tab, Enter and the Alt letters of window.
bool PumpDialogUntil(HWND window, const std::function<bool()>& condition, DWORD ms = 10000) {
    // The same deadline and draining as PumpUntil.
    const ULONGLONG end = ::GetTickCount64() + ms;
    while (!condition()) {
        if (::GetTickCount64() > end) {
            return false;
        }
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            // IsDialogMessageW consumes Tab, Enter, Escape and Alt-letter keys for window, so they
            // move the focus or press buttons as the program's main loop would. The IsWindow test
            // keeps the loop working after a close has destroyed the window.
            if (::IsWindow(window) && ::IsDialogMessageW(window, &message)) {
                continue;
            }
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        ::Sleep(5);
    }
    return true;
}

RECT WorkAreaOf(HWND window) {
    // The work area of the nearest monitor, which leaves out the taskbar. cbSize must be set or
    // GetMonitorInfoW fails.
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    ::GetMonitorInfoW(::MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
    return monitor.rcWork;
}

// Shared edges count as inside, so a frame that exactly fills the work area still passes.
bool Contains(const RECT& outer, const RECT& inner) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

// Writes the rectangle as left,top,right,bottom for failure messages.
std::string RectText(const RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

// A process that answers from the test's own settings file and environment.
class TestProcess : public TSystemProcess {
public:
    // Only forwards the settings path to TSystemProcess.
    explicit TestProcess(const std::string& settings) : TSystemProcess(settings) {}
};

// A window that never shows the about dialog or a selection dialog of its own.
class NoDialogs : public IModalDialogs {
public:
    // Both are empty, so a window built with these opens neither modal dialog by itself, and a
    // test can drive it without a timer.
    void ShowDatabaseSelection() override {}
    void ShowAbout() override {}
};

// Members are built in declaration order: dir, then the settings path inside it, then the process
// that reads it. That order must stay.
struct MainWindowFixture : ::testing::Test {
    tw::TempDir dir;
    std::string settings = (dir / "corvane.ini").string();
    TestProcess process{settings};
    NoDialogs dialogs;
    std::unique_ptr<TWin32MainWindow> window;

    void SetUp() override {
        // The window is built in SetUp, after the member dialogs it points to already exists.
        window = std::make_unique<TWin32MainWindow>(process, &dialogs);
        // QuitOnClose is cleared before anything can close the window, as it is for every window
        // these tests build.
        window->QuitOnClose = false;
    }
};

// Only the files directly in dir, each read whole and keyed by file name. Two folders compare
// equal when they hold the same names with the same contents.
std::map<std::string, std::string> FilesOf(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        files[entry.path().filename().string()] = tw::ReadFileText(entry.path());
    }
    return files;
}

} // namespace

// A real list view in report mode, with check boxes and no header, wrapped by TWin32CheckList.
// Destroying the parent at the end also destroys the view.
TEST(Win32CheckList, KeepsCheckListLessOrderAndTheTicksOfItsLines) {
    const HWND parent = ::CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPEDWINDOW, 0, 0, 300, 300, nullptr,
                                          nullptr, ::GetModuleHandleW(nullptr), nullptr);
    const HWND view =
        ::CreateWindowExW(0, WC_LISTVIEWW, L"", WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_NOCOLUMNHEADER, 0, 0,
                          300, 300, parent, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    // LVS_EX_CHECKBOXES gives each line the state image that its tick is read from.
    ListView_SetExtendedListViewStyle(view, LVS_EX_CHECKBOXES);
    // A report view shows nothing without a column, so one 200 pixels wide is inserted before the
    // wrapper gets the view.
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
    // The line is ticked before sorting, so the checks below show that the tick followed
    // "Customers" to its sorted place.
    list.SetTicked(1, true); // Customers
    list.SetSorted(true);
    std::vector<std::string> expected = lines;
    // stable_sort keeps lines that CheckListLess counts as equal in the order they arrived, which
    // is what the control is expected to do.
    std::stable_sort(expected.begin(), expected.end(), CheckListLess);
    std::vector<std::string> got;
    for (int i = 0; i < list.Count(); ++i) {
        got.push_back(list.LineText(i));
        // What the control shows: each stored byte one character.
        EXPECT_EQ(ListViewText(view, i), expected[static_cast<std::size_t>(i)]);
        // After sorting, only the line "Customers" may be ticked.
        EXPECT_EQ(list.IsTicked(i), got.back() == "Customers") << got.back();
    }
    EXPECT_THAT(got, ElementsAreArray(expected));

    // A line added in sorted mode goes to its place; the ticked line moves with its tick.
    list.AddLine("beta");
    list.AddLine("customers"); // equal without regard to case: after the line already there
    // The leading blank sorts first, and case is ignored: "apple" comes before "beta", and
    // "ORDERS2" after "orders".
    expected = {" Configuration", "apple", "beta", "Caf\x82", "Customers", "customers", "orders", "ORDERS2"};
    got.clear();
    for (int i = 0; i < list.Count(); ++i) {
        got.push_back(list.LineText(i));
    }
    EXPECT_THAT(got, ElementsAreArray(expected));
    // Index 4 is "Customers", the ticked line; index 5, the new "customers", starts unticked.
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

    // A note stands in the second column beside its line, no part of the line's text or of the order, and
    // moves with the line.
    column.cx = 80;
    ::SendMessageW(view, LVM_INSERTCOLUMNW, 1, reinterpret_cast<LPARAM>(&column));
    // Sorting is still on, so "Views" goes to the end and "alpha" goes right after "
    // Configuration".
    list.AddLineWithNote("Views", "view");
    list.AddLineWithNote("alpha", "2 records");
    EXPECT_EQ(list.LineText(0), " Configuration");
    EXPECT_EQ(list.LineText(1), "alpha");
    EXPECT_EQ(ListViewText(view, 1), "alpha");
    EXPECT_EQ(ListViewText(view, 1, 1), "2 records");
    EXPECT_EQ(list.LineText(list.Count() - 1), "Views");
    EXPECT_EQ(ListViewText(view, list.Count() - 1, 1), "view");
    // Index 2 is "apple", which was added with plain AddLine.
    EXPECT_EQ(ListViewText(view, 2, 1), "") << "a line without a note";
    // Sorting again leaves "alpha" at index 1, with its note beside it.
    list.SetSorted(true);
    EXPECT_EQ(ListViewText(view, 1, 1), "2 records");

    // The highlighted line, -1 when none is.
    EXPECT_EQ(list.SelectedIndex(), -1);
    // The highlight is set on the control directly; SelectedIndex reads it from there.
    ListView_SetItemState(view, 3, LVIS_SELECTED, LVIS_SELECTED);
    EXPECT_EQ(list.SelectedIndex(), 3);

    // Clear empties the wrapper's lines and the control's items alike.
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(ListView_GetItemCount(view), 0);
    ::DestroyWindow(parent);
}

// Each case clears the edit, types the keys one at a time and reads back what the control kept.
TEST_F(MainWindowFixture, EditsKeepTheirLimitsAndTheirBytes) {
    struct Case {
        const char* Name;
        HWND Edit;
        std::wstring Typed;
        std::string Expected;
    };
    // The delimiter edit keeps three characters, so ";|x," loses its comma. The file type edit
    // also keeps three, so "text" becomes "tex".
    const std::vector<Case> cases = {
        {"delimiter: up to three characters (\"Tab\")", window->DelimiterEdit, L";|x,", ";|x"},
        {"delimiter: a blank", window->DelimiterEdit, L" ", " "},
        {"file type: three characters", window->Edit1, L"text", "tex"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ::SetWindowTextW(c.Edit, L"");
        TypeInto(c.Edit, c.Typed);
        EXPECT_EQ(Text(c.Edit), c.Expected);
    }
    // The destination is typed, or chosen through "...".
    ::SetWindowTextW(window->DirectoryEdit, L"C:\\out");
    ::SendMessageW(window->DirectoryEdit, EM_SETSEL, 6, 6); // after "C:\\out"
    // The caret stands after the six characters "C:\out", so the typed x is appended rather than
    // replacing the text.
    TypeInto(window->DirectoryEdit, L"x");
    EXPECT_EQ(Text(window->DirectoryEdit), "C:\\outx");

    // A stored byte goes in and comes back unchanged; a path comes back as UTF-8.
    TWin32Edit delimiter(window->DelimiterEdit, TWin32Edit::Encoding::Bytes);
    delimiter.SetText("\xA7");
    EXPECT_EQ(delimiter.GetText(), "\xA7");
    // With Path encoding, "\xC3\xA9" is the UTF-8 for é. It shows as the single character U+00E9
    // and reads back as the same two bytes.
    TWin32Edit directory(window->DirectoryEdit, TWin32Edit::Encoding::Path);
    directory.SetText("C:\\Dat\xC3\xA9n");
    EXPECT_EQ(WindowTextOf(window->DirectoryEdit), L"C:\\Dat\u00E9n");
    EXPECT_EQ(directory.GetText(), "C:\\Dat\xC3\xA9n");
}

TEST_F(MainWindowFixture, RadioGroupsAndChoiceBoxesReportWhatWasSet) {
    // Both groups start at their first button.
    TWin32RadioGroup dates(window->DateRadioButtons);
    TWin32RadioGroup nulls(window->NumericNullRadioButtons);
    EXPECT_EQ(dates.ItemIndex(), 0);
    EXPECT_EQ(nulls.ItemIndex(), 0);
    // Clicked as a user would.
    ::SendMessageW(window->DateRadioButtons[2], BM_CLICK, 0, 0);
    ::SendMessageW(window->NumericNullRadioButtons[1], BM_CLICK, 0, 0);
    EXPECT_EQ(dates.ItemIndex(), 2);
    EXPECT_EQ(nulls.ItemIndex(), 1);
    // Clicking the third date button leaves the first one unchecked: only one button of a group is
    // checked at a time.
    EXPECT_EQ(::SendMessageW(window->DateRadioButtons[0], BM_GETCHECK, 0, 0), BST_UNCHECKED);
    // Set from code; an index outside the four items changes nothing.
    for (const int index : {1, -1, 4}) {
        dates.SetItemIndex(index);
        EXPECT_EQ(dates.ItemIndex(), 1) << index;
    }

    TWin32ChoiceBox format(window->FormatBox);
    // The format box must list exactly the captions FormatChoices gives, in the same order.
    const std::vector<TFormatChoice> choices = FormatChoices(WindowFormatRegistry());
    ASSERT_EQ(::SendMessageW(window->FormatBox, CB_GETCOUNT, 0, 0), static_cast<LRESULT>(choices.size()));
    for (std::size_t i = 0; i < choices.size(); ++i) {
        // A 128-character buffer for each caption read back with CB_GETLBTEXT.
        wchar_t text[128] = {};
        ::SendMessageW(window->FormatBox, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
        EXPECT_EQ(platform::DisplayFromWide(text), choices[i].Caption);
    }
    EXPECT_EQ(format.ItemIndex(), 0);
    ::SendMessageW(window->FormatBox, CB_SETCURSEL, choices.size() - 1, 0);
    EXPECT_EQ(format.ItemIndex(), static_cast<int>(choices.size()) - 1);
    // -1 and one past the end are ignored, so the last choice stays selected.
    for (const int index : {-1, static_cast<int>(choices.size())}) {
        format.SetItemIndex(index);
        EXPECT_EQ(format.ItemIndex(), static_cast<int>(choices.size()) - 1) << index;
    }
    TWin32ChoiceBox characters(window->CharactersBox);
    // Replaces the items, then selects one; after an empty list the index is -1, meaning no
    // selection.
    characters.SetItems({"As stored", "UTF-8 from cp850"});
    characters.SetItemIndex(1);
    EXPECT_EQ(characters.ItemIndex(), 1);
    characters.SetItems({});
    EXPECT_EQ(characters.ItemIndex(), -1);
}

TEST_F(MainWindowFixture, CaptionsTabOrderAndShortcuts) {
    // The captions of the window, without their shortcut marks, in the order of Tab (reading order).
    std::vector<std::string> order;
    // Walks the dialog Tab order from Button1 until it wraps back to Button1 or GetNextDlgTabItem
    // returns null. The cap of 40 ends a cycle that never returns to Button1.
    const HWND first = window->Button1;
    HWND control = first;
    do {
        // WithoutShortcuts drops the '&' marks, so captions compare as the user reads them.
        order.push_back(platform::DisplayFromWide(WithoutShortcuts(WindowTextOf(control))));
        control = ::GetNextDlgTabItem(window->Handle(), control, FALSE);
    } while (control != nullptr && control != first && order.size() < 40);
    // The directory entry is whatever the edit holds at this point. The three empty captions at
    // the end are the form list and the two preview panes, as the checks after the list confirm.
    const std::vector<std::string> expected = {"Find Database",
                                               "Quit",
                                               "About",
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
                                               "Also the records past the dictionary's count",
                                               "Export Data",
                                               "",
                                               "",
                                               ""};
    EXPECT_THAT(order, ElementsAreArray(expected));
    // After Export Data, Tab reaches the form list, then the preview's fields, then its records.
    EXPECT_EQ(::GetNextDlgTabItem(window->Handle(), window->Button3, FALSE), window->ListBox1);
    EXPECT_EQ(::GetNextDlgTabItem(window->Handle(), window->ListBox1, FALSE), window->PreviewFields);
    EXPECT_EQ(::GetNextDlgTabItem(window->Handle(), window->PreviewFields, FALSE), window->PreviewRecords);

    // Every shortcut letter leads to one control only.
    std::set<wchar_t> letters;
    // Only the first '&' of each caption is taken. Letters are lowered first, so "&D" on one
    // control and "&d" on another count as a clash.
    for (HWND c : window->Controls()) {
        const std::wstring caption = WindowTextOf(c);
        const auto mark = caption.find(L'&');
        if (mark != std::wstring::npos && mark + 1 < caption.size()) {
            // insert's second is false when the letter was already seen, meaning two controls
            // share one shortcut.
            EXPECT_TRUE(letters.insert(static_cast<wchar_t>(::towlower(caption[mark + 1]))).second)
                << platform::DisplayFromWide(caption);
        }
    }
    // At least 19 distinct letters, so a caption that lost its mark would be caught.
    EXPECT_GE(letters.size(), 19u);

    // An Alt letter of a label moves to the control beside it; of a check box, ticks it.
    window->Show(SW_SHOWNORMAL);
    // A letter and the control that should have the focus after Alt plus that letter.
    struct Case {
        wchar_t Letter;
        HWND Focus;
    };
    // The focus is put back on Button1 each time, so any change can only come from the shortcut.
    // "d" should reach the delimiter edit, "r" the format box and "y" the file type edit.
    for (const Case& c :
         {Case{L'd', window->DelimiterEdit}, Case{L'r', window->FormatBox}, Case{L'y', window->Edit1}}) {
        ::SetFocus(window->Button1);
        // Alt held: bit 29 of the key data.
        ::PostMessageW(window->Button1, WM_SYSCHAR, c.Letter, 1 << 29);
        // WM_SYSCHAR is posted, not sent, so it is IsDialogMessageW inside PumpDialogUntil that
        // turns it into the focus change, as the main loop would.
        EXPECT_TRUE(PumpDialogUntil(
            window->Handle(), [&] { return ::GetFocus() == c.Focus; }, 2000))
            << static_cast<char>(c.Letter);
    }
    ::SetFocus(window->Button1);
    ::PostMessageW(window->Button1, WM_SYSCHAR, L'u', 1 << 29);
    // A check box's own letter ticks the box instead of only moving the focus.
    EXPECT_TRUE(PumpDialogUntil(
        window->Handle(),
        [&] { return ::SendMessageW(window->FieldNameCheckBox, BM_GETCHECK, 0, 0) == BST_CHECKED; }, 2000));
}

TEST_F(MainWindowFixture, TheWindowFitsTheScreenWhateverTheMessage) {
    // Shown first at its default size; frame keeps that size to compare against later.
    window->Show(SW_SHOWNORMAL);
    const RECT area = WorkAreaOf(window->Handle());
    RECT frame{};
    ::GetWindowRect(window->Handle(), &frame);
    EXPECT_TRUE(Contains(area, frame)) << "the default size fits the screen: " << RectText(frame);
    // DefaultSize for two screens: 1280x1024 gives 980x700, and 800x600 gives 720x540.
    EXPECT_EQ(TWin32MainWindow::DefaultSize(RECT{0, 0, 1280, 1024}).cx, 980);
    EXPECT_EQ(TWin32MainWindow::DefaultSize(RECT{0, 0, 1280, 1024}).cy, 700);
    EXPECT_EQ(TWin32MainWindow::DefaultSize(RECT{0, 0, 800, 600}).cx, 720);
    EXPECT_EQ(TWin32MainWindow::DefaultSize(RECT{0, 0, 800, 600}).cy, 540);

    // A failure in a folder of a long name: one long line without a blank, and many lines.
    const std::string folder = "C:\\" + std::string(1500, 'x');
    std::string many;
    for (int i = 0; i < 40; ++i) {
        many += folder + "\\Form" + std::to_string(i) + ".csv: IO Error: 30 (Read-only file system)\n";
    }
    // Each text goes into the status line through the logic's label, then the window gets 50 ms of
    // message handling to lay itself out.
    for (const std::string& text : {folder + "\\Orders.csv: IO Error: 30 (Read-only file system)", many}) {
        window->Logic().Controls.Label1->SetText(text);
        PumpUntil([] { return false; }, 50);
        RECT now{};
        ::GetWindowRect(window->Handle(), &now);
        // The width is unchanged: a long message must not widen the window.
        EXPECT_EQ(now.right - now.left, frame.right - frame.left);
        RECT client{};
        ::GetClientRect(window->Handle(), &client);
        RECT label{};
        ::GetWindowRect(window->Label1, &label);
        ::MapWindowPoints(nullptr, window->Handle(), reinterpret_cast<POINT*>(&label), 2);
        // The label's screen rectangle, mapped into the window's client coordinates, must stay
        // inside the client area however long the text.
        EXPECT_TRUE(Contains(client, label)) << RectText(label);
        // Export Data and the close box stay on the screen.
        RECT button{};
        ::GetWindowRect(window->Button3, &button);
        // Button3 is Export Data, which must stay inside the work area.
        EXPECT_TRUE(Contains(area, button)) << RectText(button);
    }

    // A placement from a larger screen is pulled onto this one and shrunk to fit; a tiny one grows to the
    // window's least size.
    window->Logic().Controls.Window->SetPlacement({3000, 2000, 5000, 4000});
    ::GetWindowRect(window->Handle(), &frame);
    // {3000, 2000, 5000, 4000} is X, Y, Width, Height, the field order the last case checks. The
    // resulting frame must lie inside the work area.
    EXPECT_TRUE(Contains(area, frame)) << RectText(frame);
    const TPlacement placement = window->Logic().Controls.Window->GetPlacement();
    // GetPlacement reports the size the window was given after the adjustment, not the one asked
    // for.
    EXPECT_EQ(placement.Width, frame.right - frame.left);
    window->Logic().Controls.Window->SetPlacement({-50, -50, 10, 10});
    ::GetWindowRect(window->Handle(), &frame);
    // The tiny placement at -50,-50 is moved into the work area and grown to more than 400 by 250.
    EXPECT_GE(frame.left, area.left);
    EXPECT_GE(frame.top, area.top);
    EXPECT_GT(frame.right - frame.left, 400);
    EXPECT_GT(frame.bottom - frame.top, 250);
    // A placement that fits is taken as it is.
    window->Logic().Controls.Window->SetPlacement({40, 30, 700, 500});
    const TPlacement got = window->Logic().Controls.Window->GetPlacement();
    EXPECT_EQ(got.X, 40);
    EXPECT_EQ(got.Y, 30);
    EXPECT_EQ(got.Width, 700);
    EXPECT_EQ(got.Height, 500);
}

TEST_F(MainWindowFixture, ProgressStandsOverTheWindowAndCountsRecords) {
    // A known place for the window, so the centring check below has a fixed owner rectangle.
    // SW_SHOWNOACTIVATE shows the window without taking the focus.
    window->Logic().Controls.Window->SetPlacement({120, 90, 760, 560});
    window->Show(SW_SHOWNOACTIVATE);
    TWin32Progress& progress = window->Progress();
    // A delay of 0 shows the dialog from the first report.
    progress.SetShowAfter(0);

    // Two forms and 4,000 record slots in all. The first form then reports 1,000 of its 1,000.
    progress.Start(2, 4000);
    progress.FormStarted(0, 2, "Small");
    progress.Records(1000, 1000);
    progress.FormStarted(1, 2, "Large");
    // The dialog exists once a report has come after Start.
    const HWND dialog = progress.Dialog();
    ASSERT_NE(dialog, nullptr);
    // The dialog follows the records at most every 50 ms (by a clock that may tick coarsely under load).
    for (int i = 0; i < 100 && Text(::FindWindowExW(dialog, nullptr, L"STATIC", nullptr)).find("1,500") ==
                                   std::string::npos;
         ++i) {
        ::Sleep(20);
        // The report is repeated every 20 ms, up to 100 times, until the label shows "1,500",
        // because a report within 50 ms of the last one may be passed over.
        progress.Records(1500, 3000);
    }
    EXPECT_TRUE(::IsWindowVisible(dialog));
    HWND bar = ::FindWindowExW(dialog, nullptr, PROGRESS_CLASSW, nullptr);
    ASSERT_NE(bar, nullptr);
    // The bar counts records, not forms: 1,000 from the first form plus 1,500 from the second is
    // 2,500 of 4,000. That is 625 on a scale of 1,000, where counting forms would give 1 of 2.
    EXPECT_EQ(::SendMessageW(bar, PBM_GETPOS, 0, 0), 625) << "2,500 of 4,000 records, not 1 of 2 forms";
    const std::string label = Text(::FindWindowExW(dialog, nullptr, L"STATIC", nullptr));
    // The label is a static control, so its two lines are joined with "\r\n".
    EXPECT_EQ(label, "Form 2 of 2: Large\r\nRecord slot 1,500 of 3,000 read");
    RECT over{};
    RECT owner{};
    ::GetWindowRect(dialog, &over);
    ::GetWindowRect(window->Handle(), &owner);
    // (over.left + over.right) is twice the x of the dialog's centre, so each halved difference is
    // the distance between the two centres on one axis. The two distances together may be at most
    // 10 pixels.
    EXPECT_LE(std::abs((over.left + over.right) - (owner.left + owner.right)) / 2 +
                  std::abs((over.top + over.bottom) - (owner.top + owner.bottom)) / 2,
              10)
        << "centred over the window: " << RectText(over) << " over " << RectText(owner);
    EXPECT_TRUE(Contains(WorkAreaOf(window->Handle()), over));

    // Writing out: the dialog says so, its bar is busy, and Cancel is still heard.
    progress.WritingOut("C:\\out\\sales.xlsx");
    EXPECT_THAT(Text(::FindWindowExW(dialog, nullptr, L"STATIC", nullptr)),
                ::testing::StartsWith("Writing out C:\\out\\sales.xlsx"));
    // PBS_MARQUEE means the bar only shows activity, since no position is reported while writing
    // out.
    EXPECT_NE(::GetWindowLongPtrW(bar, GWL_STYLE) & PBS_MARQUEE, 0);
    EXPECT_FALSE(progress.CancelRequested());
    ::PostMessageW(::GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0);
    bool cancelled = false;
    // The click is posted, so it only takes effect once the queue is handled. The loop asks up to
    // 200 times, 5 ms apart, about a second in all.
    for (int i = 0; i < 200 && !cancelled; ++i) {
        cancelled = progress.CancelRequested(); // as the writer asks it, every few milliseconds
        ::Sleep(5);
    }
    EXPECT_TRUE(cancelled);
    // Finish removes the dialog and enables Export Data again.
    progress.Finish();
    EXPECT_EQ(progress.Dialog(), nullptr);
    EXPECT_TRUE(::IsWindowEnabled(window->Button3));

    // A progress shown for the write-out alone, however short the run was.
    progress.SetShowAfter(60000);
    progress.Start(1, 10);
    progress.FormStarted(0, 1, "Tiny");
    EXPECT_EQ(progress.Dialog(), nullptr);
    progress.WritingOut("C:\\out\\tiny.xlsx");
    ASSERT_NE(progress.Dialog(), nullptr);
    EXPECT_TRUE(::IsWindowVisible(progress.Dialog()));
    progress.Finish();
}

// A database of two forms, the first with two records, and a window on it (its settings in dir).
struct OpenWindowFixture : ::testing::Test {
    tw::TempDir dir;
    std::unique_ptr<TestProcess> process;
    NoDialogs dialogs;
    std::unique_ptr<TWin32MainWindow> window;

    void SetUp() override {
        tw::WriteDatabase(dir / "db",
                          {.Version = 3,
                           .Name = "Shop",
                           .Forms = {{.Name = "Orders",
                                      .Fields = {tw::TextField("Item", 8), tw::WholeNumber("Qty", 2)},
                                      .Records = {{.Values = {{"Item", "Pen"}, {"Qty", 3}}},
                                                  {.Values = {{"Item", "Ink"}, {"Qty", 5}}}}},
                                     {.Name = "Views", .Fields = {tw::TextField("V", 4)}}},
                           .Configuration = tw::ConfigurationSpec{}});
        fs::create_directories(dir / "out");
        // The last database of an earlier run opens at start-up.
        const std::string db = (dir / "db").string() + "\\";
        tw::WriteFile(dir / "corvane.ini", "[paths]\ndestination=" + (dir / "out").string() +
                                               "\nsource=" + db + "\ndatabase=" + db + "RDRRAAAA.DBM\n");
        process = std::make_unique<TestProcess>((dir / "corvane.ini").string());
        window = std::make_unique<TWin32MainWindow>(*process, &dialogs);
        window->QuitOnClose = false;
    }
};

TEST_F(OpenWindowFixture, PreviewOfTheHighlightedFormFollowsTheOptions) {
    window->Show(SW_SHOWNORMAL);
    ASSERT_EQ(ListView_GetItemCount(window->ListBox1), 2) << "the last database is open again";
    EXPECT_EQ(Text(window->Handle()), "DataEase Data Extraction: Shop");
    EXPECT_EQ(ListViewText(window->ListBox1, 0, 1), "2 records");
    const auto highlight = [&](int index) {
        ListView_SetItemState(window->ListBox1, index, LVIS_SELECTED | LVIS_FOCUSED,
                              LVIS_SELECTED | LVIS_FOCUSED);
    };
    highlight(1);
    EXPECT_EQ(Text(window->PreviewTitle), "Views: 0 records");
    EXPECT_EQ(Text(window->PreviewNote), "0 records, as the file holds them.");
    highlight(0);
    EXPECT_EQ(Text(window->PreviewTitle), "Orders: 2 records");
    ASSERT_EQ(ListView_GetItemCount(window->PreviewFields), 2);
    EXPECT_EQ(ListViewText(window->PreviewFields, 0, 0), "Item");
    EXPECT_EQ(ListViewText(window->PreviewFields, 0, 1), "Text (8)");
    EXPECT_EQ(ListViewText(window->PreviewFields, 1, 1), "Number");
    EXPECT_EQ(Text(window->PreviewRecords), "Item,Qty\r\n\"Pen\",3\r\n\"Ink\",5\r\n");
    EXPECT_EQ(Text(window->PreviewNote), "2 records, as the file holds them.");
    // A tick is no change of the highlighted line.
    ListView_SetCheckState(window->ListBox1, 1, TRUE);
    EXPECT_EQ(Text(window->PreviewTitle), "Orders: 2 records");

    // "Tab" chosen as the delimiter, then the format changed, then an option: the preview follows each.
    const auto choose = [&](HWND box, const wchar_t* item) {
        const LRESULT index =
            ::SendMessageW(box, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(item));
        ASSERT_NE(index, CB_ERR);
        ::SendMessageW(box, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
        ::SendMessageW(window->Handle(), WM_COMMAND, MAKEWPARAM(::GetDlgCtrlID(box), CBN_SELCHANGE),
                       reinterpret_cast<LPARAM>(box));
    };
    choose(window->DelimiterBox, L"Tab");
    EXPECT_EQ(Text(window->DelimiterEdit), "Tab");
    EXPECT_EQ(Text(window->PreviewRecords), "Item\tQty\r\n\"Pen\"\t3\r\n\"Ink\"\t5\r\n");
    ::SetWindowTextW(window->DelimiterEdit, L"");
    TypeInto(window->DelimiterEdit, L";");
    EXPECT_EQ(Text(window->PreviewRecords), "Item;Qty\r\n\"Pen\";3\r\n\"Ink\";5\r\n") << "typed";
    choose(window->FormatBox, L"JSON Lines");
    EXPECT_EQ(Text(window->PreviewRecords),
              "{\"Item\":\"Pen\",\"Qty\":3}\r\n{\"Item\":\"Ink\",\"Qty\":5}\r\n");
    ::SendMessageW(window->DeletedCheckBox, BM_CLICK, 0, 0);
    EXPECT_THAT(Text(window->PreviewRecords), ::testing::HasSubstr("_deleted"));
    EXPECT_TRUE(fs::is_empty(dir / "out")) << "a preview writes no file";
}

TEST_F(OpenWindowFixture, EnterExportsWhereNoButtonHasTheFocus) {
    window->Show(SW_SHOWNORMAL);
    ASSERT_EQ(ListView_GetItemCount(window->ListBox1), 2);
    ListView_SetCheckState(window->ListBox1, 0, TRUE);
    std::string message;
    TimerDriver driver({[&] {
        const HWND box = VisibleMessageBox();
        if (box == nullptr) {
            return false;
        }
        message = Text(::GetDlgItem(box, 0xFFFF));
        // "Open the destination folder?": No.
        ::PostMessageW(box, WM_COMMAND, IDNO, 0);
        return true;
    }});
    ::SetFocus(window->ListBox1);
    ::PostMessageW(window->ListBox1, WM_KEYDOWN, VK_RETURN, 0);
    ASSERT_TRUE(PumpDialogUntil(window->Handle(), [&] { return driver.Done(); }));
    EXPECT_THAT(message, ::testing::StartsWith(kExportsComplete));
    EXPECT_THAT(message, ::testing::EndsWith(kOpenFolderQuestion));
    EXPECT_EQ(tw::ReadFileText(dir / "out" / "Orders.csv"), "Item,Qty\r\n\"Pen\",3\r\n\"Ink\",5\r\n");
}

TEST_F(MainWindowFixture, ProgressAnswersCancelAndTheWindowsCloseBoxDuringARun) {
    TWin32Progress& progress = window->Progress();
    window->Show(SW_SHOWNOACTIVATE);
    progress.SetShowAfter(0);
    // A run with 0 record slots. Export Data is disabled as soon as it starts.
    progress.Start(2, 0);
    // No handler can start inside the run.
    EXPECT_FALSE(::IsWindowEnabled(window->Button3));
    progress.FormStarted(0, 2, " Customers");
    ASSERT_NE(progress.Dialog(), nullptr);
    // The progress dialog's caption is the name of the action.
    EXPECT_EQ(Text(progress.Dialog()), "Export Data");
    const HWND cancel = ::GetDlgItem(progress.Dialog(), IDCANCEL);
    ASSERT_NE(cancel, nullptr);
    EXPECT_FALSE(progress.CancelRequested());

    // The click waits in the queue until the run's next report handles the messages.
    ::PostMessageW(cancel, BM_CLICK, 0, 0);
    // Still false straight after posting, because nothing has handled the queue yet.
    EXPECT_FALSE(progress.CancelRequested());
    ::Sleep(60);
    // The 60 ms sleep goes past the 50 ms within which a report may be passed over, so this report
    // handles the queued click.
    progress.Records(10, 100);
    EXPECT_TRUE(progress.CancelRequested());
    progress.Finish();
    EXPECT_EQ(progress.Dialog(), nullptr);
    EXPECT_TRUE(::IsWindowEnabled(window->Button3));
    // Finish also clears the cancel request, so the next run starts without one.
    EXPECT_FALSE(progress.CancelRequested());

    // The window's close box asks the run to stop; the window stays.
    progress.Start(1, 0);
    ::SendMessageW(window->Handle(), WM_CLOSE, 0, 0);
    // SendMessageW delivers the close at once. During a run it becomes a cancel request, and the
    // window is not destroyed.
    EXPECT_TRUE(progress.CancelRequested());
    EXPECT_TRUE(::IsWindow(window->Handle()));
    progress.Finish();
}

TEST_F(MainWindowFixture, EscapeCancelsADialogAndEnterPressesItsDefaultButton) {
    TWin32SelectionDialog& selection = window->SelectionDialog();
    // The dictionaries under examples/v5 in the source tree, so the list has lines to pick from.
    const std::string database = std::string(CORVANE_SOURCE_DIR) + "/examples/v5";
    selection.Logic().SetStartDirectory(database);
    for (const bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "Esc" : "Enter");
        // A fresh driver for each key. The previous one was destroyed at the end of its loop pass,
        // before this one is made.
        TimerDriver driver({[&] {
            // Waits until the dialog is shown and its search has listed at least one database.
            if (!::IsWindowVisible(selection.Handle()) ||
                ::SendMessageW(selection.DatabaseListBox, LB_GETCOUNT, 0, 0) <= 0) {
                return false;
            }
            ::SendMessageW(selection.DatabaseListBox, LB_SETCURSEL, 0, 0);
            // From the list, where neither key means anything of its own.
            ::PostMessageW(selection.DatabaseListBox, WM_KEYDOWN, escape ? VK_ESCAPE : VK_RETURN, 0);
            return true;
        }});
        // ShowModal returns once the dialog closes; the driver's step ran inside its modal loop.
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
    // A folder the process can write to gets the settings file placed beside it.
    EXPECT_EQ(WindowsSettingsFile((dir / "portable").string()),
              (dir / "portable").string() + "\\corvane.ini");
    // Choosing leaves nothing behind.
    EXPECT_TRUE(fs::is_empty(dir / "portable"));

    // APPDATA must be set, because the fallback location is built from it.
    wchar_t appData[MAX_PATH] = {};
    ASSERT_GT(::GetEnvironmentVariableW(L"APPDATA", appData, MAX_PATH), 0u);
    const std::string expected = platform::PathFromWide(appData) + "\\Corvane\\corvane.ini";
    // A folder that does not exist is not writable, so the settings go under the application data
    // folder, which is created on the way.
    EXPECT_EQ(WindowsSettingsFile((dir / "missing").string()), expected);
    EXPECT_TRUE(fs::is_directory(fs::path(expected).parent_path()));
}

TEST(Win32MainWindow, ExportThroughTheRealWindowWritesWhatTheCommandLineToolWrites) {
    tw::TempDir dir;
    const std::string database = std::string(CORVANE_SOURCE_DIR) + "/examples/v5";
    fs::create_directories(dir / "window");
    fs::create_directories(dir / "cli");
    const std::string settings = (dir / "corvane.ini").string();
    // The destination is the window folder. The source is the test folder, so Find Database starts
    // there until the example folder is typed in.
    tw::WriteFile(settings,
                  "[paths]\ndestination=" + (dir / "window").string() + "\nsource=" + dir.Dir() + "\n");
    TestProcess process(settings);
    // Built without NoDialogs, so the window's own about and selection dialogs open and the driver
    // answers them.
    TWin32MainWindow window(process);
    window.QuitOnClose = false;

    std::string message;
    std::vector<std::string> ticked;
    TWin32AboutDialog& about = window.AboutDialog();
    TWin32SelectionDialog& selection = window.SelectionDialog();
    // The steps run in order, one per 30 ms tick at most. Each one waits for the state that the
    // previous step leads to.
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
            // Find Database is only clicked once the about dialog has closed.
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
            // The list fills once the search of the typed folder has finished.
            if (::SendMessageW(selection.DatabaseListBox, LB_GETCOUNT, 0, 0) <= 0) {
                return false;
            }
            ::SendMessageW(selection.DatabaseListBox, LB_SETCURSEL, 0, 0);
            ::PostMessageW(selection.BitBtn1, BM_CLICK, 0, 0);
            return true;
        },
        [&] {
            // Waits until the selection dialog has closed and the chosen database's forms are
            // listed.
            if (::IsWindowVisible(selection.Handle()) || ListView_GetItemCount(window.ListBox1) == 0) {
                return false;
            }
            ::PostMessageW(window.CheckBox1, BM_CLICK, 0, 0);
            return true;
        },
        [&] {
            // Waits until CheckBox1 shows checked. Only then are the ticked lines read, through
            // the logic's list, as the strings WideFromBytes later puts on the command line.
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
            // VisibleMessageBox finds any dialog-class window, so the about and selection dialogs
            // are ruled out by handle.
            if (box == nullptr || box == about.Handle() || box == selection.Handle()) {
                return false;
            }
            message = Text(::GetDlgItem(box, 0xFFFF));
            // "Open the destination folder?": No; a run that warned ends with a warning of one button.
            ::PostMessageW(box, WM_COMMAND, ::GetDlgItem(box, IDNO) != nullptr ? IDNO : IDOK, 0);
            return true;
        },
    });
    window.Show(SW_SHOWNORMAL);
    // 20 seconds for the whole sequence. On failure, the message names the step that was still
    // waiting.
    ASSERT_TRUE(PumpUntil([&] { return driver.Done(); }, 20000)) << "stopped before step " << driver.Step();

    // The sample's field of unknown type is named in a warning, so the run ends "with warnings".
    EXPECT_THAT(message, ::testing::StartsWith("Exports complete, with warnings:"));
    EXPECT_THAT(message, ::testing::HasSubstr("unknown type"));
    EXPECT_THAT(Text(window.Handle()), ::testing::StartsWith("DataEase Data Extraction: "));
    ASSERT_FALSE(ticked.empty());

    // The command-line tool, with the window's initial options, on the forms that were ticked.
    std::wstring command = L"\"" + platform::WideFromPath(CORVANE_CLI_PATH) + L"\" export \"" +
                           platform::WideFromPath(database) + L"\" --out \"" + (dir / "cli").wstring() +
                           L"\"";
    // Each ticked form gets its own -f, quoted so that a name with blanks stays one argument.
    for (const std::string& form : ticked) {
        command += L" -f \"" + platform::WideFromBytes(form) + L"\"";
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // CreateProcessW may write into the command line it is given, so it gets the non-const buffer
    // from data().
    ASSERT_TRUE(::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                 &startup, &info));
    ::WaitForSingleObject(info.hProcess, 60000);
    // Starts at 1, so a failed read cannot pass as 0. A process still running after 60 seconds
    // reports STILL_ACTIVE, which is not 0 either.
    DWORD status = 1;
    ::GetExitCodeProcess(info.hProcess, &status);
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
    ASSERT_EQ(status, 0u);

    const auto windowFiles = FilesOf(dir / "window");
    // One file per ticked form; then the two folders must match name for name and content for
    // content.
    EXPECT_EQ(windowFiles.size(), ticked.size());
    EXPECT_EQ(windowFiles, FilesOf(dir / "cli"));

    // Closing replaces the settings file the test wrote.
    ::SendMessageW(window.Handle(), WM_CLOSE, 0, 0);
    // After the close, the settings file names the example folder the window used.
    EXPECT_THAT(tw::ReadFileText(settings), ::testing::HasSubstr("examples"));
}

TEST_F(OpenWindowFixture, ClosingDuringAnExportAsksThenCancels) {
    window->Show(SW_SHOWNORMAL);
    ASSERT_EQ(ListView_GetItemCount(window->ListBox1), 2);
    ListView_SetCheckState(window->ListBox1, 0, TRUE);
    // The same window serves both passes. No comes first, so the window is still open for the Yes
    // pass.
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "Yes: the run stops and the window closes" : "No: the run goes on");
        std::vector<std::string> messages;
        // Every box is answered: the question with stop, the export's message with No.
        TimerDriver driver({[&] {
            const HWND box = VisibleMessageBox();
            if (box == nullptr) {
                return false;
            }
            messages.push_back(Text(::GetDlgItem(box, 0xFFFF)));
            ::PostMessageW(box, WM_COMMAND, stop ? IDYES : IDNO, 0);
            // With No, the step never finishes, so every box that opens is recorded and answered
            // No. With Yes, the step finishes after the first box. The posted answer is handled
            // before the next WM_TIMER, so no box is recorded twice.
            return stop;
        }});
        // The close waits in the queue until the run handles the waiting messages, when its first form
        // starts.
        ::PostMessageW(window->Handle(), WM_CLOSE, 0, 0);
        ::SendMessageW(window->Handle(), WM_COMMAND, MAKEWPARAM(::GetDlgCtrlID(window->Button3), BN_CLICKED),
                       reinterpret_cast<LPARAM>(window->Button3));
        // The click was sent, so by this point the whole run, with every box it showed, is over.
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(messages[0], kStopExportQuestion);
        // With either answer, the run is no longer going once the click returns.
        EXPECT_FALSE(window->Logic().Running());
        if (stop) {
            EXPECT_EQ(messages.size(), 1u) << "no message keeps the window open";
            EXPECT_FALSE(::IsWindow(window->Handle()));
        } else {
            ASSERT_EQ(messages.size(), 2u);
            EXPECT_THAT(messages[1], ::testing::StartsWith(kExportsComplete));
            EXPECT_TRUE(::IsWindow(window->Handle()));
            // With No, the export went on and wrote both records.
            EXPECT_EQ(tw::ReadFileText(dir / "out" / "Orders.csv"), "Item,Qty\r\n\"Pen\",3\r\n\"Ink\",5\r\n");
        }
    }
}

namespace {

// The first visible control of windowClass among the descendants of parent, or nullptr.
HWND FindVisibleDescendant(HWND parent, const wchar_t* windowClass) {
    struct Search {
        const wchar_t* Class;
        HWND Found;
    } search{windowClass, nullptr};
    ::EnumChildWindows(
        parent,
        [](HWND child, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            wchar_t name[64] = {};
            ::GetClassNameW(child, name, 64);
            // lstrcmpiW ignores case, so "Edit" matches however the class name is spelled.
            // EnumChildWindows also visits grandchildren, so controls nested inside the dialog are
            // found.
            if (::lstrcmpiW(name, s->Class) == 0 && ::IsWindowVisible(child)) {
                s->Found = child;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.Found;
}

// Letters of German, Polish and Greek: no single ANSI code page holds them all.
const std::wstring kLetters = L"M\u00FCller \u0141\u00F3d\u017A \u03A9";

// One form, Orders, with one record. The dictionary file name and the database name can be
// changed, so two databases can share one folder.
tw::DatabaseSpec ShopDatabase(std::string dictionary = "RDRRAAAA.DBM", std::string name = "Shop") {
    return {.Version = 3,
            .DictionaryName = std::move(dictionary),
            .Name = std::move(name),
            .Forms = {{.Name = "Orders",
                       .Fields = {tw::TextField("Item", 8), tw::WholeNumber("Qty", 2)},
                       .Records = {{.Values = {{"Item", "Pen"}, {"Qty", 3}}}}}},
            .Configuration = tw::ConfigurationSpec{}};
}

} // namespace

TEST_F(MainWindowFixture, OkTakesTheOnlyDatabaseListedAndAsksWhichWhenThereAreSeveral) {
    TWin32SelectionDialog& selection = window->SelectionDialog();
    // one holds a single database; two holds two of them, under different dictionary names.
    tw::TempDir one, two;
    tw::WriteDatabase(one.Path(), ShopDatabase());
    tw::WriteDatabase(two.Path(), ShopDatabase());
    tw::WriteDatabase(two.Path(), ShopDatabase("RDRRBAAA.DBM", "Other"));
    struct Case {
        std::string Folder;
        std::string Chosen;
        std::string Message; // "" for none
    };
    // With one database, O.K. takes it and no box appears. With two, a box shows kChooseADatabase
    // and nothing is chosen.
    for (const Case& c : {Case{one.Dir(), "RDRRAAAA.DBM", ""}, Case{two.Dir(), "", kChooseADatabase}}) {
        SCOPED_TRACE(c.Folder);
        selection.Logic().SetStartDirectory(c.Folder);
        std::string message;
        bool stayed = false;
        // The steps capture message and stayed by reference; both are fresh for each case.
        std::vector<std::function<bool()>> steps = {
            // "O.K." with no line selected.
            [&] {
                if (!::IsWindowVisible(selection.Handle()) ||
                    ::SendMessageW(selection.DatabaseListBox, LB_GETCOUNT, 0, 0) <= 0) {
                    return false;
                }
                ::SendMessageW(selection.DatabaseListBox, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
                ::PostMessageW(selection.BitBtn1, BM_CLICK, 0, 0);
                return true;
            },
            // Several: a box says what to do, and the dialog stays until "Cancel".
            [&] {
                const HWND box = VisibleMessageBox();
                if (box == nullptr) {
                    return false;
                }
                message = Text(::GetDlgItem(box, 0xFFFF));
                // Read while the box is still up: the selection dialog must be visible behind it.
                stayed = ::IsWindowVisible(selection.Handle()) != FALSE;
                ::PostMessageW(box, WM_COMMAND, IDOK, 0);
                return true;
            },
            [&] {
                // Waits for the box to close before clicking Cancel, so the click reaches the
                // selection dialog.
                if (VisibleMessageBox() != nullptr) {
                    return false;
                }
                ::PostMessageW(selection.BitBtn2, BM_CLICK, 0, 0);
                return true;
            },
        };
        // One database: the first "O.K." closes the dialog.
        steps.resize(c.Message.empty() ? 1 : 3);
        TimerDriver driver(steps);
        selection.ShowModal();
        EXPECT_TRUE(driver.Done()) << "stopped before step " << driver.Step();
        EXPECT_EQ(selection.Logic().SelectedFile, c.Chosen);
        EXPECT_EQ(message, c.Message);
        EXPECT_EQ(stayed, !c.Message.empty());
    }
}

TEST_F(MainWindowFixture, TheDatabaseFolderBrowserReachesAFolderAboveTheOneItOpensAt) {
    TWin32SelectionDialog& selection = window->SelectionDialog();
    tw::TempDir top;
    tw::WriteDatabase(top.Path(), ShopDatabase());
    // The start folder, two levels below the database, holds no database of its own.
    fs::create_directories(top.Path() / "deep" / "deeper");
    const std::wstring above = top.Path().wstring();
    selection.Logic().SetStartDirectory((top.Path() / "deep" / "deeper").string());
    TimerDriver driver({
        [&] {
            if (!::IsWindowVisible(selection.Handle())) {
                return false;
            }
            ::PostMessageW(selection.Button1, BM_CLICK, 0, 0);
            return true;
        },
        // The shell's folder dialog: the folder above the one it opened at, typed into its name box.
        [&] {
            // The shell's folder dialog is a dialog-class window, so VisibleMessageBox finds it
            // too.
            const HWND dialog = VisibleMessageBox();
            if (dialog == nullptr) {
                return false;
            }
            // Its name box may not be there yet, so the step also waits for that.
            const HWND name = FindVisibleDescendant(dialog, L"Edit");
            if (name == nullptr) {
                return false;
            }
            ::SetWindowTextW(name, above.c_str());
            ::PostMessageW(dialog, WM_COMMAND, IDOK, 0);
            return true;
        },
        [&] {
            // Waits for the folder dialog to close and the chosen folder to be searched, then
            // clicks Cancel.
            if (VisibleMessageBox() != nullptr ||
                ::SendMessageW(selection.DatabaseListBox, LB_GETCOUNT, 0, 0) <= 0) {
                return false;
            }
            ::PostMessageW(selection.BitBtn2, BM_CLICK, 0, 0);
            return true;
        },
    });
    selection.ShowModal();
    EXPECT_TRUE(driver.Done()) << "stopped before step " << driver.Step();
    // Edit1 holds the folder that was typed in, the top one, above where the browser opened.
    EXPECT_EQ(WindowTextOf(selection.Edit1), above) << "a folder above the start was chosen";
    EXPECT_EQ(::SendMessageW(selection.DatabaseListBox, LB_GETCOUNT, 0, 0), 1) << "and searched";
}

TEST(Win32MainWindow, PathsOfLettersBeyondTheAnsiCodePageOpenExportAndReopen) {
    tw::TempDir dir;
    NoDialogs dialogs;
    tw::WriteDatabase(dir / "db", ShopDatabase());
    // The database folder is renamed to a name with kLetters in it.
    const fs::path database = dir.Path() / (L"Daten " + kLetters);
    fs::rename(dir / "db", database);
    // Two levels of the destination do not exist yet, so the first export must create both.
    const fs::path out = dir.Path() / (L"Export " + kLetters) / L"neu"; // made by the export
    // PathFromWide turns a path into UTF-8, the form the settings file holds.
    const auto utf8 = [](const fs::path& path) { return platform::PathFromWide(path.wstring()); };
    const std::string settings = (dir / "corvane.ini").string();
    tw::WriteFile(settings, "[paths]\ndestination=" + utf8(out) + "\nsource=" + utf8(database) +
                                "\\\ndatabase=" + utf8(database) + "\\RDRRAAAA.DBM\n");

    // Two starts from the same settings file. The first exports; the second only checks that the
    // database and the destination open again.
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        // A fresh process and window for each start; both end with the loop pass.
        TestProcess process(settings);
        TWin32MainWindow window(process, &dialogs);
        window.QuitOnClose = false;
        window.Show(SW_SHOWNORMAL);
        // The last database opens again from the settings file.
        ASSERT_EQ(ListView_GetItemCount(window.ListBox1), 1);
        EXPECT_EQ(Text(window.Handle()), "DataEase Data Extraction: Shop");
        EXPECT_EQ(WindowTextOf(window.DirectoryEdit), out.wstring());
        if (start == 1) {
            ListView_SetCheckState(window.ListBox1, 0, TRUE);
            std::string message;
            TimerDriver driver({[&] {
                const HWND box = VisibleMessageBox();
                if (box == nullptr) {
                    return false;
                }
                message = Text(::GetDlgItem(box, 0xFFFF));
                ::PostMessageW(box, WM_COMMAND, IDNO, 0);
                return true;
            }});
            ::SendMessageW(window.Handle(), WM_COMMAND,
                           MAKEWPARAM(::GetDlgCtrlID(window.Button3), BN_CLICKED),
                           reinterpret_cast<LPARAM>(window.Button3));
            EXPECT_TRUE(driver.Done());
            EXPECT_THAT(message, ::testing::StartsWith(kExportsComplete));
            EXPECT_EQ(tw::ReadFileText(out / L"Orders.csv"), "Item,Qty\r\n\"Pen\",3\r\n");

            // The status line shows a path as its letters, beside a name's stored byte.
            window.Logic().Controls.Label1->SetText(utf8(out) + "\\Orders.csv: the form Caf\xE9");
            // The path's UTF-8 is shown as its letters, while the lone byte \xE9 of the name is
            // shown as é.
            EXPECT_EQ(WindowTextOf(window.Label1), out.wstring() + L"\\Orders.csv: the form Caf\u00E9");
        }
        ::SendMessageW(window.Handle(), WM_CLOSE, 0, 0);
    }
    // After both starts, the settings file still names the database folder.
    EXPECT_THAT(tw::ReadFileText(settings), ::testing::HasSubstr("database=" + utf8(database) + "\\"));
}

namespace {

// The colours of the screen's pixels in rect (screen coordinates).
std::set<COLORREF> ColoursOnScreen(const RECT& rect) {
    std::set<COLORREF> colours;
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    // An empty rectangle gives an empty set. The pane check expects exactly one colour, so it
    // counts that as a failure.
    if (width <= 0 || height <= 0) {
        return colours;
    }
    const HDC screen = ::GetDC(nullptr);
    const HDC memory = ::CreateCompatibleDC(screen);
    // The screen is copied into a bitmap the size of the rectangle. The bitmap is deselected
    // before GetDIBits, which needs it not to be selected into a DC.
    const HBITMAP bitmap = ::CreateCompatibleBitmap(screen, width, height);
    const HGDIOBJ old = ::SelectObject(memory, bitmap);
    ::BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
    ::SelectObject(memory, old);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // A negative height asks for the rows top-down; 32 bits per pixel give one DWORD per pixel.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    std::vector<DWORD> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    ::GetDIBits(memory, bitmap, 0, static_cast<UINT>(height), pixels.data(), &info, DIB_RGB_COLORS);
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
    for (const DWORD pixel : pixels) {
        // The top byte is not part of the colour, so it is masked off before the colours are
        // compared.
        colours.insert(pixel & 0xFFFFFF);
    }
    return colours;
}

// The client area of control in screen coordinates, less top pixels at its top.
RECT ClientOnScreen(HWND control, int top = 0) {
    RECT client{};
    ::GetClientRect(control, &client);
    // top is added before mapping, so the skipped pixels are counted in the control's own
    // coordinates.
    client.top += top;
    ::MapWindowPoints(control, nullptr, reinterpret_cast<POINT*>(&client), 2);
    return client;
}

} // namespace

TEST_F(OpenWindowFixture, TheEmptyPreviewPaintsNothingButItsBackground) {
    window->Show(SW_SHOWNORMAL);
    ASSERT_EQ(ListView_GetItemCount(window->ListBox1), 2);
    // No form is highlighted, so each preview pane has nothing to show.
    ASSERT_EQ(window->Logic().Controls.ListBox1->SelectedIndex(), -1) << "no form highlighted: no preview";
    // Placed as remembered placements place it at start, larger and smaller than the size it opened at.
    for (const TPlacement& placement :
         {TPlacement{30, 20, 1000, 720}, TPlacement{60, 40, 640, 460}, TPlacement{10, 10, 900, 650}}) {
        SCOPED_TRACE(std::to_string(placement.Width) + "x" + std::to_string(placement.Height));
        window->Logic().Controls.Window->SetPlacement(placement);
        // 300 ms of message handling, so the moved and resized window has painted before the
        // screen is read.
        PumpUntil([] { return false; }, 300);
        // The header's height is taken off the top of the fields pane, so its column titles are
        // not counted as content.
        const RECT header = ClientOnScreen(ListView_GetHeader(window->PreviewFields));
        const std::vector<std::pair<const char*, RECT>> panes = {
            {"title", ClientOnScreen(window->PreviewTitle)},
            {"fields", ClientOnScreen(window->PreviewFields, header.bottom - header.top)},
            {"records", ClientOnScreen(window->PreviewRecords)},
            {"note", ClientOnScreen(window->PreviewNote)},
        };
        // Each pane must show a single colour, its background.
        for (const auto& [name, rect] : panes) {
            EXPECT_EQ(ColoursOnScreen(rect).size(), 1u)
                << "the empty " << name << " shows something at " << RectText(rect);
        }
    }
}
