#pragma once
// The program's windows over the Win32 API: the main window (TForm1's controls), the database selection
// dialog and the about dialog. The handlers are the window logic's; these classes build the controls, lay
// them out from the font's metrics and route the messages to them.

#include "ui/logic/DatabaseSelection.h"
#include "ui/logic/MainWindow.h"
#include "ui/win32/Win32Toolkit.h"

#include <memory>
#include <string>
#include <vector>

namespace corvane::ui {

// The settings file of the program in programDirectory: corvane.ini beside the program when new files can be
// made in that directory (a portable copy), otherwise %APPDATA%\Corvane\corvane.ini (created folder).
std::string WindowsSettingsFile(const std::string& programDirectory);

// Registers the window classes and the common controls; call once before any window is created.
void RegisterWindowClasses();

// Runs the message loop of the program until the main window has gone: returns the exit code.
int RunMessageLoop(HWND mainWindow);

// A top-level window of the program: its controls, its fonts for the resolution of its monitor, its layout,
// and a modal loop for the dialogs.
class TWin32Frame {
public:
    TWin32Frame() = default;
    TWin32Frame(const TWin32Frame&) = delete;
    TWin32Frame& operator=(const TWin32Frame&) = delete;
    virtual ~TWin32Frame();
    HWND Handle() const { return window_; }
    // The controls, in the order they were made (the order of Tab).
    const std::vector<HWND>& Controls() const { return controls_; }

protected:
    // clientWidth and clientHeight at 96 dots per inch.
    void CreateFrame(const wchar_t* title, DWORD style, DWORD exStyle, HWND owner, int clientWidth,
                     int clientHeight);
    HWND AddControl(const wchar_t* windowClass, const wchar_t* text, DWORD style, int id = 0,
                    DWORD exStyle = 0);
    // Resizes the client area to width x height pixels.
    void SetClientSize(int width, int height);
    void CentreOnScreen();
    // Lays the controls out over the client area as it is.
    void Relayout();
    int Scale(int pixels) const { return Scaled(pixels, dpi_); }
    HFONT Font() const { return font_.get(); }
    // Fonts for the current resolution, given to every control.
    virtual void MakeFonts();
    // Fonts of particular controls (bold, fixed pitch ...), given again after a change of resolution.
    virtual void ApplyFonts() {}
    // The least outer size of the frame, from minimumClient_.
    SIZE MinimumFrame() const;
    virtual void Layout(int width, int height) = 0;
    virtual LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    // A message of the modal loop handled before the dialog keys; true when it was.
    virtual bool PreTranslate(const MSG& /*message*/) { return false; }
    // Shows the frame modally over owner until EndModal.
    void RunModal(HWND owner);
    void EndModal() { modalDone_ = true; }
    bool InModalLoop() const { return inModalLoop_; }

    HWND window_ = nullptr;
    UINT dpi_ = 96;
    TFontHandle font_;
    int defaultId_ = 0; // the default button's id (Enter), 0 for none
    SIZE minimumClient_{0, 0};

private:
    friend void RegisterWindowClasses();
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    std::vector<HWND> controls_;
    bool modalDone_ = false;
    bool inModalLoop_ = false;
};

class TWin32SelectionDialog : public TWin32Frame {
public:
    TWin32SelectionDialog(HWND owner, const IProcess& process);
    TDatabaseSelectionDialogue& Logic() { return *logic_; }
    // Shows the dialog modally (its logic's FormActivate first).
    void ShowModal();

    HWND Edit1 = nullptr;
    HWND Button1 = nullptr;
    HWND DatabaseListBox = nullptr;
    HWND Button2 = nullptr;
    HWND BitBtn1 = nullptr;
    HWND BitBtn2 = nullptr;

protected:
    void Layout(int width, int height) override;
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    // Enter in the directory box searches the folder typed there instead of pressing "O.K.".
    bool PreTranslate(const MSG& message) override;

private:
    void Call(void (TDatabaseSelectionDialogue::*handler)());
    HWND owner_;
    std::unique_ptr<TWin32Window> windowLogic_;
    std::unique_ptr<TWin32Edit> edit_;
    std::unique_ptr<TWin32ListBox> listBox_;
    std::unique_ptr<TWin32FolderBrowser> browser_;
    std::unique_ptr<TWin32MessageBox> messageBox_;
    std::unique_ptr<TDatabaseSelectionDialogue> logic_;
};

// The about dialog.
class TWin32AboutDialog : public TWin32Frame {
public:
    explicit TWin32AboutDialog(HWND owner);
    void ShowModal();
    HWND Memo1 = nullptr;
    HWND OKBtn = nullptr;

protected:
    void MakeFonts() override;
    void Layout(int width, int height) override;
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    HWND owner_;
    HWND panel_ = nullptr;
};

class TWin32MainWindow : public TWin32Frame, private IModalDialogs {
public:
    // dialogs: the modal dialogs to show; nullptr uses this window's own.
    explicit TWin32MainWindow(const IProcess& process, IModalDialogs* dialogs = nullptr);
    ~TWin32MainWindow() override;
    TForm1& Logic() { return *logic_; }
    TWin32SelectionDialog& SelectionDialog() { return *selection_; }
    TWin32AboutDialog& AboutDialog() { return *about_; }
    TWin32Progress& Progress() { return *progress_; }
    void Show(int showCommand);
    // Whether the window's end ends the message loop (a test that makes several windows turns it off).
    bool QuitOnClose = true;

