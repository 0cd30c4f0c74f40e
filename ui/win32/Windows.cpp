/*
 * Sets up the Win32 side of the program: where the settings file goes, the frame window class and
 * its message loop, and the three frames built on that class (the main window, the database
 * selection dialog and the about box). Each frame is a TWin32Frame: the shared procedure Proc
 * finds the object through the window's user data and passes messages to the virtual
 * HandleMessage. Every size runs through Layout, scaled from 96-dpi pixels and remade on a DPI
 * change. The controls are wrapped in the toolkit classes and handed to the logic objects, whose
 * handlers all go through RunHandler. The dialogs are made once, hidden, and shown again by
 * ShowModal, which runs its own loop with the owner disabled.
 */
#include "ui/win32/Windows.h"

#include "environment/Environment.h"
#include "platform/Platform.h"
#include "platform/WideText.h"
#include "text/TextUtils.h"
#include "ui/logic/AboutText.h"
#include "ui/logic/Handlers.h"

#include <commctrl.h>

#include <algorithm>
#include <string>

namespace corvane::ui {

namespace {

// Registered by RegisterWindowClasses and used by CreateFrame, so every frame (the main window and
// both dialogs) gets Proc as its window procedure; the class must be registered before any frame
// is made.
constexpr const wchar_t* kFrameClass = L"CorvaneFrame";
// Posted once, on the main window's first activation, so that FormActivate runs only after
// WM_ACTIVATE has been handled; WM_APP and above are free for a program's own messages.
constexpr UINT kActivatedMessage = WM_APP + 1;
// The icon resource of the program (ui/win32/corvane.rc).
constexpr int kIconResource = 1;

// Control ids of the main window; 1 and 2 stay IDOK and IDCANCEL, which the dialog keys send.
enum : int {
    // Starting at 100 keeps these ids clear of IDOK (1) and IDCANCEL (2); the ids after it count
    // up by one, so kQuit is 101 and kAbout is 109.
    kFindDatabase = 100,
    kQuit,
    kExport,
    kBrowseDestination,
    kSelectAll,
    kCheckList,
    kDelimiter,
    kFormat,
    kCharacters,
    kAbout,
    // The buttons whose change alters what the export writes (the qualifier, the records, the radios).
    kOptionFirst = 120,
    // The upper bound of that range leaves room for ten more option buttons before they would
    // clash with kSelectionBrowse.
    kOptionLast = 139,
    // The ids of the selection dialog's own buttons; IDOK and IDCANCEL serve its O.K. and Cancel.
    kSelectionBrowse = 200,
    kUpFolder,
    kDatabaseList,
};

// A child window's id travels in CreateWindowEx's menu parameter; going through INT_PTR widens the
// int to pointer size before the cast.
HMENU IdOf(int id) {
    return reinterpret_cast<HMENU>(static_cast<INT_PTR>(id));
}

// A control's rectangle, set at once. The control paints itself anew where it lands: the bits of its old
// place are not copied along, since they may be what the window showed there before the control ever
// painted (a piece of another row, left standing in the empty preview).
void Place(HWND control, int x, int y, int width, int height) {
    ::SetWindowPos(control, nullptr, x, y, std::max(width, 0), std::max(height, 0),
                   SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOCOPYBITS);
}

} // namespace

// The settings go beside the program when a new file can be made there, else into a Corvane folder
// under the application data folder, else to a bare name. For example, with the program in C:\Prog
// and process 1234, the probe is C:\Prog\corvane-1234.probe and the result is C:\Prog\corvane.ini.
std::string WindowsSettingsFile(const std::string& programDirectory) {
    if (!programDirectory.empty()) {
        // With the separator added, the probe and ini names can be appended directly.
        const std::string dir = WithTrailingSeparator(programDirectory);
        // Whether new files can be made here is known only by making one: the attributes of a directory say
        // nothing about the rights on it.
        const std::string probe = dir + "corvane-" + std::to_string(platform::ProcessId()) + ".probe";
        // Filled in by CreateNewFile but not read here: any failure to make the probe falls
        // through to the application data folder.
        int error = 0;
        const platform::TFileHandle file = platform::CreateNewFile(probe, error);
        // The probe is closed and removed before returning, so a successful test leaves nothing
        // behind. The process id in its name keeps two programs starting together from probing
        // with the same file.
        if (file != platform::kNoFile) {
            platform::CloseFile(file);
            platform::RemoveFile(probe);
            return dir + "corvane.ini";
        }
    }
    // An empty program directory, or one where no file can be made, lands here.
    const std::string appData = platform::SpecialFolder(kCsidlAppData);
    if (appData.empty()) {
        // With no application data folder known, the name is relative, so it resolves against the
        // current directory.
        return "corvane.ini";
    }
    const std::string dir = JoinPath(appData, "Corvane");
    // Made before the path is returned, so that writing the settings later has a folder to write
    // into.
    platform::CreateDirectories(dir);
    return JoinPath(dir, "corvane.ini");
}

// Registers the common control classes this file creates (list views, the progress bar, tooltips)
// and the frame class. It is called once, before the first frame is created.
void RegisterWindowClasses() {
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof controls;
    controls.dwICC = ICC_STANDARD_CLASSES | ICC_LISTVIEW_CLASSES | ICC_PROGRESS_CLASS | ICC_BAR_CLASSES;
    ::InitCommonControlsEx(&controls);

    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW info{};
    info.cbSize = sizeof info;
    // The whole window is redrawn when either dimension changes, since Layout moves controls
    // according to the client size.
    info.style = CS_HREDRAW | CS_VREDRAW;
    info.lpfnWndProc = TWin32Frame::Proc;
    info.hInstance = instance;
    info.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    // The system colour index plus one, cast to a brush, is the Win32 way of naming a system
    // colour as the class background.
    info.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    info.lpszClassName = kFrameClass;
    // The icon is loaded twice, at the system's large and small sizes, so that each size comes
    // from the resource itself rather than being stretched.
    info.hIcon =
        static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON,
                                        ::GetSystemMetrics(SM_CXICON), ::GetSystemMetrics(SM_CYICON), 0));
    info.hIconSm =
        static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON,
                                        ::GetSystemMetrics(SM_CXSMICON), ::GetSystemMetrics(SM_CYSMICON), 0));
    ::RegisterClassExW(&info);
}

