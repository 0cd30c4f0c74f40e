// The Corvane desktop program on Windows.

#include "environment/Environment.h"
#include "platform/WideText.h"
#include "ui/logic/CommandLine.h"
#include "ui/logic/SystemProcess.h"
#include "ui/win32/Windows.h"

#include <objbase.h>
#include <shellapi.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// The arguments after the program's name, as UTF-8.
std::vector<std::string> Arguments() {
    std::vector<std::string> args;
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr) {
        return args;
    }
    for (int i = 1; i < count; ++i) {
        args.push_back(corvane::platform::DisplayFromWide(wide[i]));
    }
    ::LocalFree(wide);
    return args;
}

// The text of --help or --version: on the console the program was started from, else in a message box (a
// windowed program started from the desktop has no console).
void ShowInfo(const std::string& text) {
    HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if ((output == nullptr || output == INVALID_HANDLE_VALUE) && ::AttachConsole(ATTACH_PARENT_PROCESS)) {
        output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    }
    DWORD written = 0;
    if (output != nullptr && output != INVALID_HANDLE_VALUE &&
        ::WriteFile(output, text.data(), static_cast<DWORD>(text.size()), &written, nullptr)) {
        return;
    }
    ::MessageBoxW(nullptr, corvane::platform::WideFromDisplay(text).c_str(), L"Corvane",
                  MB_OK | MB_ICONINFORMATION);
}

} // namespace

int main() {
    std::ostringstream info;
    if (const auto status = corvane::ui::HandleInfoOption(Arguments(), info)) {
        ShowInfo(info.str());
        return *status;
    }
    // The shell's dialogs (folder browser, save dialog) need COM on this thread.
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    // Before any window exists.
    corvane::InitEnvironment(0);
    corvane::ui::RegisterWindowClasses();
    int status = 0;
    {
        corvane::ui::TSystemProcess process(
            corvane::ui::WindowsSettingsFile(corvane::Environment.ProgramDirectory));
        corvane::ui::TWin32MainWindow window(process);
        window.Show(SW_SHOWDEFAULT);
        status = corvane::ui::RunMessageLoop(window.Handle());
    }
    if (SUCCEEDED(com)) {
        ::CoUninitialize();
    }
    return status;
}
