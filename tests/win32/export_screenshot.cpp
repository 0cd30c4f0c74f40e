// Drives the real Win32 windows through one export as a user would (the about dialog's OK, "Find Database" on
// a sample database, "Select All", the first form highlighted for its preview, "Export Data") and leaves the
// run's message box up for scripts/screenshot-windows to take its picture. Usage: win32_export_screenshot
// DATABASE_DIR OUT_DIR. Writes "database open", "main window ready" and "message box: ..." to standard error
// as it reaches them, waiting after the first two for the script's go-ahead; ends when the box is closed.

#include "environment/Environment.h"
#include "platform/WideText.h"
#include "tools/testwriter/TestWriter.h"
#include "ui/logic/SystemProcess.h"
#include "ui/win32/Windows.h"

#include <commctrl.h>
#include <objbase.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace corvane;
using namespace corvane::ui;

namespace {
std::vector<std::function<bool()>> gSteps;
std::size_t gNext = 0;

void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    if (gNext < gSteps.size() && gSteps[gNext]()) {
        ++gNext;
    }
}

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
} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: win32_export_screenshot DATABASE_DIR OUT_DIR\n");
        return 2;
    }
    const std::string database = argv[1];
    const std::string out = argv[2];
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    InitEnvironment(0);
    RegisterWindowClasses();
    std::filesystem::create_directories(out);
    const std::string settings = (std::filesystem::path(out) / "corvane.ini").string();
    testwriter::WriteFile(settings, "[paths]\ndestination=" + out + "\nsource=" + database + "\n");
    TSystemProcess process(settings);
    TWin32MainWindow window(process);
    TWin32AboutDialog& about = window.AboutDialog();
    TWin32SelectionDialog& selection = window.SelectionDialog();
    bool shown = false;
    gSteps = {
        [&] {
            if (!::IsWindowVisible(about.Handle())) {
                return false;
            }
            ::PostMessageW(about.OKBtn, BM_CLICK, 0, 0);
            return true;
        },
        [&] {
            if (::IsWindowVisible(about.Handle())) {
                return false;
            }
            ::PostMessageW(window.Button1, BM_CLICK, 0, 0);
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
            std::fprintf(stderr, "database open\n");
            return true;
        },
        // The picture of the window with its forms listed and the preview still empty is taken now; the
        // script then goes on by creating OUT_DIR/select.
        [&] {
            if (!std::filesystem::exists(std::filesystem::path(out) / "select")) {
                return false;
            }
            ::PostMessageW(window.CheckBox1, BM_CLICK, 0, 0);
            return true;
        },
        [&] {
            if (::SendMessageW(window.CheckBox1, BM_GETCHECK, 0, 0) != BST_CHECKED) {
                return false;
            }
            // The first line highlighted, as a click would: the preview pane shows its form.
            ::SetFocus(window.ListBox1);
            ListView_SetItemState(window.ListBox1, 0, LVIS_SELECTED | LVIS_FOCUSED,
                                  LVIS_SELECTED | LVIS_FOCUSED);
            return true;
        },
        [&] {
            if (::GetWindowTextLengthW(window.PreviewTitle) == 0) {
                return false;
            }
            std::fprintf(stderr, "main window ready\n");
            return true;
        },
        // The picture of the main window with its forms is taken now; the script then asks for the export by
        // creating OUT_DIR/export.
        [&] {
            if (!std::filesystem::exists(std::filesystem::path(out) / "export")) {
                return false;
            }
            ::PostMessageW(window.Button3, BM_CLICK, 0, 0);
            return true;
        },
        [&] {
            const HWND box = VisibleMessageBox();
            if (box == nullptr || box == about.Handle() || box == selection.Handle()) {
                return false;
            }
            if (!shown) {
                shown = true;
                wchar_t text[256] = {};
                ::GetDlgItemTextW(box, 0xFFFF, text, 256);
                std::fprintf(stderr, "message box: %s\n", platform::DisplayFromWide(text).c_str());
            }
            return true;
        },
    };
    ::SetTimer(nullptr, 0, 50, Tick);
    window.Show(SW_SHOWNORMAL);
    return RunMessageLoop(window.Handle());
}
