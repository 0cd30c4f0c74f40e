#pragma once
// The toolkit interfaces of the window logic over the Win32 API: each class one small wrapper over one
// control (or one system dialog). Texts cross into UTF-16 only at the call, through platform/WideText.h.

#include "ui/logic/Toolkit.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace corvane::ui {

// Owners of the handles the windows create.
struct TGdiObjectDeleter {
    void operator()(HGDIOBJ object) const noexcept { ::DeleteObject(object); }
};
using TFontHandle = std::unique_ptr<std::remove_pointer_t<HFONT>, TGdiObjectDeleter>;

struct TWindowDeleter {
    void operator()(HWND window) const noexcept { ::DestroyWindow(window); }
};
using TWindowHandle = std::unique_ptr<std::remove_pointer_t<HWND>, TWindowDeleter>;

// The dots per inch of the monitor a window is on (96 where the system does not tell per window).
UINT DpiOf(HWND window);
// pixels at 96 dots per inch, at dpi.
int Scaled(int pixels, UINT dpi);
// The system's message font at dpi; bold with a height of pixelHeight (at 96 dots per inch) when asked.
TFontHandle MessageFont(UINT dpi, bool bold = false, int pixelHeight = 0);
// The height and average width of a font's characters, in pixels.
struct TFontMetrics {
    int Height = 16;
    int AverageWidth = 7;
};
TFontMetrics MetricsOf(HFONT font);
// The width in pixels of text in font.
int TextWidth(HFONT font, const std::wstring& text);

// The window text of a control, as UTF-16.
std::wstring WindowTextOf(HWND window);
// A caption without its "&" shortcut marks ("&&" stays one "&").
std::wstring WithoutShortcuts(const std::wstring& caption);

// The outer rectangle of a top-level window as a placement (its normal place when minimised or maximised).
TPlacement PlacementOf(HWND window);
// Moves and sizes window to placement, pulled within the work area of the monitor its centre lands on (the
// nearest one when none holds it) and shrunk to fit there, but never below minimumFrame.
void ApplyPlacement(HWND window, const TPlacement& placement, SIZE minimumFrame);
// Centres window over owner (over owner's monitor when owner is hidden or missing), kept within that
// monitor's work area.
void CentreOver(HWND window, HWND owner);

// A top-level window: the title as given (kept, so that what comes back is what was set), its placement, and
// closing it.
class TWin32Window : public IWindow {
public:
    // close: what closing from code does (for the main window: WM_CLOSE and its handler; for a modal dialog:
    // the end of its loop). minimumFrame: the least outer size of the window as it is now.
    TWin32Window(HWND window, std::function<void()> close, std::function<SIZE()> minimumFrame = {})
        : window_(window), close_(std::move(close)), minimumFrame_(std::move(minimumFrame)) {}
    std::string GetTitle() const override;
    void SetTitle(const std::string& title) override;
    void Close() override { close_(); }
    TPlacement GetPlacement() const override { return PlacementOf(window_); }
    void SetPlacement(const TPlacement& placement) override;
    // True once a placement was set: a dialog then opens where it was, not centred.
    bool Placed() const { return placed_; }

private:
    HWND window_;
    std::function<void()> close_;
    std::function<SIZE()> minimumFrame_;
    std::optional<std::string> title_;
    bool placed_ = false;
};

class TWin32Edit : public IEdit {
public:
    enum class Encoding { Path, Bytes };
    TWin32Edit(HWND edit, Encoding encoding) : edit_(edit), encoding_(encoding) {}
    std::string GetText() const override;
    void SetText(const std::string& text) override;
    void SetEnabled(bool enabled) override { ::EnableWindow(edit_, enabled ? TRUE : FALSE); }

private:
    HWND edit_;
    Encoding encoding_;
};