// Runs until WM_QUIT and returns its code; a failing GetMessage ends the loop with 1.
int RunMessageLoop(HWND mainWindow) {
    MSG message;
    int status = 0;
    while ((status = ::GetMessageW(&message, nullptr, 0, 0)) != 0) {
        // GetMessage returns -1 on error, which would otherwise loop forever.
        if (status == -1) {
            return 1;
        }
        // IsDialogMessage gives the main window Tab, the arrow keys, Enter and the Alt shortcuts.
        // The IsWindow test is needed because the loop goes on after the main window is destroyed,
        // until WM_QUIT arrives.
        if (::IsWindow(mainWindow) && ::IsDialogMessageW(mainWindow, &message)) {
            continue;
        }
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    // The wParam of WM_QUIT is the code given to PostQuitMessage, which is 0 when the main
    // window's WM_DESTROY posts it.
    return static_cast<int>(message.wParam);
}

// TWin32Frame

TWin32Frame::~TWin32Frame() {
    // The user data is cleared first, so that the messages DestroyWindow sends reach DefWindowProc
    // through Proc rather than an object whose derived parts are already gone.
    if (window_ != nullptr && ::IsWindow(window_)) {
        ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        ::DestroyWindow(window_);
    }
}

// Links each frame window to its object and forwards its messages to the virtual HandleMessage.
LRESULT CALLBACK TWin32Frame::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The object is not known yet for the first messages (WM_GETMINMAXINFO comes before
    // WM_NCCREATE), nor after WM_NCDESTROY; self is then null and DefWindowProc answers.
    auto* self = reinterpret_cast<TWin32Frame*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_NCCREATE) {
        // lpCreateParams carries the this pointer that CreateFrame passes to CreateWindowExW.
        self = static_cast<TWin32Frame*>(reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        // window_ is set here rather than from CreateWindowExW's return value, so that it is valid
        // for the messages sent while the window is being created.
        self->window_ = window;
    }
    if (self == nullptr) {
        return ::DefWindowProcW(window, message, wParam, lParam);
    }
    // WM_NCDESTROY is the last message a window gets. Unlinking here stops later messages reaching
    // the object, and the null window_ tells RunModal's loop and the destructors that the window
    // is gone.
    if (message == WM_NCDESTROY) {
        ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        self->window_ = nullptr;
        return ::DefWindowProcW(window, message, wParam, lParam);
    }
    // Virtual dispatch: each frame handles its own messages first and passes the rest on to
    // TWin32Frame::HandleMessage.
    return self->HandleMessage(message, wParam, lParam);
}

// Creates the frame at the system's default place and size, then sets the client area to the
// 96-dpi size scaled to dpi_. WS_EX_CONTROLPARENT lets the dialog manager's Tab walk take in the
// frame's children.
void TWin32Frame::CreateFrame(const wchar_t* title, DWORD style, DWORD exStyle, HWND owner, int clientWidth,
                              int clientHeight) {
    // The frame's procedure finds this object from WM_NCCREATE on.
    ::CreateWindowExW(exStyle | WS_EX_CONTROLPARENT, kFrameClass, title, style, CW_USEDEFAULT, CW_USEDEFAULT,
                      CW_USEDEFAULT, CW_USEDEFAULT, owner, nullptr, ::GetModuleHandleW(nullptr), this);
    // window_ stays null when creation fails, since only Proc sets it. The sizes are scaled: for
    // example, 560 wide at 144 dpi becomes 840 pixels.
    if (window_ != nullptr) {
        SetClientSize(Scale(clientWidth), Scale(clientHeight));
    }
}

// Every control is a visible child with the frame's current font, and is kept in controls_ so that
// a DPI change can give it the new font. An id of 0 is for controls whose commands are not
// handled.
HWND TWin32Frame::AddControl(const wchar_t* windowClass, const wchar_t* text, DWORD style, int id,
                             DWORD exStyle) {
    const HWND control = ::CreateWindowExW(exStyle, windowClass, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 0,
                                           0, window_, IdOf(id), ::GetModuleHandleW(nullptr), nullptr);
    if (control != nullptr) {
        ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);
        controls_.push_back(control);
    }
    // Null when the control could not be made; it is then left out of controls_.
    return control;
}

// Must run before CreateFrame and AddControl, which use font_; derived frames override it to make
// their extra fonts.
void TWin32Frame::MakeFonts() {
    font_ = MessageFont(dpi_);
}

// Turns minimumClient_ into an outer size for the window's current styles. Before a minimum is
// set, cx is 0 or less and the result is {0, 0}.
SIZE TWin32Frame::MinimumFrame() const {
    if (minimumClient_.cx <= 0) {
        return SIZE{0, 0};
    }
    // FALSE in AdjustWindowRectEx: frames have no menu bar.
    RECT frame{0, 0, minimumClient_.cx, minimumClient_.cy};
    ::AdjustWindowRectEx(&frame, static_cast<DWORD>(::GetWindowLongPtrW(window_, GWL_STYLE)), FALSE,
                         static_cast<DWORD>(::GetWindowLongPtrW(window_, GWL_EXSTYLE)));
    return SIZE{frame.right - frame.left, frame.bottom - frame.top};
}

