/*
 * Implements the Win32 side of the toolkit the window logic talks to: window titles and placement,
 * edits, check boxes, radio groups, combo boxes, labels with tooltips, a list-view check list, a
 * preview pane, a list box, folder and save dialogs, message boxes and an export progress window.
 * The helpers in the unnamed namespace and the free functions after it handle DPI scaling, message
 * fonts, text measurement, keeping rectangles inside a monitor's work area, and ownership of COM
 * and shell memory. During a run, the progress object disables the owner's enabled child controls.
 * It creates its own popup window only after a delay or when writing out, and it pumps the message
 * queue itself. It holds back WM_QUIT until Finish has re-enabled the controls. Message boxes hide
 * the progress window while they are up.
 */
#include "ui/win32/Win32Toolkit.h"

#include "platform/WideText.h"
#include "ui/logic/DatabaseSelection.h"
#include "ui/logic/MainWindow.h"

#include <commctrl.h>
#include <commdlg.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <algorithm>
#include <utility>

namespace corvane::ui {

using platform::WideFromBytes;
using platform::WideFromDisplay;
using platform::WideFromPath;

namespace {

// A COM interface pointer, released when it goes.
template <typename T> class TComPtr {
public:
    // Holds at most one interface reference. Copying is deleted, so two holders can never both
    // release the same reference.
    TComPtr() = default;
    TComPtr(const TComPtr&) = delete;
    TComPtr& operator=(const TComPtr&) = delete;
    ~TComPtr() {
        if (pointer_ != nullptr) {
            pointer_->Release();
        }
    }
    T* operator->() const { return pointer_; }
    T* Get() const { return pointer_; }
    // Hands the pointer's address to a creation call that writes the interface into it; it is only
    // used on freshly made, empty holders.
    T** Out() { return &pointer_; }

private:
    T* pointer_ = nullptr;
};

// Memory the shell hands over (item lists, names), freed when it goes.
struct TCoTaskMemDeleter {
    void operator()(void* memory) const noexcept { ::CoTaskMemFree(memory); }
};
template <typename T> using TCoTaskMem = std::unique_ptr<T, TCoTaskMemDeleter>;

// GetModuleHandleW only finds modules already loaded by the process and never loads one. The
// result is null when the module is not loaded or the export is missing, which lets callers fall
// back on older systems.
template <typename F> F SystemFunction(const wchar_t* module, const char* name) {
    const HMODULE handle = ::GetModuleHandleW(module);
    return handle ? reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(handle, name))) : nullptr;
}

// A folder as the dialogs hand it back: without a trailing separator, except for a drive's root ("C:\").
std::string FolderPath(std::wstring folder) {
    // For example, "C:\Data\\" becomes "C:\Data", while "C:\" stays because it is three characters
    // with a colon second. A lone "\" stays because only strings longer than one character are
    // trimmed.
    while (folder.size() > 1 && (folder.back() == L'\\' || folder.back() == L'/') &&
           !(folder.size() == 3 && folder[1] == L':')) {
        folder.pop_back();
    }
    return platform::PathFromWide(folder);
}

std::wstring HomeFolder() {
    wchar_t buffer[MAX_PATH] = {};
    // The call returns the length without the terminator on success, the needed size when the
    // buffer is too small (so at least MAX_PATH here), and 0 when the variable is missing. Both
    // failures give "C:\".
    const DWORD n = ::GetEnvironmentVariableW(L"USERPROFILE", buffer, MAX_PATH);
    return n > 0 && n < MAX_PATH ? std::wstring(buffer, n) : std::wstring(L"C:\\");
}

bool IsDirectory(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// text with every line end a CR LF, as the edit and static controls want them (a CR LF already there stays).
std::wstring WithCrLf(const std::wstring& text) {
    std::wstring out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // "a\nb" becomes "a\r\nb"; "a\r\nb" is copied unchanged because its LF already follows a
        // CR.
        if (text[i] == L'\n' && (i == 0 || text[i - 1] != L'\r')) {
            out += L'\r';
        }
        out += text[i];
    }
    return out;
}

// The work area of the monitor that holds point (the nearest one when none does).
RECT WorkAreaAt(POINT point) {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (::GetMonitorInfoW(::MonitorFromPoint(point, MONITOR_DEFAULTTONEAREST), &monitor)) {
        return monitor.rcWork;
    }
    // Used only if the monitor's information cannot be read: the primary screen's full size, with
    // no taskbar taken off.
    return RECT{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
}

// rect moved and shrunk so that it lies within area.
RECT WithinArea(RECT rect, const RECT& area) {
    // Example: a 400-wide rect at left 1900 in an area from 0 to 1920 keeps width 400 and moves to
    // left 1520. A rect wider than the area shrinks to the area's width, so area.right - width is
    // never below area.left and std::clamp gets a valid range.
    const LONG width = std::min(rect.right - rect.left, area.right - area.left);
    const LONG height = std::min(rect.bottom - rect.top, area.bottom - area.top);
    const LONG x = std::clamp(rect.left, area.left, area.right - width);
    const LONG y = std::clamp(rect.top, area.top, area.bottom - height);
    return RECT{x, y, x + width, y + height};
}

POINT CentreOf(const RECT& rect) {
    return POINT{rect.left + (rect.right - rect.left) / 2, rect.top + (rect.bottom - rect.top) / 2};
}

} // namespace