class TWin32CheckBox : public ICheckBox {
public:
    explicit TWin32CheckBox(HWND box) : box_(box) {}
    bool IsChecked() const override;
    void SetChecked(bool checked) override;
    void SetEnabled(bool enabled) override { ::EnableWindow(box_, enabled ? TRUE : FALSE); }

private:
    HWND box_;
};

// The radio buttons of one group, in item order.
class TWin32RadioGroup : public IRadioGroup {
public:
    // frame: the group box around the buttons (greyed with them), or nullptr.
    explicit TWin32RadioGroup(std::vector<HWND> buttons, HWND frame = nullptr)
        : buttons_(std::move(buttons)), frame_(frame) {}
    int ItemIndex() const override;
    void SetItemIndex(int index) override;
    void SetEnabled(bool enabled) override;

private:
    std::vector<HWND> buttons_;
    HWND frame_;
};

// A drop-down list (CBS_DROPDOWNLIST).
class TWin32ChoiceBox : public IChoiceBox {
public:
    explicit TWin32ChoiceBox(HWND box) : box_(box) {}
    void SetItems(const std::vector<std::string>& items) override;
    int ItemIndex() const override;
    void SetItemIndex(int index) override;

private:
    HWND box_;
};

class TWin32Label : public ILabel {
public:
    // tooltip: a tooltip control that shows the whole text when the label holds only its first lines.
    TWin32Label(HWND label, HWND tooltip) : label_(label), tooltip_(tooltip) {}
    // The strip has room for two lines: longer texts show their first lines and keep the rest in the tooltip.
    // Long lines wrap, and what does not fit is cut off rather than widening the window.
    void SetText(const std::string& text) override;

private:
    HWND label_;
    HWND tooltip_;
    std::wstring tip_;
};

// A list view (report view without a header) with check boxes: the line in the first column, its note
// right-aligned in the second. The stored bytes of each line are kept beside the control, in its order, so
// that LineText gives back exactly what AddLine was given.
class TWin32CheckList : public ICheckList {
public:
    explicit TWin32CheckList(HWND list) : list_(list) {}
    void Clear() override;
    void AddLine(const std::string& text) override;
    void SetSorted(bool sorted) override;
    int Count() const override { return static_cast<int>(lines_.size()); }
    std::string LineText(int index) const override;
    bool IsTicked(int index) const override;
    void SetTicked(int index, bool ticked) override;
    void Repaint() override;
    void SetFocus() override;
    void AddLineWithNote(const std::string& text, const std::string& note) override;
    int SelectedIndex() const override;

private:
    struct TLine {
        std::string Text;
        std::string Note; // UTF-8
    };
    void Add(const std::string& text, const std::string& note);
    void InsertAt(int index, const TLine& line, bool ticked);
    HWND list_;
    bool sorted_ = false;
    std::vector<TLine> lines_;
};

// The preview pane: a title, the fields in a list view (Field, Type), the records in a read-only edit
// (fixed pitch, no wrapping) and a note.
class TWin32PreviewPane : public IPreviewPane {
public:
    TWin32PreviewPane(HWND title, HWND fields, HWND records, HWND note)
        : title_(title), fields_(fields), records_(records), note_(note) {}
    void Show(const TPreview& preview) override;

private:
    HWND title_;
    HWND fields_;
    HWND records_;
    HWND note_;
};

class TWin32ListBox : public IListBox {
public:
    explicit TWin32ListBox(HWND list) : list_(list) {}
    void Clear() override;
    void AddLine(const std::string& text) override;
    int SelectedIndex() const override;

private:
    HWND list_;
};

// The shell's folder browser (IFileDialog choosing folders), opened at the top folder; from there the user
// reaches every drive, share and folder.
class TWin32FolderBrowser : public IFolderBrowser {
public:
    TWin32FolderBrowser(HWND owner, std::wstring caption) : owner_(owner), caption_(std::move(caption)) {}
    void SetTopFolder(const std::string& folder) override { top_ = folder; }
    std::string TopFolder() const override { return top_; }
    std::optional<std::string> Run() override;

private:
    HWND owner_;
    std::wstring caption_;
    std::string top_;
};