// Resizes the window so that its client area is width by height, keeping its position.
void TWin32Frame::SetClientSize(int width, int height) {
    RECT frame{0, 0, width, height};
    ::AdjustWindowRectEx(&frame, static_cast<DWORD>(::GetWindowLongPtrW(window_, GWL_STYLE)), FALSE,
                         static_cast<DWORD>(::GetWindowLongPtrW(window_, GWL_EXSTYLE)));
    ::SetWindowPos(window_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Centres the window in the work area of its nearest monitor. On a work area 1920 wide, a window
// 980 wide gets left 470; one wider than the area keeps its left edge at the area's, because of
// the max with 0.
void TWin32Frame::CentreOnScreen() {
    RECT frame{};
    ::GetWindowRect(window_, &frame);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    // If the monitor cannot be queried, the window stays where it is.
    if (!::GetMonitorInfoW(::MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &monitor)) {
        return;
    }
    const RECT& area = monitor.rcWork;
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    ::SetWindowPos(window_, nullptr, area.left + std::max<LONG>(0, (area.right - area.left - width) / 2),
                   area.top + std::max<LONG>(0, (area.bottom - area.top - height) / 2), 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Lays out the controls for the client area as it is now.
void TWin32Frame::Relayout() {
    RECT client{};
    ::GetClientRect(window_, &client);
    Layout(client.right, client.bottom);
}

LRESULT TWin32Frame::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    // Every size change, by the user or by code, places the controls again.
    case WM_SIZE:
        Relayout();
        return 0;
    case WM_GETMINMAXINFO: {
        // ptMinTrackSize is an outer size, so the client minimum goes through MinimumFrame; frames
        // with no minimum set leave the system's default.
        if (minimumClient_.cx > 0) {
            const SIZE minimum = MinimumFrame();
            auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
            info->ptMinTrackSize.x = minimum.cx;
            info->ptMinTrackSize.y = minimum.cy;
        }
        return 0;
    }
    case WM_DPICHANGED: {
        // The high word is the new vertical dpi; windows get the same value for both axes.
        dpi_ = HIWORD(wParam);
        // The old font lives until every control has the new one.
        const TFontHandle old = std::move(font_);
        MakeFonts();
        // Only the controls added through AddControl get the base font here; ApplyFonts then gives
        // the special ones their own fonts back.
        for (HWND control : controls_) {
            ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);
        }
        ApplyFonts();
        // lParam points to the rectangle the system suggests for the new dpi; taking it keeps the
        // window the same size on screen.
        const auto* suggested = reinterpret_cast<const RECT*>(lParam);
        ::SetWindowPos(window_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                       suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        // The layout runs again with the new font's metrics at the window's new size.
        Relayout();
        ::InvalidateRect(window_, nullptr, TRUE);
        return 0;
    }
    // The dialog manager asks this when Enter is pressed; the answered id becomes the WM_COMMAND
    // that IsDialogMessage sends, and 0 means there is no default button.
    case DM_GETDEFID:
        return defaultId_ != 0 ? MAKELRESULT(defaultId_, DC_HASDEFID) : 0;
    case WM_NEXTDLGCTL: {
        // A window of this class is no dialog, so the dialog manager's request to move the focus (the Alt
        // letter of a label, which leads to the control after it) is answered here as a dialog would.
        HWND next = nullptr;
        // A nonzero low word of lParam means wParam is the window to focus; otherwise wParam
        // chooses between the next (0) and the previous tab stop.
        if (LOWORD(lParam) != 0) {
            next = reinterpret_cast<HWND>(wParam);
        } else {
            next = ::GetNextDlgTabItem(window_, ::GetFocus(), wParam != 0 ? TRUE : FALSE);
        }
        if (next != nullptr) {
            ::SetFocus(next);
            // Edit controls report DLGC_HASSETSEL: their whole text is selected, as in a dialog
            // when the focus arrives.
            if ((::SendMessageW(next, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) != 0) {
                ::SendMessageW(next, EM_SETSEL, 0, -1);
            }
        }
        return 0;
    }
    default:
        // Everything else gets the system's default handling.
        return ::DefWindowProcW(window_, message, wParam, lParam);
    }
}

// Shows the frame modally over owner and returns once EndModal sets modalDone_, the window is
// destroyed, or WM_QUIT arrives.
void TWin32Frame::RunModal(HWND owner) {
    // The owner is re-enabled only if this call disabled it, so an owner that an outer modal loop
    // has disabled stays disabled.
    const bool ownerWasEnabled = owner != nullptr && ::IsWindowEnabled(owner);
    if (ownerWasEnabled) {
        ::EnableWindow(owner, FALSE);
    }
    modalDone_ = false;
    inModalLoop_ = true;
    ::ShowWindow(window_, SW_SHOWNORMAL);
    ::SetForegroundWindow(window_);
    MSG message;
    bool quit = false;
    int quitCode = 0;
    // window_ becomes null at WM_NCDESTROY, which ends the loop as EndModal would.
    while (!modalDone_ && window_ != nullptr) {
        const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
        // WM_QUIT is taken from the queue here; its code is kept so it can be posted again once
        // the loop ends.
        if (got == 0) {
            quit = true;
            quitCode = static_cast<int>(message.wParam);
            break;
        }
        if (got == -1) {
            break;
        }
        // The frame's own keys come first, then the dialog keys; messages for other windows, such
        // as the owner's repaints, are dispatched as usual.
        if (PreTranslate(message) || ::IsDialogMessageW(window_, &message)) {
            continue;
        }
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    inModalLoop_ = false;
    // The owner is enabled before the dialog hides, so that the activation passes back to it.
    if (ownerWasEnabled) {
        ::EnableWindow(owner, TRUE);
    }
    // The window is hidden, not destroyed: the same object and window serve the next ShowModal.
    if (window_ != nullptr) {
        ::ShowWindow(window_, SW_HIDE);
    }
    if (owner != nullptr) {
        ::SetActiveWindow(owner);
    }
    // Posting WM_QUIT again lets the outer loop, RunMessageLoop, see it and end the program.
    if (quit) {
        ::PostQuitMessage(quitCode);
    }
}

// TWin32SelectionDialog

TWin32SelectionDialog::TWin32SelectionDialog(HWND owner, const IProcess& process) : owner_(owner) {
    // The dpi and fonts are taken from the owner's monitor before the frame is created, so its
    // first sizes are already right.
    dpi_ = DpiOf(owner);
    MakeFonts();
    // It opens at 419 x 151 and may be made larger (a long list of databases); its placement is remembered.
    CreateFrame(L"Database Selection", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME,
                WS_EX_DLGMODALFRAME, owner, 419, 151);

    // Each control is its own tab stop and its own group, so Tab visits each in creation order and
    // the arrow keys do not move between them.
    const DWORD tab = WS_TABSTOP | WS_GROUP;
    // Id 0: the edit's notifications are not used; Enter in it is caught by PreTranslate.
    Edit1 = AddControl(L"EDIT", L"", tab | ES_AUTOHSCROLL, 0, WS_EX_CLIENTEDGE);
    Button1 = AddControl(L"BUTTON", L"...", tab | BS_PUSHBUTTON, kSelectionBrowse);
    DatabaseListBox = AddControl(L"LISTBOX", L"", tab | WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT,
                                 kDatabaseList, WS_EX_CLIENTEDGE);
    Button2 = AddControl(L"BUTTON", L"&Up Folder", tab | BS_PUSHBUTTON, kUpFolder);
    BitBtn1 = AddControl(L"BUTTON", L"O.K.", tab | BS_DEFPUSHBUTTON, IDOK);
    BitBtn2 = AddControl(L"BUTTON", L"Cancel", tab | BS_PUSHBUTTON, IDCANCEL);
    // Enter, where no other button takes it, presses O.K. through DM_GETDEFID.
    defaultId_ = IDOK;

    const TFontMetrics metrics = MetricsOf(Font());
    const int row = metrics.Height + Scale(9);
    // At least the opening 419 x 151, taller when the font needs it. With a 16-pixel font at 96
    // dpi a row is 25, and 16 + 25 + 6 + 75 + 12 = 134, so 151 stays.
    minimumClient_ = {Scale(419), std::max(Scale(151), Scale(8) * 2 + row + Scale(6) + row * 3 + Scale(12))};
    SetClientSize(minimumClient_.cx, minimumClient_.cy);
    Relayout();

    // Closing from the logic ends the modal loop; the window itself stays for the next time.
    windowLogic_ = std::make_unique<TWin32Window>(
        window_, [this] { EndModal(); }, [this] { return MinimumFrame(); });
    edit_ = std::make_unique<TWin32Edit>(Edit1, TWin32Edit::Encoding::Path);
    listBox_ = std::make_unique<TWin32ListBox>(DatabaseListBox);
    browser_ = std::make_unique<TWin32FolderBrowser>(window_, L"Select the database folder");
    messageBox_ = std::make_unique<TWin32MessageBox>(window_);
    // The logic is made last, once every wrapper it is given exists, and FormCreate runs before
    // the dialog is first shown.
    logic_ = std::make_unique<TDatabaseSelectionDialogue>(
        TDatabaseSelectionControls{windowLogic_.get(), edit_.get(), listBox_.get(), browser_.get(),
                                   messageBox_.get()},
        process);
    logic_->FormCreate();
}

// The path edit with its "..." button fills the top row; the list fills the rest, beside a column
// with Up Folder at its top, O.K. in its middle and Cancel at its bottom.
void TWin32SelectionDialog::Layout(int width, int height) {
    const TFontMetrics metrics = MetricsOf(Font());
    const int pad = Scale(8);
    const int gap = Scale(6);
    const int row = metrics.Height + Scale(9);
    // The "..." button is a little wider than a row is high.
    const int dots = row + Scale(6);
    // At least 88 scaled, or the widest caption plus 24: a caption 70 pixels wide gives 94.
    int buttonWidth = Scale(88);
    for (HWND button : {Button2, BitBtn1, BitBtn2}) {
        buttonWidth = std::max(buttonWidth, TextWidth(Font(), WindowTextOf(button)) + Scale(24));
    }
    Place(Edit1, pad, pad, width - 2 * pad - gap - dots, row);
    Place(Button1, width - pad - dots, pad, dots, row);
    const int top = pad + row + gap;
    const int bottom = height - pad;
    Place(DatabaseListBox, pad, top, width - 2 * pad - gap - buttonWidth, bottom - top);
    const int x = width - pad - buttonWidth;
    Place(Button2, x, top, buttonWidth, row);
    // O.K. is centred vertically between Up Folder and Cancel.
    Place(BitBtn1, x, top + (bottom - top - row) / 2, buttonWidth, row);
    Place(BitBtn2, x, bottom - row, buttonWidth, row);
}

// Every handler of this dialog goes through RunHandler with this dialog's message box.
void TWin32SelectionDialog::Call(void (TDatabaseSelectionDialogue::*handler)()) {
    RunHandler(*messageBox_, [this, handler] { ((*logic_).*handler)(); });
}

LRESULT TWin32SelectionDialog::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
        // Buttons are told apart by id alone; the list reacts only to a double-click.
        switch (LOWORD(wParam)) {
        case kSelectionBrowse:
            Call(&TDatabaseSelectionDialogue::Button1Click);
            return 0;
        case kUpFolder:
            Call(&TDatabaseSelectionDialogue::Button2Click);
            return 0;
        case IDOK:
            Call(&TDatabaseSelectionDialogue::BitBtn1Click);
            return 0;
        case IDCANCEL:
            Call(&TDatabaseSelectionDialogue::BitBtn2Click);
            return 0;
        case kDatabaseList:
            if (HIWORD(wParam) == LBN_DBLCLK) {
                Call(&TDatabaseSelectionDialogue::DatabaseListBoxDblClick);
            }
            return 0;
        default:
            break;
        }
        break;
    // Cancel's handler runs, then the loop ends whatever that handler did.
    case WM_CLOSE:
        // The close box: no choice, as Cancel.
        Call(&TDatabaseSelectionDialogue::BitBtn2Click);
        EndModal();
        return 0;
    default:
        break;
    }
    return TWin32Frame::HandleMessage(message, wParam, lParam);
}

// Enter in the path edit goes to Edit1KeyPress. Returning true also skips TranslateMessage, so no
// WM_CHAR follows.
bool TWin32SelectionDialog::PreTranslate(const MSG& message) {
    if (message.hwnd == Edit1 && message.message == WM_KEYDOWN && message.wParam == VK_RETURN) {
        RunHandler(*messageBox_, [this] { logic_->Edit1KeyPress('\r'); });
        return true; // the default button "O.K." is not pressed
    }
    return false;
}

// Centred only while the logic has set no placement; FormActivate runs once the window is shown,
// before the modal loop starts.
void TWin32SelectionDialog::ShowModal() {
    if (!windowLogic_->Placed()) {
        CentreOnScreen();
    }
    ::ShowWindow(window_, SW_SHOWNORMAL);
    RunHandler(*messageBox_, [this] { logic_->FormActivate(); });
    ::SetFocus(Edit1);
    RunModal(owner_);
}

// TWin32AboutDialog

TWin32AboutDialog::TWin32AboutDialog(HWND owner) : owner_(owner) {
    // The dpi comes from the owner's monitor, as for the selection dialog.
    dpi_ = DpiOf(owner);
    MakeFonts();
    CreateFrame(platform::WideFromDisplay(kAboutTitle).c_str(), WS_POPUP | WS_CAPTION | WS_SYSMENU,
                WS_EX_DLGMODALFRAME, owner, 595, 474);
    // An etched frame drawn around the text box, which Layout insets within it.
    panel_ = AddControl(L"STATIC", L"", SS_ETCHEDFRAME);
    std::wstring text;
    // A multi-line edit breaks lines only at "\r\n", so each "\n" gains an "\r" before it: "a\nb"
    // becomes "a\r\nb".
    for (const wchar_t c : platform::WideFromDisplay(AboutText())) {
        if (c == L'\n') {
            text += L'\r';
        }
        text += c;
    }
    Memo1 = AddControl(L"EDIT", text.c_str(),
                       WS_TABSTOP | WS_GROUP | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL, 0,
                       WS_EX_CLIENTEDGE);
    OKBtn = AddControl(L"BUTTON", L"OK", WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON, IDOK);
    // Enter presses OK through DM_GETDEFID.
    defaultId_ = IDOK;
    // The minimum is the opening size; without WS_THICKFRAME the box has no sizing border anyway.
    SetClientSize(Scale(595), Scale(474));
    minimumClient_ = {Scale(595), Scale(474)};
    Relayout();
}

// Called from the constructor, so this override is the one that runs; every control of the box
// gets this font through AddControl.
void TWin32AboutDialog::MakeFonts() {
    // Bold, 11 pixels high, in black: the about box's own look.
    font_ = MessageFont(dpi_, true, 11);
}

// The framed text above, OK centred at the bottom; the text box sits 4 scaled pixels inside the
// frame.
void TWin32AboutDialog::Layout(int width, int height) {
    const TFontMetrics metrics = MetricsOf(Font());
    const int pad = Scale(8);
    const int row = metrics.Height + Scale(12);
    const int buttonWidth = Scale(88);
    const int panelBottom = height - pad - row - pad;
    Place(panel_, pad, pad, width - 2 * pad, panelBottom - pad);
    Place(Memo1, pad + Scale(4), pad + Scale(4), width - 2 * pad - Scale(8), panelBottom - pad - Scale(8));
    Place(OKBtn, (width - buttonWidth) / 2, height - pad - row, buttonWidth, row);
}

LRESULT TWin32AboutDialog::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
        // IDCANCEL is what Esc sends through the dialog manager.
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            EndModal();
            return 0;
        }
        break;
    case WM_CLOSE:
        EndModal();
        return 0;
    // A read-only edit asks its parent with WM_CTLCOLORSTATIC, not WM_CTLCOLOREDIT.
    case WM_CTLCOLORSTATIC: {
        // The read-only text box draws as a static control: black text on the window's face.
        const auto dc = reinterpret_cast<HDC>(wParam);
        ::SetTextColor(dc, RGB(0, 0, 0));
        ::SetBkColor(dc, ::GetSysColor(COLOR_WINDOW));
        // A brush from GetSysColorBrush belongs to the system and is not deleted.
        return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_WINDOW));
    }
    default:
        break;
    }
    return TWin32Frame::HandleMessage(message, wParam, lParam);
}