TPlacement PlacementOf(HWND window) {
    RECT frame{};
    if (::IsIconic(window) || ::IsZoomed(window)) {
        // The place it returns to; the normal position is in workspace coordinates, which on the primary
        // monitor are off the screen's by the work area's origin.
        WINDOWPLACEMENT placement{};
        placement.length = sizeof placement;
        ::GetWindowPlacement(window, &placement);
        frame = placement.rcNormalPosition;
        const RECT area = WorkAreaAt(CentreOf(frame));
        ::OffsetRect(&frame, area.left, area.top);
    } else {
        ::GetWindowRect(window, &frame);
    }
    // Returned in screen coordinates as the outer frame. Example: with a 40-pixel taskbar at the
    // top, a restored position stored at top 0 comes back as top 40.
    return {frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top};
}

void ApplyPlacement(HWND window, const TPlacement& placement, SIZE minimumFrame) {
    // Negative sizes count as zero. The monitor is the one under the wanted rect's centre, so a
    // placement saved on a second monitor returns there if that monitor still exists.
    const RECT wanted{placement.X, placement.Y, placement.X + std::max(placement.Width, 0),
                      placement.Y + std::max(placement.Height, 0)};
    RECT frame = WithinArea(wanted, WorkAreaAt(CentreOf(wanted)));
    // The minimum frame is applied after clamping, keeping the clamped left and top corner and
    // growing rightward and downward.
    const int width = std::max<int>(frame.right - frame.left, minimumFrame.cx);
    const int height = std::max<int>(frame.bottom - frame.top, minimumFrame.cy);
    // Restoring first makes SetWindowPos act on the normal window rather than on a minimised or
    // maximised state.
    if (::IsIconic(window) || ::IsZoomed(window)) {
        ::ShowWindow(window, SW_RESTORE);
    }
    ::SetWindowPos(window, nullptr, frame.left, frame.top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void CentreOver(HWND window, HWND owner) {
    RECT frame{};
    ::GetWindowRect(window, &frame);
    RECT over{};
    // A hidden or minimised owner's rectangle says nothing useful, so the dialog is then centred
    // on the work area instead.
    const bool ownerShown = owner != nullptr && ::IsWindowVisible(owner) && !::IsIconic(owner);
    if (owner != nullptr) {
        ::GetWindowRect(owner, &over);
    }
    // With no owner, over stays all zero, so the work area is that of the monitor nearest the
    // screen origin.
    const RECT area = WorkAreaAt(CentreOf(over));
    const POINT centre = CentreOf(ownerShown ? over : area);
    const LONG width = frame.right - frame.left;
    const LONG height = frame.bottom - frame.top;
    // Example: a 300x100 window over an 800x600 owner at (100,100) gets centre (500,400) and is
    // placed at left 350, top 350.
    const RECT centred{centre.x - width / 2, centre.y - height / 2, centre.x - width / 2 + width,
                       centre.y - height / 2 + height};
    const RECT placed = WithinArea(centred, area);
    ::SetWindowPos(window, nullptr, placed.left, placed.top, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

UINT DpiOf(HWND window) {
    using TGetDpiForWindow = UINT(WINAPI*)(HWND);
    // Looked up once; on systems without GetDpiForWindow this stays null and the screen's DPI is
    // used.
    static const auto getDpiForWindow = SystemFunction<TGetDpiForWindow>(L"user32.dll", "GetDpiForWindow");
    if (window != nullptr && getDpiForWindow != nullptr) {
        if (const UINT dpi = getDpiForWindow(window); dpi != 0) {
            return dpi;
        }
    }
    const HDC screen = ::GetDC(nullptr);
    const int dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
    ::ReleaseDC(nullptr, screen);
    // 96 is the baseline DPI that Scaled divides by, so the fallback leaves sizes unscaled.
    return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

int Scaled(int pixels, UINT dpi) {
    // MulDiv rounds: for example, 10 pixels at 144 DPI gives 15.
    return ::MulDiv(pixels, static_cast<int>(dpi), 96);
}

// pixelHeight, when positive, overrides the system font's height and is given in 96-DPI pixels.
// The caller receives the handle CreateFontIndirectW produced.
TFontHandle MessageFont(UINT dpi, bool bold, int pixelHeight) {
    using TParametersForDpi = BOOL(WINAPI*)(UINT, UINT, PVOID, UINT, UINT);
    static const auto parametersForDpi =
        SystemFunction<TParametersForDpi>(L"user32.dll", "SystemParametersInfoForDpi");
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    LOGFONTW font{};
    if (parametersForDpi != nullptr &&
        parametersForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi) != 0) {
        font = metrics.lfMessageFont;
    } else if (::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0) != 0) {
        // The system's metrics are for the system's resolution.
        font = metrics.lfMessageFont;
        // Example: lfHeight -12 at a system DPI of 96 becomes -18 for a 144-DPI window. The
        // negative sign keeps the meaning "character height" rather than "cell height".
        font.lfHeight = ::MulDiv(font.lfHeight, static_cast<int>(dpi), static_cast<int>(DpiOf(nullptr)));
    } else {
        // With no system metrics at all, a 12-pixel font of default face is built from the zeroed
        // LOGFONTW.
        font.lfHeight = -Scaled(12, dpi);
        font.lfWeight = FW_NORMAL;
    }
    if (bold) {
        font.lfWeight = FW_BOLD;
    }
    if (pixelHeight > 0) {
        font.lfHeight = -Scaled(pixelHeight, dpi);
    }
    return TFontHandle(::CreateFontIndirectW(&font));
}

// Measured on a screen device context. If the metrics cannot be read, the result stays as
// TFontMetrics is default-constructed.
TFontMetrics MetricsOf(HFONT font) {
    TFontMetrics result;
    const HDC dc = ::GetDC(nullptr);
    // The previous object is put back before the context is released, so the font is never left
    // selected in the screen's DC.
    const HGDIOBJ old = ::SelectObject(dc, font);
    TEXTMETRICW metrics{};
    if (::GetTextMetricsW(dc, &metrics)) {
        result.Height = metrics.tmHeight;
        result.AverageWidth = metrics.tmAveCharWidth;
    }
    ::SelectObject(dc, old);
    ::ReleaseDC(nullptr, dc);
    return result;
}

int TextWidth(HFONT font, const std::wstring& text) {
    // Measures the caption as drawn: "&Cancel" is measured as "Cancel".
    const std::wstring shown = WithoutShortcuts(text);
    const HDC dc = ::GetDC(nullptr);
    const HGDIOBJ old = ::SelectObject(dc, font);
    SIZE size{};
    ::GetTextExtentPoint32W(dc, shown.c_str(), static_cast<int>(shown.size()), &size);
    ::SelectObject(dc, old);
    ::ReleaseDC(nullptr, dc);
    return size.cx;
}

std::wstring WindowTextOf(HWND window) {
    // GetWindowTextLengthW may report more than is copied, so the string is cut to the count
    // GetWindowTextW returns. A failure returning 0 gives an empty string.
    const int length = ::GetWindowTextLengthW(window);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int got = ::GetWindowTextW(window, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(std::max(got, 0)));
    return text;
}

// "&Save" gives "Save" and "&&" gives "&". A trailing lone "&" is kept because nothing follows it.
std::wstring WithoutShortcuts(const std::wstring& caption) {
    std::wstring shown;
    for (std::size_t i = 0; i < caption.size(); ++i) {
        if (caption[i] == L'&' && i + 1 < caption.size()) {
            ++i;
        }
        shown += caption[i];
    }
    return shown;
}

std::string TWin32Window::GetTitle() const {
    // Once a title has been set, that string is returned as given. Before that, the window's own
    // text is read and converted.
    return title_ ? *title_ : platform::DisplayFromWide(WindowTextOf(window_));
}

void TWin32Window::SetTitle(const std::string& title) {
    title_ = title;
    ::SetWindowTextW(window_, WideFromDisplay(title).c_str());
}

void TWin32Window::SetPlacement(const TPlacement& placement) {
    // Without a minimum-frame callback the window may be placed at any size.
    ApplyPlacement(window_, placement, minimumFrame_ ? minimumFrame_() : SIZE{0, 0});
    placed_ = true;
}

std::string TWin32Edit::GetText() const {
    const std::wstring text = WindowTextOf(edit_);
    // Path fields convert as file paths; all others convert as raw bytes, in both directions.
    return encoding_ == Encoding::Path ? platform::PathFromWide(text) : platform::BytesFromWide(text);
}

void TWin32Edit::SetText(const std::string& text) {
    const std::wstring wide = encoding_ == Encoding::Path ? WideFromPath(text) : WideFromBytes(text);
    ::SetWindowTextW(edit_, wide.c_str());
}

bool TWin32CheckBox::IsChecked() const {
    return ::SendMessageW(box_, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void TWin32CheckBox::SetChecked(bool checked) {
    ::SendMessageW(box_, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

// -1 when no button is checked.
int TWin32RadioGroup::ItemIndex() const {
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        if (::SendMessageW(buttons_[i], BM_GETCHECK, 0, 0) == BST_CHECKED) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void TWin32RadioGroup::SetItemIndex(int index) {
    // An index outside the buttons is ignored, leaving the current choice.
    if (index < 0 || static_cast<std::size_t>(index) >= buttons_.size()) {
        return;
    }
    // Each button is set explicitly, both checked and unchecked, so exactly one ends up checked.
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        const bool selected = static_cast<int>(i) == index;
        ::SendMessageW(buttons_[i], BM_SETCHECK, selected ? BST_CHECKED : BST_UNCHECKED, 0);
    }
}

void TWin32ChoiceBox::SetItems(const std::vector<std::string>& items) {
    ::SendMessageW(box_, CB_RESETCONTENT, 0, 0);
    for (const std::string& item : items) {
        const std::wstring text = WideFromDisplay(item);
        ::SendMessageW(box_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
}

int TWin32ChoiceBox::ItemIndex() const {
    const LRESULT index = ::SendMessageW(box_, CB_GETCURSEL, 0, 0);
    // -1 when nothing is selected.
    return index == CB_ERR ? -1 : static_cast<int>(index);
}

void TWin32ChoiceBox::SetItemIndex(int index) {
    // An index outside the items is ignored.
    const LRESULT count = ::SendMessageW(box_, CB_GETCOUNT, 0, 0);
    if (index >= 0 && index < count) {
        ::SendMessageW(box_, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    }
}

void TWin32Label::SetText(const std::string& text) {
    // The messages name files by their paths (UTF-8) and forms by their stored names.
    const std::wstring full = WideFromDisplay(text);
    // Starts with one empty line, so text without a newline gives a single line and a trailing
    // newline gives a final empty one.
    std::vector<std::wstring> lines(1);
    for (const wchar_t c : full) {
        if (c == L'\n') {
            lines.emplace_back();
        } else {
            lines.back() += c;
        }
    }
    std::wstring shown = WithCrLf(full);
    tip_.clear();
    // Example: "a\nb\nc\nd" shows as "a", then "b (and 2 more)", with all four lines in the
    // tooltip.
    if (lines.size() > 2) {
        shown = lines[0] + L"\r\n" + lines[1] + L" (and " + std::to_wstring(lines.size() - 2) + L" more)";
        tip_ = full;
    } else if (full.size() > 80) {
        // A line too long for the strip is cut off there; the tooltip holds it whole.
        tip_ = full;
    }
    ::SetWindowTextW(label_, shown.c_str());
    // TTM_UPDATETIPTEXTW looks the tool up by hwnd and uId, so these name the label as a tool of
    // its parent window. tip_ is a member, so the text pointer stays valid after this call; an
    // empty tip_ gives an empty tooltip.
    if (tooltip_ != nullptr) {
        TOOLINFOW tool{};
        tool.cbSize = sizeof tool;
        tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        tool.hwnd = ::GetParent(label_);
        tool.uId = reinterpret_cast<UINT_PTR>(label_);
        tool.lpszText = tip_.data();
        ::SendMessageW(tooltip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
    }
}

// The list view and lines_ are cleared together because every row index is used as an index into
// lines_.
void TWin32CheckList::Clear() {
    ListView_DeleteAllItems(list_);
    lines_.clear();
}

void TWin32CheckList::InsertAt(int index, const TLine& line, bool ticked) {
    std::wstring wide = WideFromBytes(line.Text);
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = index;
    item.pszText = wide.data();
    const int at =
        static_cast<int>(::SendMessageW(list_, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
    // A failed insertion records nothing, keeping lines_ and the rows parallel.
    if (at < 0) {
        return;
    }
    lines_.insert(lines_.begin() + at, line);
    if (!line.Note.empty()) {
        std::wstring note = WideFromDisplay(line.Note);
        LVITEMW sub{};
        // The note goes in the second column; with no note, that column stays empty.
        sub.iSubItem = 1;
        sub.pszText = note.data();
        ::SendMessageW(list_, LVM_SETITEMTEXTW, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&sub));
    }
    ListView_SetCheckState(list_, at, ticked ? TRUE : FALSE);
}

// Example: with "a", "b", "b", "c" sorted, a new "b" goes to index 3, after both existing b's.
// This relies on lines_ being in CheckListLess order whenever sorted_ is set, which SetSorted
// establishes.
void TWin32CheckList::Add(const std::string& text, const std::string& note) {
    // A new line goes after the lines it does not sort before, so that equal lines keep the order they came
    // in.
    const auto at = sorted_ ? std::upper_bound(lines_.begin(), lines_.end(), text,
                                               [](const std::string& t, const TLine& line) {
                                                   return CheckListLess(t, line.Text);
                                               })
                            : lines_.end();
    InsertAt(static_cast<int>(at - lines_.begin()), TLine{text, note}, false);
}

void TWin32CheckList::AddLine(const std::string& text) {
    Add(text, std::string());
}

void TWin32CheckList::AddLineWithNote(const std::string& text, const std::string& note) {
    Add(text, note);
}

int TWin32CheckList::SelectedIndex() const {
    // Searching from -1 starts at the first row; -1 comes back when no row is selected.
    return ListView_GetNextItem(list_, -1, LVNI_SELECTED);
}

// Turning sorting off keeps the current order. Turning it on re-sorts the existing rows.
void TWin32CheckList::SetSorted(bool sorted) {
    sorted_ = sorted;
    if (!sorted_) {
        return;
    }
    std::vector<std::pair<TLine, bool>> lines;
    for (int i = 0; i < Count(); ++i) {
        // Ticks live only in the list view, so they are copied out before Clear and given back by
        // InsertAt.
        lines.emplace_back(lines_[static_cast<std::size_t>(i)], IsTicked(i));
    }
    std::stable_sort(lines.begin(), lines.end(),
                     [](const auto& a, const auto& b) { return CheckListLess(a.first.Text, b.first.Text); });
    Clear();
    for (const auto& [line, ticked] : lines) {
        InsertAt(Count(), line, ticked);
    }
}

std::string TWin32CheckList::LineText(int index) const {
    // An index out of range gives an empty string rather than touching lines_.
    return index >= 0 && index < Count() ? lines_[static_cast<std::size_t>(index)].Text : std::string();
}

bool TWin32CheckList::IsTicked(int index) const {
    // An index out of range reads as unticked.
    return index >= 0 && index < Count() && ListView_GetCheckState(list_, index) != 0;
}

void TWin32CheckList::SetTicked(int index, bool ticked) {
    // An index out of range is ignored.
    if (index >= 0 && index < Count()) {
        ListView_SetCheckState(list_, index, ticked ? TRUE : FALSE);
    }
}

void TWin32CheckList::Repaint() {
    ::InvalidateRect(list_, nullptr, TRUE);
    ::UpdateWindow(list_);
}

void TWin32CheckList::SetFocus() {
    ::SetFocus(list_);
    // Gives the keyboard a current row: when none has the focused state, the first row takes it so
    // arrow keys and space have a row to act on.
    if (Count() > 0 && ListView_GetNextItem(list_, -1, LVNI_FOCUSED) < 0) {
        ListView_SetItemState(list_, 0, LVIS_FOCUSED, LVIS_FOCUSED);
    }
}

void TWin32PreviewPane::Show(const TPreview& preview) {
    ::SetWindowTextW(title_, WideFromDisplay(preview.Title).c_str());
    ListView_DeleteAllItems(fields_);
    int row = 0;
    for (const TPreview::TField& field : preview.Fields) {
        std::wstring name = WideFromDisplay(field.Name);
        std::wstring type = WideFromDisplay(field.Type);
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        // row counts only inserted rows, so a failed insertion is skipped without leaving a gap.
        item.iItem = row;
        item.pszText = name.data();
        const auto at = ::SendMessageW(fields_, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
        if (at < 0) {
            continue;
        }
        LVITEMW sub{};
        sub.iSubItem = 1;
        sub.pszText = type.data();
        ::SendMessageW(fields_, LVM_SETITEMTEXTW, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&sub));
        ++row;
    }
    // The type column takes the room the scroll bars leave.
    ListView_SetColumnWidth(fields_, 1, LVSCW_AUTOSIZE_USEHEADER);
    ::SetWindowTextW(records_, WithCrLf(WideFromDisplay(preview.Records)).c_str());
    ::SetWindowTextW(note_, WideFromDisplay(preview.Note).c_str());
}

void TWin32ListBox::Clear() {
    ::SendMessageW(list_, LB_RESETCONTENT, 0, 0);
}

void TWin32ListBox::AddLine(const std::string& text) {
    const std::wstring wide = WideFromBytes(text);
    ::SendMessageW(list_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide.c_str()));
}

int TWin32ListBox::SelectedIndex() const {
    const LRESULT index = ::SendMessageW(list_, LB_GETCURSEL, 0, 0);
    return index == LB_ERR ? -1 : static_cast<int>(index);
}

std::optional<std::string> TWin32FolderBrowser::Run() {
    // A missing or empty start folder falls back on the user's profile folder.
    std::wstring top = WideFromPath(top_);
    if (top.empty() || !IsDirectory(top)) {
        top = HomeFolder();
    }
    TComPtr<IFileOpenDialog> dialog;
    // If the shell's dialog cannot be created, for instance when COM is not initialised on this
    // thread, the older browser below is used instead.
    if (SUCCEEDED(::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                     reinterpret_cast<void**>(dialog.Out())))) {
        dialog->SetTitle(caption_.c_str());
        FILEOPENDIALOGOPTIONS options = 0;
        dialog->GetOptions(&options);
        // Keeps any options the dialog already had, and adds folder picking, file-system paths
        // only, and an existing path.
        dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
        TComPtr<IShellItem> folder;
        if (SUCCEEDED(::SHCreateItemFromParsingName(top.c_str(), nullptr, IID_IShellItem,
                                                    reinterpret_cast<void**>(folder.Out())))) {
            dialog->SetFolder(folder.Get());
        }
        if (FAILED(dialog->Show(owner_))) {
            return std::nullopt; // cancelled (or the dialog could not be shown)
        }
        TComPtr<IShellItem> result;
        PWSTR path = nullptr;
        if (FAILED(dialog->GetResult(result.Out())) ||
            FAILED(result->GetDisplayName(SIGDN_FILESYSPATH, &path))) {
            return std::nullopt;
        }
        // The shell's string is freed when owned goes, which is after FolderPath has copied it
        // into the result.
        const TCoTaskMem<wchar_t> owned(path);
        return FolderPath(path);
    }

    // Without the shell's dialog: the older browser, its tree at the desktop and the top folder selected.
    BROWSEINFOW info{};
    info.hwndOwner = owner_;
    info.lpszTitle = caption_.c_str();
    info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
    // The callback receives this pointer as its data. top outlives the call because
    // SHBrowseForFolderW returns only when the browser closes.
    info.lParam = reinterpret_cast<LPARAM>(top.c_str());
    info.lpfn = [](HWND window, UINT message, LPARAM, LPARAM data) -> int {
        if (message == BFFM_INITIALIZED) {
            ::SendMessageW(window, BFFM_SETSELECTIONW, TRUE, data);
        }
        return 0;
    };
    const TCoTaskMem<ITEMIDLIST> chosen(::SHBrowseForFolderW(&info));
    wchar_t path[MAX_PATH] = {};
    // Choices that have no file-system path, such as virtual folders, fail here and count as
    // cancelled.
    if (!chosen || !::SHGetPathFromIDListW(chosen.get(), path)) {
        return std::nullopt;
    }
    return FolderPath(path);
}

std::optional<std::string> TWin32SaveFileDialog::Run(const std::string& directory,
                                                     const std::string& suggestedName,
                                                     const std::string& extension) {
    std::wstring start = WideFromPath(directory);
    if (start.empty() || !IsDirectory(start)) {
        start = HomeFolder();
    }
    const std::wstring suffix = WideFromPath(extension);
    // Example: extension "csv" gives the filter "*.csv", used both as the filter's name and as its
    // pattern.
    const std::wstring pattern = L"*." + suffix;
    const std::wstring name = WideFromPath(suggestedName);

    TComPtr<IFileSaveDialog> dialog;
    if (SUCCEEDED(::CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileSaveDialog,
                                     reinterpret_cast<void**>(dialog.Out())))) {
        const COMDLG_FILTERSPEC types[] = {{pattern.c_str(), pattern.c_str()}, {L"All files", L"*.*"}};
        dialog->SetTitle(caption_.c_str());
        dialog->SetFileTypes(2, types);
        // The default extension is appended when the typed name has none.
        dialog->SetDefaultExtension(suffix.c_str());
        dialog->SetFileName(name.c_str());
        FILEOPENDIALOGOPTIONS options = 0;
        dialog->GetOptions(&options);
        dialog->SetOptions(options | FOS_OVERWRITEPROMPT | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
        TComPtr<IShellItem> folder;
        if (SUCCEEDED(::SHCreateItemFromParsingName(start.c_str(), nullptr, IID_IShellItem,
                                                    reinterpret_cast<void**>(folder.Out())))) {
            dialog->SetFolder(folder.Get());
        }
        if (FAILED(dialog->Show(owner_))) {
            return std::nullopt; // cancelled (or the dialog could not be shown)
        }
        TComPtr<IShellItem> result;
        if (FAILED(dialog->GetResult(result.Out()))) {
            return std::nullopt;
        }
        PWSTR path = nullptr;
        if (FAILED(result->GetDisplayName(SIGDN_FILESYSPATH, &path))) {
            return std::nullopt;
        }
        const TCoTaskMem<wchar_t> owned(path);
        return platform::PathFromWide(path);
    }

    // Without the shell's dialog: the common dialog of older systems.
    std::wstring file(32768, L'\0');
    // The suggested name is copied into the large buffer, cut short if needed so that at least one
    // null is left to end it.
    std::copy(name.begin(),
              name.begin() + static_cast<std::ptrdiff_t>(std::min(name.size(), file.size() - 1)),
              file.begin());
    // The filter is built of null-separated pairs. The terminator c_str adds after the final null
    // gives the double null the common dialog needs, for example "*.csv", "*.csv", "All files",
    // "*.*".
    std::wstring filter = pattern + L'\0' + pattern + L'\0' + L"All files" + L'\0' + L"*.*" + L'\0';
    OPENFILENAMEW info{};
    info.lStructSize = sizeof info;
    info.hwndOwner = owner_;
    info.lpstrFilter = filter.c_str();
    info.lpstrFile = file.data();
    info.nMaxFile = static_cast<DWORD>(file.size());
    info.lpstrInitialDir = start.c_str();
    info.lpstrTitle = caption_.c_str();
    info.lpstrDefExt = suffix.c_str();
    // OFN_NOCHANGEDIR keeps the process's current directory where it was.
    info.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_EXPLORER;
    if (!::GetSaveFileNameW(&info)) {
        return std::nullopt;
    }
    // c_str stops at the first null, so the rest of the buffer is dropped.
    return platform::PathFromWide(file.c_str());
}

int TWin32MessageBox::Show(const std::wstring& text, const wchar_t* title, UINT buttonsAndIcon) {
    int answer = 0;
    const auto show = [&] { answer = ::MessageBoxW(owner_, text.c_str(), title, buttonsAndIcon); };
    // While a run is going, its progress window is hidden for as long as the box is up, and shown
    // again afterwards.
    if (progress_ != nullptr && progress_->Running()) {
        progress_->StandAsideDuring(show);
    } else {
        show();
    }
    return answer;
}

void TWin32MessageBox::ShowMessage(const std::string& text) {
    Show(WithCrLf(WideFromDisplay(text)), L"Corvane", MB_OK | MB_ICONINFORMATION);
}

void TWin32MessageBox::ShowWarning(const std::string& text) {
    Show(WithCrLf(WideFromDisplay(text)), L"Corvane", MB_OK | MB_ICONWARNING);
}

bool TWin32MessageBox::Ask(const std::string& text) {
    // Yes is the default button; only Yes gives true.
    return Show(WithCrLf(WideFromDisplay(text)), L"Corvane", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON1) ==
           IDYES;
}

void TWin32MessageBox::ShowError(const std::string& message) {
    Show(WithCrLf(WideFromDisplay(message)), L"Corvane", MB_OK | MB_ICONERROR);
}

void TWin32RadioGroup::SetEnabled(bool enabled) {
    for (HWND button : buttons_) {
        ::EnableWindow(button, enabled ? TRUE : FALSE);
    }
    // The frame around the buttons is optional and is greyed with them when present.
    if (frame_ != nullptr) {
        ::EnableWindow(frame_, enabled ? TRUE : FALSE);
    }
}

// Re-enables any controls still disabled when Finish was not called.
TWin32Progress::~TWin32Progress() {
    for (HWND control : disabled_) {
        ::EnableWindow(control, TRUE);
    }
}

void TWin32Progress::Start(int formCount, std::int64_t recordCount) {
    dialog_.reset();
    running_ = true;
    // A negative record count counts as zero, which makes Update measure by forms.
    runRecords_ = std::max<std::int64_t>(0, recordCount);
    recordsBefore_ = 0;
    writingOut_.clear();
    cancelled_ = false;
    standingAside_ = false;
    quitSeen_ = false;
    formCount_ = formCount;
    formIndex_ = 0;
    formName_.clear();
    done_ = total_ = 0;
    // The owner's controls, not the owner itself: its close box stays, and asks the run to stop.
    disabled_.clear();
    for (HWND child = ::GetWindow(owner_, GW_CHILD); child != nullptr;
         child = ::GetWindow(child, GW_HWNDNEXT)) {
        if (::IsWindowEnabled(child)) {
            ::EnableWindow(child, FALSE);
            disabled_.push_back(child);
        }
    }
    // started_ times the delay before the window appears; updated_ times the 50 ms throttle in
    // Update.
    started_ = updated_ = ::GetTickCount64();
}

void TWin32Progress::FormStarted(int index, int formCount, const std::string& name) {
    // The finished form's records are added only when the index moves on. Example: form 0 had a
    // total of 500, and FormStarted(1) adds 500; repeating the same index adds nothing.
    recordsBefore_ += index > formIndex_ ? total_ : 0;
    formIndex_ = index;
    formCount_ = formCount;
    std::wstring trimmed = WideFromBytes(name);
    // An all-space name becomes empty: the first erase removes everything, and find_last_not_of
    // then gives npos + 1, which is 0.
    trimmed.erase(0, trimmed.find_first_not_of(L' '));
    trimmed.erase(trimmed.find_last_not_of(L' ') + 1);
    formName_ = trimmed;
    done_ = total_ = 0;
    // Forced, so the new form shows at once despite the throttle.
    Update(true);
}

void TWin32Progress::Records(std::int64_t done, std::int64_t total) {
    done_ = done;
    total_ = total;
    // Unforced, so reports closer together than 50 ms skip the display and the message pump.
    Update(false);
}

bool TWin32Progress::CancelRequested() {
    // The messages were last handled when the current form started or reported its records; while the file
    // is written out nothing else reports, so they are handled here.
    if (running_ && !writingOut_.empty()) {
        PumpMessages();
    }
    return running_ && cancelled_;
}

// The name is kept even outside a run; a non-empty name switches Update's text off.
void TWin32Progress::WritingOut(const std::string& fileName) {
    writingOut_ = WideFromPath(fileName);
    if (!running_) {
        return;
    }
    // Writing out creates the window at once, without waiting for the usual delay.
    if (!dialog_ && !cancelled_ && !standingAside_) {
        CreateDialogWindow();
    }
    if (dialog_ && !cancelled_) {
        const std::wstring text = L"Writing out " + writingOut_ + L" ...\r\nCancel abandons the file.";
        ::SetWindowTextW(text_, text.c_str());
        // Busy: the writer tells no progress.
        ::SetWindowLongPtrW(bar_, GWL_STYLE, ::GetWindowLongPtrW(bar_, GWL_STYLE) | PBS_MARQUEE);
        ::SendMessageW(bar_, PBM_SETMARQUEE, TRUE, 30);
    }
    // Pumps even without a window, so the owner keeps handling its messages.
    PumpMessages();
}

// Ignored outside a run. The greyed Cancel button shows the request was taken; the run sees it
// through CancelRequested.
void TWin32Progress::RequestCancel() {
    if (!running_) {
        return;
    }
    cancelled_ = true;
    if (dialog_) {
        ::EnableWindow(::GetDlgItem(dialog_.get(), IDCANCEL), FALSE);
    }
}

void TWin32Progress::Finish() {
    running_ = false;
    // The owner is enabled before the dialog goes, so that the activation passes back to it.
    for (HWND control : disabled_) {
        ::EnableWindow(control, TRUE);
    }
    disabled_.clear();
    dialog_.reset();
    font_.reset();
    // A WM_QUIT swallowed by PumpMessages during the run is posted again now, with its exit code,
    // so the main loop still ends.
    if (quitSeen_) {
        quitSeen_ = false;
        ::PostQuitMessage(quitCode_);
    }
}

void TWin32Progress::StandAsideDuring(const std::function<void()>& modal) {
    // standingAside_ keeps Update and WritingOut from creating the window while the modal part is
    // up.
    const bool shown = dialog_ && ::IsWindowVisible(dialog_.get());
    if (shown) {
        ::ShowWindow(dialog_.get(), SW_HIDE);
    }
    standingAside_ = true;
    modal();
    standingAside_ = false;
    // Shown again only if it was visible before, still exists, and the run is still going
    // uncancelled. SW_SHOWNA does not take activation from the owner.
    if (shown && dialog_ && running_ && !cancelled_) {
        ::ShowWindow(dialog_.get(), SW_SHOWNA);
    }
}

LRESULT CALLBACK TWin32Progress::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Messages before WM_NCCREATE find no pointer stored yet, so self is null and they go to
    // DefWindowProcW.
    auto* self = reinterpret_cast<TWin32Progress*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
    case WM_NCCREATE: {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        break;
    }
    case WM_COMMAND:
        // Reached both by the Cancel button, whose id is IDCANCEL, and by Escape, which
        // IsDialogMessageW turns into IDCANCEL.
        if (LOWORD(wParam) == IDCANCEL && self != nullptr) {
            self->RequestCancel();
            return 0;
        }
        break;
    case WM_CLOSE:
        if (self != nullptr) {
            self->RequestCancel();
        }
        // Returning without DefWindowProcW keeps the close box from destroying the window; it acts
        // as Cancel.
        return 0;
    default:
        break;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

void TWin32Progress::CreateDialogWindow() {
    // The class is registered once per process. If registration fails, windowClass stays 0 and no
    // progress window is ever made.
    static const ATOM windowClass = [] {
        WNDCLASSEXW info{};
        info.cbSize = sizeof info;
        info.lpfnWndProc = DialogProc;
        info.hInstance = ::GetModuleHandleW(nullptr);
        info.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        info.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        info.lpszClassName = L"CorvaneProgress";
        return ::RegisterClassExW(&info);
    }();
    if (windowClass == 0) {
        return;
    }
    const UINT dpi = DpiOf(owner_);
    font_ = MessageFont(dpi);
    const TFontMetrics metrics = MetricsOf(font_.get());
    const int pad = Scaled(10, dpi);
    // Example at 96 DPI with an average character width of 7: width 364, pad 10, client width 384.
    // The text area takes two lines plus 4 pixels.
    const int width = metrics.AverageWidth * 52;
    const int textHeight = metrics.Height * 2 + Scaled(4, dpi);
    const int barHeight = Scaled(18, dpi);
    const int buttonHeight = metrics.Height + Scaled(10, dpi);
    // The button is at least 88 pixels wide at 96 DPI, or wider when "Cancel" plus margins needs
    // more.
    const int buttonWidth = std::max(Scaled(88, dpi), TextWidth(font_.get(), L"Cancel") + Scaled(24, dpi));
    const int clientWidth = width + 2 * pad;
    const int clientHeight = pad + textHeight + pad + barHeight + pad + buttonHeight + pad;

    const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    const DWORD exStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
    RECT frame{0, 0, clientWidth, clientHeight};
    ::AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    dialog_.reset(::CreateWindowExW(exStyle, L"CorvaneProgress", L"Export Data", style, 0, 0,
                                    frame.right - frame.left, frame.bottom - frame.top, owner_, nullptr,
                                    ::GetModuleHandleW(nullptr), this));
    if (!dialog_) {
        return;
    }
    // Over the window it belongs to, within that window's monitor.
    CentreOver(dialog_.get(), owner_);
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    text_ = ::CreateWindowExW(0, L"STATIC", L"Exporting...", WS_CHILD | WS_VISIBLE | SS_NOPREFIX, pad, pad,
                              width, textHeight, dialog_.get(), nullptr, instance, nullptr);
    bar_ = ::CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD | WS_VISIBLE, pad, pad + textHeight + pad,
                             width, barHeight, dialog_.get(), nullptr, instance, nullptr);
    const HWND cancel = ::CreateWindowExW(
        0, L"BUTTON", L"Cancel", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON,
        pad + (width - buttonWidth) / 2, clientHeight - pad - buttonHeight, buttonWidth, buttonHeight,
        dialog_.get(), reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDCANCEL)), instance, nullptr);
    // The font is set on every control so that the measured layout matches what is drawn.
    for (HWND control : {text_, bar_, cancel}) {
        ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);
    }
    ::SendMessageW(bar_, PBM_SETRANGE32, 0, 1000);
    ::ShowWindow(dialog_.get(), SW_SHOWNORMAL);
    ::SetFocus(cancel);
}

void TWin32Progress::Update(bool force) {
    const std::uint64_t now = ::GetTickCount64();
    // Unforced calls within 50 ms of the last update return without pumping messages.
    if (!running_ || (!force && now - updated_ < 50)) {
        return;
    }
    updated_ = now;
    // The window appears only once the run has lasted showAfterMs_, so short runs never show it.
    if (!dialog_ && !cancelled_ && !standingAside_ && now - started_ >= showAfterMs_) {
        CreateDialogWindow();
    }
    // While writing out, WritingOut's text and marquee are left in place.
    if (dialog_ && !cancelled_ && writingOut_.empty()) {
        const std::wstring text = L"Form " + std::to_wstring(formIndex_ + 1) + L" of " +
                                  std::to_wstring(formCount_) + L": " + formName_ + L"\r\nRecord slot " +
                                  WideFromDisplay(GroupedCount(done_)) + L" of " +
                                  WideFromDisplay(GroupedCount(total_)) + L" read";
        ::SetWindowTextW(text_, text.c_str());
        // The records of the run when the dictionary counts any; the forms otherwise.
        std::int64_t value = 0;
        if (runRecords_ > 0) {
            // Example: 2000 records in the run, 500 in finished forms and 250 read now give 750 *
            // 1000 / 2000 = 375. The cap at 1000 holds when more records are read than the
            // dictionary counted.
            value = std::min<std::int64_t>(1000, (recordsBefore_ + done_) * 1000 / runRecords_);
        } else if (formCount_ > 0) {
            // Example: form index 2 of 4 gives 500, counting only finished forms.
            value = std::int64_t{formIndex_} * 1000 / formCount_;
        }
        ::SendMessageW(bar_, PBM_SETPOS, static_cast<WPARAM>(value), 0);
    }
    PumpMessages();
}

void TWin32Progress::PumpMessages() {
    MSG message;
    // Drains everything queued, including the owner's messages, so its close box and painting keep
    // working during the run.
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            // Handed on when the run has ended.
            quitSeen_ = true;
            quitCode_ = static_cast<int>(message.wParam);
            continue;
        }
        // Gives the progress window Tab, Enter and Escape handling like a dialog.
        if (dialog_ && ::IsDialogMessageW(dialog_.get(), &message)) {
            continue;
        }
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

} // namespace corvane::ui