// The system's save dialog (IFileSaveDialog; the older common dialog where that is missing).
class TWin32SaveFileDialog : public ISaveFileDialog {
public:
    TWin32SaveFileDialog(HWND owner, std::wstring caption) : owner_(owner), caption_(std::move(caption)) {}
    std::optional<std::string> Run(const std::string& directory, const std::string& suggestedName,
                                   const std::string& extension) override;

private:
    HWND owner_;
    std::wstring caption_;
};

class TWin32Progress;

class TWin32MessageBox : public IMessageBox {
public:
    // progress: the run during which a box may open (its dialog then stands aside), or nullptr.
    explicit TWin32MessageBox(HWND owner, TWin32Progress* progress = nullptr)
        : owner_(owner), progress_(progress) {}
    void ShowMessage(const std::string& text) override;
    void ShowWarning(const std::string& text) override;
    // Yes and No; Esc and the close box are not offered by the system's box, so the answer is always one of
    // the two.
    bool Ask(const std::string& text) override;
    void ShowError(const std::string& message) override;

private:
    int Show(const std::wstring& text, const wchar_t* title, UINT buttonsAndIcon);
    HWND owner_;
    TWin32Progress* progress_;
};

// The progress dialog of an export run. While a run goes on, the owner's controls are disabled (so that no
// handler can start inside the run) and the waiting messages are handled now and then, so that the window
// repaints and Cancel answers. The dialog is shown once the run has lasted kShowAfterMs and destroyed when
// the run ends: a short run shows none. It stands centred over the owner; its bar counts the records of the
// run (the forms when none are counted).
class TWin32Progress : public IProgress {
public:
    static constexpr unsigned kShowAfterMs = 400;
    explicit TWin32Progress(HWND owner) : owner_(owner) {}
    ~TWin32Progress() override;
    void Start(int formCount, std::int64_t recordCount) override;
    void FormStarted(int index, int formCount, const std::string& name) override;
    void Records(std::int64_t done, std::int64_t total) override;
    // The dialog (shown now, however short the run has been) says that the file is written out, with a busy
    // bar; CancelRequested handles the waiting messages meanwhile, so that Cancel can be pressed.
    void WritingOut(const std::string& fileName) override;
    // True once Cancel was pressed (or RequestCancel called) during the run that is going on.
    bool CancelRequested() override;
    void Finish() override;
    bool Running() const { return running_; }
    void SetShowAfter(unsigned ms) { showAfterMs_ = ms; }
    // Asks the run that is going on to stop; outside a run it does nothing.
    void RequestCancel();
    // Runs a modal box of the run with the progress dialog out of its way.
    void StandAsideDuring(const std::function<void()>& modal);
    // The progress dialog while it is shown, else nullptr.
    HWND Dialog() const { return dialog_.get(); }

private:
    static LRESULT CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void Update(bool force);
    void CreateDialogWindow();
    void PumpMessages();

    HWND owner_;
    TWindowHandle dialog_;
    HWND text_ = nullptr;
    HWND bar_ = nullptr;
    TFontHandle font_;
    std::vector<HWND> disabled_;
    bool running_ = false;
    bool cancelled_ = false;
    bool standingAside_ = false;
    bool quitSeen_ = false;
    int quitCode_ = 0;
    unsigned showAfterMs_ = kShowAfterMs;
    std::uint64_t started_ = 0;
    std::uint64_t updated_ = 0;
    int formIndex_ = 0;
    int formCount_ = 0;
    std::wstring formName_;
    std::int64_t done_ = 0;
    std::int64_t total_ = 0;
    std::int64_t runRecords_ = 0;    // of every form of the run
    std::int64_t recordsBefore_ = 0; // of the forms before the current one
    std::wstring writingOut_;        // the file being written out, empty before
};

} // namespace corvane::ui