// Always opens centred; its placement is not kept.
void TWin32AboutDialog::ShowModal() {
    CentreOnScreen();
    ::ShowWindow(window_, SW_SHOWNORMAL);
    ::SetFocus(OKBtn);
    RunModal(owner_);
}

// TWin32MainWindow

TWin32MainWindow::TWin32MainWindow(const IProcess& process, IModalDialogs* dialogs)
    : dialogs_(dialogs ? dialogs : static_cast<IModalDialogs*>(this)) {
    // A first dpi, before the window exists, so the fonts and the frame can be made.
    dpi_ = DpiOf(nullptr);
    MakeFonts();
    const std::wstring title = platform::WideFromDisplay(kInitialTitle);
    // Without WS_CLIPCHILDREN: a group box paints only its frame, and the window paints what lies inside it.
    CreateFrame(title.c_str(), WS_OVERLAPPEDWINDOW, 0, nullptr, 560, 350);
    // The monitor the window opened on decides its resolution.
    if (const UINT dpi = DpiOf(window_); dpi != dpi_) {
        // The fonts are remade for the window's own monitor before any control is added, so every
        // control starts with the right font.
        dpi_ = dpi;
        MakeFonts();
    }

    const DWORD tab = WS_TABSTOP | WS_GROUP;
    // Made in reading order, which is the order of Tab; every control has an Alt shortcut of its own.
    Button1 = AddControl(L"BUTTON", L"&Find Database", tab | BS_PUSHBUTTON, kFindDatabase);
    Button2 = AddControl(L"BUTTON", L"&Quit", tab | BS_PUSHBUTTON, kQuit);
    AboutButton = AddControl(L"BUTTON", L"&About", tab | BS_PUSHBUTTON, kAbout);
    // The group box starts a group; only the first radio after it is a tab stop.
    DateRadioGroup = AddControl(L"BUTTON", L"Output Dates", WS_GROUP | BS_GROUPBOX);
    const wchar_t* dateItems[] = {L"&British Dates (dd/mm/yyyy)", L"Ameri&can Dates (mm/dd/yyyy)",
                                  L"&Metric Dates (yyyy/mm/dd)", L"&ISO dates (yyyy-mm-dd), every date"};
    // Option ids are handed out in creation order, starting at kOptionFirst.
    int option = kOptionFirst;
    // Only the first radio has WS_TABSTOP and WS_GROUP, so the four form one group: Tab reaches
    // the checked one and the arrow keys move among them.
    for (int i = 0; i < 4; ++i) {
        DateRadioButtons.push_back(
            AddControl(L"BUTTON", dateItems[i], (i == 0 ? tab : 0) | BS_AUTORADIOBUTTON, option++));
    }
    // SS_NOPREFIX shows an "&" in the note as itself.
    DatesNote = AddControl(L"STATIC", L"", SS_NOPREFIX | SS_LEFT);
    FieldNameCheckBox = AddControl(L"BUTTON", L"Text Q&ualifier", tab | BS_AUTOCHECKBOX, option++);
    delimiterLabel_ = AddControl(L"STATIC", L"&Delimiter", WS_GROUP);
    // One character typed, or one of the usual ones chosen; "Tab" stands for the character no one can type
    // into a box.
    DelimiterBox =
        AddControl(L"COMBOBOX", L"", tab | WS_VSCROLL | CBS_DROPDOWN | CBS_AUTOHSCROLL, kDelimiter);
    // The usual delimiters; "Tab" is the one typed as a word.
    for (const wchar_t* item : {L",", L";", L"|", L"Tab"}) {
        ::SendMessageW(DelimiterBox, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
    }
    ::SendMessageW(DelimiterBox, CB_LIMITTEXT, 3, 0);
    COMBOBOXINFO delimiterInfo{};
    delimiterInfo.cbSize = sizeof delimiterInfo;
    // The text is read from the combo box's inner edit; the combo box itself stands in when that
    // edit cannot be found.
    DelimiterEdit = ::GetComboBoxInfo(DelimiterBox, &delimiterInfo) ? delimiterInfo.hwndItem : DelimiterBox;
    ::SetWindowTextW(DelimiterBox, L",");
    NumericNullRadioGroup = AddControl(L"BUTTON", L"Numeric Null Values", WS_GROUP | BS_GROUPBOX);
    const wchar_t* nullItems[] = {L"Zer&o", L"Blan&k"};
    for (int i = 0; i < 2; ++i) {
        NumericNullRadioButtons.push_back(
            AddControl(L"BUTTON", nullItems[i], (i == 0 ? tab : 0) | BS_AUTORADIOBUTTON, option++));
    }
    formatLabel_ = AddControl(L"STATIC", L"Fo&rmat", WS_GROUP);
    // Drop-down lists; their items come from the logic through TWin32ChoiceBox.
    FormatBox = AddControl(L"COMBOBOX", L"", tab | WS_VSCROLL | CBS_DROPDOWNLIST, kFormat);
    charactersLabel_ = AddControl(L"STATIC", L"C&haracters", WS_GROUP);
    CharactersBox = AddControl(L"COMBOBOX", L"", tab | WS_VSCROLL | CBS_DROPDOWNLIST, kCharacters);
    destinationLabel_ = AddControl(L"STATIC", L"Des&tination", WS_GROUP);
    // Typed, or chosen with "..."; a folder that does not exist yet is created by the export.
    DirectoryEdit = AddControl(L"EDIT", L"", tab | ES_AUTOHSCROLL, 0, WS_EX_CLIENTEDGE);
    Button4 = AddControl(L"BUTTON", L"...", tab | BS_PUSHBUTTON, kBrowseDestination);
    fileTypeLabel_ = AddControl(L"STATIC", L"File T&ype:", WS_GROUP);
    // Opens with "csv", and at most three characters can be typed.
    Edit1 = AddControl(L"EDIT", L"csv", tab | ES_AUTOHSCROLL, 0, WS_EX_CLIENTEDGE);
    ::SendMessageW(Edit1, EM_SETLIMITTEXT, 3, 0);
    CheckBox1 = AddControl(L"BUTTON", L"&Select All", tab | BS_AUTOCHECKBOX, kSelectAll);
    recordsLabel_ = AddControl(L"STATIC", L"Records:", WS_GROUP);
    // Live, Deleted and the count box take ids 127, 128 and 129, inside the option range.
    LiveCheckBox = AddControl(L"BUTTON", L"&Live", tab | BS_AUTOCHECKBOX, option++);
    DeletedCheckBox = AddControl(L"BUTTON", L"D&eleted", tab | BS_AUTOCHECKBOX, option++);
    BeyondCountCheckBox = AddControl(L"BUTTON", L"Also the records &past the dictionary's count",
                                     tab | BS_AUTOCHECKBOX, option++);
    Button3 = AddControl(L"BUTTON", L"E&xport Data", tab | BS_DEFPUSHBUTTON, kExport);
    // Enter, where no button has the focus, is "Export Data".
    defaultId_ = kExport;
    // A report view without a header, one line highlighted at a time; the highlight stays visible
    // when the list loses the focus.
    ListBox1 = AddControl(WC_LISTVIEWW, L"",
                          tab | LVS_REPORT | LVS_NOCOLUMNHEADER | LVS_SINGLESEL | LVS_SHOWSELALWAYS,
                          kCheckList, WS_EX_CLIENTEDGE);
    // LVS_EX_CHECKBOXES gives each line its tick; double buffering keeps the list from flickering
    // as it changes.
    ListView_SetExtendedListViewStyle(ListBox1,
                                      LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
    LVCOLUMNW column{};
    column.mask = LVCF_WIDTH;
    // A first width only: Layout sets both columns from the list's client width.
    column.cx = Scale(300);
    ::SendMessageW(ListBox1, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
    // The notes beside the lines (record counts, "view"), right-aligned.
    column.mask = LVCF_WIDTH | LVCF_FMT;
    column.fmt = LVCFMT_RIGHT;
    column.cx = Scale(100);
    ::SendMessageW(ListBox1, LVM_INSERTCOLUMNW, 1, reinterpret_cast<LPARAM>(&column));

    // The preview of the highlighted form: its fields above, its first records as the format writes them.
    PreviewTitle = AddControl(L"STATIC", L"", WS_GROUP | SS_NOPREFIX | SS_LEFTNOWORDWRAP | SS_ENDELLIPSIS);
    PreviewFields = AddControl(WC_LISTVIEWW, L"", tab | LVS_REPORT | LVS_NOSORTHEADER | LVS_SINGLESEL, 0,
                               WS_EX_CLIENTEDGE);
    ListView_SetExtendedListViewStyle(PreviewFields, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
    const wchar_t* headings[] = {L"Field", L"Type"};
    for (int i = 0; i < 2; ++i) {
        LVCOLUMNW heading{};
        heading.mask = LVCF_WIDTH | LVCF_TEXT;
        heading.cx = Scale(150);
        heading.pszText = const_cast<wchar_t*>(headings[i]);
        ::SendMessageW(PreviewFields, LVM_INSERTCOLUMNW, static_cast<WPARAM>(i),
                       reinterpret_cast<LPARAM>(&heading));
    }
    // Read-only, scrolled both ways; ES_AUTOHSCROLL without wrapping keeps each record on its own
    // line.
    PreviewRecords = AddControl(L"EDIT", L"",
                                tab | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL |
                                    ES_AUTOHSCROLL,
                                0, WS_EX_CLIENTEDGE);
    PreviewNote = AddControl(L"STATIC", L"", WS_GROUP | SS_NOPREFIX | SS_LEFT);
    // SS_NOTIFY lets the static receive the mouse, which the tooltip watches; SS_EDITCONTROL makes
    // it break lines as a multi-line edit would.
    Label1 = AddControl(L"STATIC", L"", WS_GROUP | SS_NOPREFIX | SS_NOTIFY | SS_LEFT | SS_EDITCONTROL);
    // Run once every control exists: the bold title and the fixed-pitch records.
    ApplyFonts();

    ::SendMessageW(DateRadioButtons[0], BM_SETCHECK, BST_CHECKED, 0);
    ::SendMessageW(NumericNullRadioButtons[0], BM_SETCHECK, BST_CHECKED, 0);
    ::SendMessageW(LiveCheckBox, BM_SETCHECK, BST_CHECKED, 0);

    // A topmost popup owned by the window; TTS_ALWAYSTIP shows tips while the window is inactive,
    // and TTS_NOPREFIX keeps "&" as written.
    tooltip_ =
        ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, 0,
                          0, 0, 0, window_, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    if (tooltip_ != nullptr) {
        TOOLINFOW tool{};
        tool.cbSize = sizeof tool;
        // TTF_IDISHWND: uId is the control's handle. TTF_SUBCLASS: the tooltip watches that
        // control's mouse messages itself, so no messages need relaying.
        tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        tool.hwnd = window_;
        tool.uId = reinterpret_cast<UINT_PTR>(Label1);
        // Empty for now; TWin32Label gives it the whole text when a message is too long for the
        // strip.
        tool.lpszText = const_cast<wchar_t*>(L"");
        ::SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
        // The same TOOLINFOW is reused with a fixed text for Select All; tips wrap at 600 scaled
        // pixels.
        tool.uId = reinterpret_cast<UINT_PTR>(CheckBox1);
        tool.lpszText =
            const_cast<wchar_t*>(L"Ticks or clears the ordinary forms; views and system forms keep "
                                 L"their ticks");
        ::SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
        ::SendMessageW(tooltip_, TTM_SETMAXTIPWIDTH, 0, Scale(600));
    }

    // Close from the logic sends WM_CLOSE at once, so FormCloseQuery is asked just as for the
    // close box.
    windowLogic_ = std::make_unique<TWin32Window>(
        window_, [this] { ::SendMessageW(window_, WM_CLOSE, 0, 0); }, [this] { return MinimumFrame(); });
    dateGroup_ = std::make_unique<TWin32RadioGroup>(DateRadioButtons, DateRadioGroup);
    numericGroup_ = std::make_unique<TWin32RadioGroup>(NumericNullRadioButtons, NumericNullRadioGroup);
    fieldName_ = std::make_unique<TWin32CheckBox>(FieldNameCheckBox);
    selectAll_ = std::make_unique<TWin32CheckBox>(CheckBox1);
    live_ = std::make_unique<TWin32CheckBox>(LiveCheckBox);
    deleted_ = std::make_unique<TWin32CheckBox>(DeletedCheckBox);
    beyondCount_ = std::make_unique<TWin32CheckBox>(BeyondCountCheckBox);
    delimiter_ = std::make_unique<TWin32Edit>(DelimiterEdit, TWin32Edit::Encoding::Bytes);
    directory_ = std::make_unique<TWin32Edit>(DirectoryEdit, TWin32Edit::Encoding::Path);
    extension_ = std::make_unique<TWin32Edit>(Edit1, TWin32Edit::Encoding::Path);
    checkList_ = std::make_unique<TWin32CheckList>(ListBox1);
    // Only the strip gets the tooltip; the dates note has none.
    label_ = std::make_unique<TWin32Label>(Label1, tooltip_);
    datesNote_ = std::make_unique<TWin32Label>(DatesNote, nullptr);
    browser_ = std::make_unique<TWin32FolderBrowser>(window_, L"Select the destination folder");
    format_ = std::make_unique<TWin32ChoiceBox>(FormatBox);
    characters_ = std::make_unique<TWin32ChoiceBox>(CharactersBox);
    saveFile_ = std::make_unique<TWin32SaveFileDialog>(window_, L"Export into the file");
    progress_ = std::make_unique<TWin32Progress>(window_);
    // Given the progress object, a box opened during an export makes the progress dialog stand
    // aside.
    messageBox_ = std::make_unique<TWin32MessageBox>(window_, progress_.get());
    preview_ = std::make_unique<TWin32PreviewPane>(PreviewTitle, PreviewFields, PreviewRecords, PreviewNote);

    // Both dialogs are made now and hidden; the selection dialog comes before the logic because
    // TForm1 takes its logic.
    selection_ = std::make_unique<TWin32SelectionDialog>(window_, process);
    about_ = std::make_unique<TWin32AboutDialog>(window_);

    // The size the window opens at, before the logic places it where it was.
    Layout(Scale(560), Scale(350));
    // The Layout call just before sets minimumClient_, which MinimumFrame needs below.
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    // Used when the monitor cannot be queried.
    RECT area{0, 0, 1024, 768};
    if (::GetMonitorInfoW(::MonitorFromWindow(window_, MONITOR_DEFAULTTOPRIMARY), &monitor)) {
        area = monitor.rcWork;
    }
    // On a 1920 x 1040 work area this is 980 x 700; on 1024 x 768 it is 921 x 691. It grows to the
    // minimum frame when that is larger.
    const SIZE size = DefaultSize(area);
    const SIZE minimum = MinimumFrame();
    ::SetWindowPos(window_, nullptr, 0, 0, std::max(size.cx, minimum.cx), std::max(size.cy, minimum.cy),
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Centred at its final size, then laid out for it.
    CentreOnScreen();
    Relayout();

    // The wrappers are handed to the logic by role; the window keeps ownership of each one.
    TMainWindowControls controls;
    controls.Window = windowLogic_.get();
    controls.DateRadioGroup = dateGroup_.get();
    controls.FieldNameCheckBox = fieldName_.get();
    controls.DelimiterEdit = delimiter_.get();
    controls.NumericNullRadioGroup = numericGroup_.get();
    controls.DirectoryEdit = directory_.get();
    controls.Edit1 = extension_.get();
    controls.CheckBox1 = selectAll_.get();
    controls.LiveCheckBox = live_.get();
    controls.DeletedCheckBox = deleted_.get();
    controls.BeyondCountCheckBox = beyondCount_.get();
    controls.ListBox1 = checkList_.get();
    controls.Label1 = label_.get();
    controls.DatesNote = datesNote_.get();
    controls.SelectFolderDialog = browser_.get();
    controls.FormatBox = format_.get();
    controls.CharactersBox = characters_.get();
    controls.SaveFileDialog = saveFile_.get();
    controls.Preview = preview_.get();
    // The logic is made last; the handlers that can fire while the window is still being built
    // test logic_ for null first.
    logic_ =
        std::make_unique<TForm1>(controls, selection_->Logic(), *dialogs_, *messageBox_, *progress_, process);
    // Runs once the logic has every control, before the window is shown.
    Call(&TForm1::FormCreate);
}

// Static: depends only on the work area given.
SIZE TWin32MainWindow::DefaultSize(const RECT& workArea) {
    // Room for the controls, some twenty lines of the list and the preview beside it; never more than nine
    // tenths of the work area.
    return SIZE{std::min<LONG>(980, (workArea.right - workArea.left) * 9 / 10),
                std::min<LONG>(700, (workArea.bottom - workArea.top) * 9 / 10)};
}

// The bold font has the message font's height; the fixed font copies the message font's LOGFONT,
// so it keeps that height at this dpi, and changes only the weight, pitch and face.
void TWin32MainWindow::MakeFonts() {
    TWin32Frame::MakeFonts();
    boldFont_ = MessageFont(dpi_, true);
    LOGFONTW fixed{};
    ::GetObjectW(Font(), sizeof fixed, &fixed);
    fixed.lfWeight = FW_NORMAL;
    fixed.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
    const wchar_t face[] = L"Courier New";
    // The face is copied with its terminating null; it fits in lfFaceName.
    std::copy(std::begin(face), std::end(face), std::begin(fixed.lfFaceName));
    fixedFont_.reset(::CreateFontIndirectW(&fixed));
}

// The null tests leave it harmless when it runs before those controls exist.
void TWin32MainWindow::ApplyFonts() {
    if (PreviewTitle != nullptr) {
        ::SendMessageW(PreviewTitle, WM_SETFONT, reinterpret_cast<WPARAM>(boldFont_.get()), FALSE);
    }
    if (PreviewRecords != nullptr) {
        ::SendMessageW(PreviewRecords, WM_SETFONT, reinterpret_cast<WPARAM>(fixedFont_.get()), FALSE);
    }
}

TWin32MainWindow::~TWin32MainWindow() {
    // Gone before the logic and the controls' wrappers, so that no message reaches them half destroyed.
    if (window_ != nullptr && ::IsWindow(window_)) {
        ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        ::DestroyWindow(window_);
        // Null, so the base destructor does not destroy the window a second time.
        window_ = nullptr;
    }
}

// UpdateWindow paints the window at once; the focus starts on Find Database.
void TWin32MainWindow::Show(int showCommand) {
    ::ShowWindow(window_, showCommand);
    ::UpdateWindow(window_);
    ::SetForegroundWindow(window_);
    ::SetFocus(Button1);
}

void TWin32MainWindow::Layout(int width, int height) {
    const TFontMetrics metrics = MetricsOf(Font());
    const int line = metrics.Height;
    const int pad = Scale(6);
    const int gap = Scale(4);
    // A button or edit row is the font height plus 9 scaled; check boxes and radios are a little
    // shorter.
    const int row = line + Scale(9);
    const int check = line + Scale(4);
    const int radio = line + Scale(3);
    const auto widthOf = [this](HWND control) { return TextWidth(Font(), WindowTextOf(control)); };
    const int box = Scale(20); // a check box's or radio button's box and the space after it

    // At least 88 scaled, or the widest of the three captions plus 24.
    int buttonWidth = Scale(88);
    for (HWND button : {Button1, Button2, Button3}) {
        buttonWidth = std::max(buttonWidth, widthOf(button) + Scale(24));
    }

    // Across the top: the two buttons, the dates, the qualifier above the delimiter.
    Place(Button1, pad, pad, buttonWidth, row);
    Place(Button2, pad, pad + row + gap, buttonWidth, row);
    Place(AboutButton, pad, pad + (row + gap) * 2, buttonWidth, row);
    // Room for "Tab" and two more characters, plus the drop-down button.
    const int delimiterWidth = TextWidth(Font(), L"Tab") + metrics.AverageWidth * 2 + Scale(30);
    // The right column is as wide as the wider of the qualifier and the label with its box.
    const int rightWidth = std::max(widthOf(FieldNameCheckBox) + box + Scale(4),
                                    widthOf(delimiterLabel_) + gap + delimiterWidth);
    const int rightX = width - pad - rightWidth;
    Place(FieldNameCheckBox, rightX, pad + Scale(6), rightWidth, check);
    const int delimiterY = pad + Scale(6) + check + gap;
    Place(delimiterLabel_, rightX, delimiterY + (row - line) / 2, widthOf(delimiterLabel_) + Scale(2), line);
    // A combo box's height includes its dropped list, so the extra 160 is the room the list opens
    // into.
    Place(DelimiterBox, rightX + widthOf(delimiterLabel_) + gap, delimiterY, delimiterWidth,
          row + Scale(160));

    // The dates group fills the space between the button column and the right column.
    const int datesX = pad + buttonWidth + pad * 2;
    const int datesWidth = rightX - pad * 2 - datesX;
    const int radios = static_cast<int>(DateRadioButtons.size());
    const int noteLines = 2;
    // Caption line, one line per radio, two note lines and 10: with a 16-pixel font and radio rows
    // of 19, that is 16 + 76 + 32 + 10 = 134.
    const int datesHeight = line + radio * radios + line * noteLines + Scale(10);
    Place(DateRadioGroup, datesX, pad - Scale(2), datesWidth, datesHeight);
    for (std::size_t i = 0; i < DateRadioButtons.size(); ++i) {
        Place(DateRadioButtons[i], datesX + Scale(10),
              pad - Scale(2) + line + Scale(2) + static_cast<int>(i) * radio, datesWidth - Scale(16), radio);
    }
    Place(DatesNote, datesX + Scale(10), pad - Scale(2) + line + Scale(4) + radios * radio,
          datesWidth - Scale(16), line * noteLines);
    // The next band starts below the tallest of the three top columns: with the numbers above,
    // max(89, 138, 61) + 4 = 142.
    int y = std::max({pad + row * 3 + gap * 2, pad - Scale(2) + datesHeight, delimiterY + row}) + gap;

    // The numeric nulls, and beside them the format and the characters, one above the other.
    const int labelWidth = std::max(widthOf(formatLabel_), widthOf(charactersLabel_)) + gap;
    // Room for about 26 average characters, plus the drop-down button.
    const int choiceWidth = metrics.AverageWidth * 26 + Scale(24);
    const int choicesX = width - pad - labelWidth - choiceWidth;
    Place(formatLabel_, choicesX, y + (row - line) / 2, labelWidth, line);
    Place(FormatBox, choicesX + labelWidth, y, choiceWidth, row + Scale(240));
    Place(charactersLabel_, choicesX, y + row + Scale(2) + (row - line) / 2, labelWidth, line);
    Place(CharactersBox, choicesX + labelWidth, y + row + Scale(2), choiceWidth, row + Scale(240));
    const int choicesHeight = row * 2 + Scale(2);
    // The null group fills what is left to the left of the format and characters boxes.
    const int nullWidth = choicesX - pad * 3;
    Place(NumericNullRadioGroup, pad, y, nullWidth, choicesHeight);
    for (std::size_t i = 0; i < NumericNullRadioButtons.size(); ++i) {
        // The two radios share the group's inner width in halves, centred under its caption.
        Place(NumericNullRadioButtons[i], pad + Scale(10) + static_cast<int>(i) * (nullWidth - Scale(20)) / 2,
              y + line + (choicesHeight - line - radio) / 2, (nullWidth - Scale(20)) / 2, radio);
    }
    y += choicesHeight + gap;

    // The destination row.
    const int destinationLabelWidth = widthOf(destinationLabel_) + Scale(2);
    // Three characters wide, matching the three-character limit of the box.
    const int extensionWidth = metrics.AverageWidth * 3 + Scale(16);
    const int fileTypeWidth = widthOf(fileTypeLabel_) + Scale(2);
    const int dots = row + Scale(6);
    Place(destinationLabel_, pad, y + (row - line) / 2, destinationLabelWidth, line);
    const int extensionX = width - pad - extensionWidth;
    const int fileTypeX = extensionX - gap - fileTypeWidth;
    // The "..." button ends two pads before "File Type:", and the path edit fills the rest of the
    // row to it.
    const int dotsX = fileTypeX - pad * 2 - dots;
    const int directoryX = pad + destinationLabelWidth + gap;
    Place(DirectoryEdit, directoryX, y, dotsX - gap - directoryX, row);
    Place(Button4, dotsX, y, dots, row);
    Place(fileTypeLabel_, fileTypeX, y + (row - line) / 2, fileTypeWidth, line);
    Place(Edit1, extensionX, y, extensionWidth, row);
    y += row + gap;

    // The selection row.
    int x = pad;
    // Centres each control vertically in the row and moves x past it; x then gives the row's used
    // width.
    const auto placeInRow = [&](HWND control, int controlWidth, int height) {
        Place(control, x, y + (row - height) / 2, controlWidth, height);
        x += controlWidth + gap;
    };
    placeInRow(CheckBox1, widthOf(CheckBox1) + box, check);
    x += Scale(12);
    placeInRow(recordsLabel_, widthOf(recordsLabel_) + Scale(2), line);
    placeInRow(LiveCheckBox, widthOf(LiveCheckBox) + box, check);
    placeInRow(DeletedCheckBox, widthOf(DeletedCheckBox) + box, check);
    x += Scale(12);
    placeInRow(BeyondCountCheckBox, widthOf(BeyondCountCheckBox) + box, check);
    // Export sits at the right end of the same row.
    Place(Button3, width - pad - buttonWidth, y, buttonWidth, row);
    y += row + gap;

    // The list (two fifths) beside the preview fill the middle; the strip of two lines is at the bottom. The
    // strip's text wraps within the window's width, so that no message widens the window.
    const int stripHeight = line * 2 + Scale(12);
    const int middle = std::max(height - stripHeight - y, 0);
    // Two fifths of the width, but never under 200 scaled.
    const int listWidth = std::max(Scale(200), width * 2 / 5);
    Place(ListBox1, 0, y, listWidth, middle);
    RECT listClient{};
    ::GetClientRect(ListBox1, &listClient);
    // The note column fits a long sample note, but never more than half the list; the line column
    // takes the rest, at least 40 scaled.
    const int noteWidth = std::min<int>(TextWidth(Font(), L"! 999,999,999 records, system form") + Scale(12),
                                        listClient.right / 2);
    ListView_SetColumnWidth(ListBox1, 1, noteWidth);
    ListView_SetColumnWidth(ListBox1, 0, std::max<int>(listClient.right - noteWidth, Scale(40)));
    const int previewX = listWidth + gap;
    const int previewWidth = std::max(width - previewX - pad, 0);
    const int noteHeight = line * 2 + Scale(2);
    Place(PreviewTitle, previewX, y, previewWidth, line + Scale(2));
    const int tableTop = y + line + Scale(4);
    // What remains below the title and above the note: two fifths for the fields, the rest for the
    // records.
    const int tableSpace = std::max(middle - (line + Scale(4)) - noteHeight - gap * 2, 0);
    const int fieldsHeight = tableSpace * 2 / 5;
    Place(PreviewFields, previewX, tableTop, previewWidth, fieldsHeight);
    RECT fieldsClient{};
    ::GetClientRect(PreviewFields, &fieldsClient);
    ListView_SetColumnWidth(PreviewFields, 0, fieldsClient.right / 2);
    // Auto-sizing the last column with its header fills the rest of the view.
    ListView_SetColumnWidth(PreviewFields, 1, LVSCW_AUTOSIZE_USEHEADER);
    Place(PreviewRecords, previewX, tableTop + fieldsHeight + gap, previewWidth, tableSpace - fieldsHeight);
    Place(PreviewNote, previewX, tableTop + tableSpace + gap, previewWidth, noteHeight);
    Place(Label1, pad, height - stripHeight + Scale(4), std::max(width - 2 * pad, 0), line * 2 + Scale(2));

    // minimumClient_ is set afresh by every layout, and WM_GETMINMAXINFO reads it: wide enough for
    // the top band with 200 for the dates, or for the selection row and Export.
    const int minimumWidth = pad + buttonWidth + pad * 2 + Scale(200) + pad * 2 + rightWidth + pad;
    // Everything above the list, the strip, and six lines for the list and preview.
    minimumClient_ = {std::max(minimumWidth, x + buttonWidth + pad), y + stripHeight + line * 6};
}

// Tells the logic the highlighted form or the delimiter changed, so that the preview is built
// again.
void TWin32MainWindow::PreviewChanged() {
    if (logic_ != nullptr) {
        Call(&TForm1::ListBox1Click);
    }
}

void TWin32MainWindow::Call(void (TForm1::*handler)()) {
    RunHandler(*messageBox_, [this, handler] { ((*logic_).*handler)(); });
}

LRESULT TWin32MainWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
        if (LOWORD(wParam) == kDelimiter && HIWORD(wParam) == CBN_SELCHANGE) {
            // The box's text follows the chosen line only after this notification: it is set here first.
            const LRESULT index = ::SendMessageW(DelimiterBox, CB_GETCURSEL, 0, 0);
            if (index != CB_ERR) {
                wchar_t text[8] = {};
                // The length is tested first so that the text, with its terminator, fits the eight
                // characters; the listed items have at most three.
                if (::SendMessageW(DelimiterBox, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0) < 8) {
                    ::SendMessageW(DelimiterBox, CB_GETLBTEXT, static_cast<WPARAM>(index),
                                   reinterpret_cast<LPARAM>(text));
                    ::SetWindowTextW(DelimiterBox, text);
                }
            }
            // The preview follows the new delimiter.
            PreviewChanged();
            return 0;
        }
        if ((LOWORD(wParam) == kDelimiter && HIWORD(wParam) == CBN_EDITCHANGE) ||
            ((LOWORD(wParam) == kFormat || LOWORD(wParam) == kCharacters) &&
             HIWORD(wParam) == CBN_SELCHANGE) ||
            (LOWORD(wParam) >= kOptionFirst && LOWORD(wParam) <= kOptionLast &&
             HIWORD(wParam) == BN_CLICKED)) {
            // The format and the dates decide which options apply and what the dates note says; the
            // preview follows.
            if (logic_ != nullptr) {
                Call(&TForm1::OptionsChange);
            }
            return 0;
        }
        // Only clicks reach the buttons' handlers; other notifications end at the return below.
        if (HIWORD(wParam) == BN_CLICKED) {
            switch (LOWORD(wParam)) {
            case kFindDatabase:
                Call(&TForm1::Button1Click);
                return 0;
            case kQuit:
                Call(&TForm1::Button2Click);
                return 0;
            case kAbout:
                Call(&TForm1::AboutClick);
                return 0;
            case kExport:
                Call(&TForm1::Button3Click);
                return 0;
            case kBrowseDestination:
                Call(&TForm1::Button4Click);
                return 0;
            case kSelectAll:
                Call(&TForm1::CheckBox1Click);
                return 0;
            default:
                break;
            }
        }
        return 0;
    case WM_ACTIVATE:
        // Only the first activation; later ones, such as returning from a dialog, do not call
        // FormActivate again.
        if (LOWORD(wParam) != WA_INACTIVE && !activated_) {
            activated_ = true;
            // After the activation has been handled, so that the about dialog opens over a shown window.
            ::PostMessageW(window_, kActivatedMessage, 0, 0);
        }
        break;
    case kActivatedMessage:
        // Posted from WM_ACTIVATE, so this runs after the activation has finished.
        Call(&TForm1::FormActivate);
        return 0;
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        // Only the check list's item changes are handled; every other notification is ignored.
        if (header->hwndFrom == ListBox1 && header->code == LVN_ITEMCHANGED) {
            // Only the line that became highlighted: a tick, or the line the highlight left, changes nothing.
            const auto* change = reinterpret_cast<const NMLISTVIEW*>(lParam);
            if ((change->uChanged & LVIF_STATE) != 0 && (change->uNewState & LVIS_SELECTED) != 0 &&
                (change->uOldState & LVIS_SELECTED) == 0) {
                PreviewChanged();
            }
        }
        return 0;
    }
    case WM_CHAR:
        // Enter that reaches the window itself (no control has the focus).
        if (wParam == L'\r') {
            RunHandler(*messageBox_, [this] { logic_->FormKeyPress('\r'); });
            return 0;
        }
        break;
    case WM_CLOSE: {
        bool allowed = true;
        RunHandler(*messageBox_, [this, &allowed] { allowed = logic_->FormCloseQuery(); });
        if (!allowed) {
            // An export is running: the user was asked; with a yes it stops and the window closes after it.
            return 0;
        }
        if (progress_->Running()) {
            // A run outside the logic's own (none today): it is asked to stop; the window stays.
            progress_->RequestCancel();
            return 0;
        }
        // FormClose runs only once, even if WM_CLOSE comes again.
        if (!closed_) {
            closed_ = true;
            Call(&TForm1::FormClose);
        }
        ::DestroyWindow(window_);
        return 0;
    }
    case WM_DESTROY:
        // Posts the quit code 0, which RunMessageLoop returns.
        if (QuitOnClose) {
            ::PostQuitMessage(0);
        }
        return 0;
    default:
        break;
    }
    return TWin32Frame::HandleMessage(message, wParam, lParam);
}

void TWin32MainWindow::ShowDatabaseSelection() {
    // Returns once the dialog's modal loop ends.
    selection_->ShowModal();
}

void TWin32MainWindow::ShowAbout() {
    // The same about box is shown each time; it opens centred on its monitor.
    about_->ShowModal();
}

} // namespace corvane::ui