    HWND Button1 = nullptr;
    HWND Button2 = nullptr;
    HWND AboutButton = nullptr;    // "About" (Alt+A): the about dialog again
    HWND DateRadioGroup = nullptr; // the group box
    std::vector<HWND> DateRadioButtons;
    HWND DatesNote = nullptr; // under the date choices: how day-count dates are written
    HWND FieldNameCheckBox = nullptr;
    HWND DelimiterBox = nullptr;  // an editable drop-down: a character typed, or "Tab" chosen
    HWND DelimiterEdit = nullptr; // its edit
    HWND NumericNullRadioGroup = nullptr;
    std::vector<HWND> NumericNullRadioButtons;
    HWND FormatBox = nullptr;
    HWND CharactersBox = nullptr;
    HWND DirectoryEdit = nullptr;
    HWND Button4 = nullptr;
    HWND Edit1 = nullptr;
    HWND CheckBox1 = nullptr;
    HWND LiveCheckBox = nullptr;
    HWND DeletedCheckBox = nullptr;
    HWND BeyondCountCheckBox = nullptr; // also the whole records past the dictionary's count
    HWND Button3 = nullptr;
    HWND ListBox1 = nullptr;
    HWND PreviewTitle = nullptr;
    HWND PreviewFields = nullptr;
    HWND PreviewRecords = nullptr;
    HWND PreviewNote = nullptr;
    HWND Label1 = nullptr;

    // The outer size the window opens at when no placement is remembered: room for the list and the
    // preview, within the work area.
    static SIZE DefaultSize(const RECT& workArea);

protected:
    void Layout(int width, int height) override;
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void MakeFonts() override;
    void ApplyFonts() override;

private:
    void ShowDatabaseSelection() override;
    void ShowAbout() override;
    void Call(void (TForm1::*handler)());
    // The preview follows the highlighted line and every option that changes what the export writes.
    void PreviewChanged();

    // Labels beside the controls.
    HWND delimiterLabel_ = nullptr, formatLabel_ = nullptr, charactersLabel_ = nullptr,
         destinationLabel_ = nullptr, fileTypeLabel_ = nullptr, recordsLabel_ = nullptr;
    HWND tooltip_ = nullptr;
    IModalDialogs* dialogs_;
    std::unique_ptr<TWin32Window> windowLogic_;
    std::unique_ptr<TWin32RadioGroup> dateGroup_, numericGroup_;
    std::unique_ptr<TWin32CheckBox> fieldName_, selectAll_, live_, deleted_, beyondCount_;
    std::unique_ptr<TWin32Edit> delimiter_, directory_, extension_;
    std::unique_ptr<TWin32CheckList> checkList_;
    std::unique_ptr<TWin32Label> label_, datesNote_;
    std::unique_ptr<TWin32FolderBrowser> browser_;
    std::unique_ptr<TWin32ChoiceBox> format_, characters_;
    std::unique_ptr<TWin32SaveFileDialog> saveFile_;
    std::unique_ptr<TWin32Progress> progress_;
    std::unique_ptr<TWin32MessageBox> messageBox_;
    std::unique_ptr<TWin32PreviewPane> preview_;
    TFontHandle boldFont_, fixedFont_;
    std::unique_ptr<TWin32SelectionDialog> selection_;
    std::unique_ptr<TWin32AboutDialog> about_;
    std::unique_ptr<TForm1> logic_;
    bool closed_ = false;
    bool activated_ = false;
};

} // namespace corvane::ui
