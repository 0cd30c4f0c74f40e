#pragma once
// Reporting the errors that leave a window's handler: the user sees what failed, on which file, why and what
// to do, in an error dialog, and the program carries on.

#include "ui/logic/Toolkit.h"

#include <exception>
#include <functional>
#include <string>

namespace corvane::ui {

// What the program was doing when an error came: it gives the words of the message and what to do.
enum class TErrorAction { Read, Write };

// An error in words, one or two sentences: for an input/output error that names a file
// "Cannot read FILE: permission denied. Check that ..." ("Cannot write FILE: ... Choose another
// destination." when writing); a file that ends too early is called damaged; other errors are their own
// text. Never the class of the exception.
std::string ErrorInWords(const std::exception& error, TErrorAction action = TErrorAction::Read);
// The same for any exception, with fallback for one that carries no text.
std::string ErrorInWords(const std::exception_ptr& error, const std::string& fallback,
                         TErrorAction action = TErrorAction::Read);

// Runs handler; an exception leaving it is shown in words through messageBox.ShowError. Returns false when
// one did.
bool RunHandler(IMessageBox& messageBox, const std::function<void()>& handler);

} // namespace corvane::ui
