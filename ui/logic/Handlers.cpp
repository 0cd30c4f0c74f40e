/*
 * Turns errors that leave a window's handler into one or two sentences for the user, so an error
 * dialog is shown and the program carries on. RunHandler catches what a handler throws and words a
 * standard exception through ErrorInWords. The exception_ptr overload rethrows to reach the same
 * wording. Only an EInOutError that names a file gets file-specific text, chosen by the action and
 * then by its error code.
 */
#include "ui/logic/Handlers.h"

#include "database/Errors.h"

#include <cerrno>

namespace corvane::ui {

namespace {
// "Permission denied" -> "permission denied": the system's words inside a sentence.
std::string InSentence(std::string text) {
    // Lowers the first letter only when the second is not a capital, so a word such as "EOF" keeps
    // its case; one-letter text stays as it is.
    if (text.size() > 1 && text[0] >= 'A' && text[0] <= 'Z' && !(text[1] >= 'A' && text[1] <= 'Z')) {
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    }
    // Trailing full stops and spaces go because every caller appends its own ".".
    while (!text.empty() && (text.back() == '.' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}
} // namespace

std::string ErrorInWords(const std::exception& error, TErrorAction action) {
    const auto* io = dynamic_cast<const EInOutError*>(&error);
    // Without a file name there is nothing to say "Cannot read ..." of, so the exception's own
    // text is used.
    if (io == nullptr || io->FileName().empty()) {
        return error.what();
    }
    const std::string& file = io->FileName();
    // Writing has one wording whatever the error code.
    if (action == TErrorAction::Write) {
        return "Cannot write " + file + ": " + InSentence(io->what()) + ". Choose another destination.";
    }
    switch (io->ErrorCode()) {
    case kIOReadBeyondEnd:
        return "Cannot read " + file + ": the file ends before the data it should hold; it is damaged or " +
               "is no DataEase file. Choose another database, or a copy of this one from a backup.";
    case kIOFileNotFound:
        return "Cannot read " + file + ": the file is not there. Check that the database is complete.";
    // EACCES and EPERM are errno values from <cerrno>, so ErrorCode is matched against them as
    // well as against the library's own codes.
    case EACCES:
    case EPERM:
        return "Cannot read " + file + ": permission denied. Ask for read access to the file, or copy the " +
               "database to a folder of your own.";
    default:
        return "Cannot read " + file + ": " + InSentence(io->what()) + ".";
    }
}

std::string ErrorInWords(const std::exception_ptr& error, const std::string& fallback, TErrorAction action) {
    if (error) {
        try {
            // Rethrowing is how the exception behind an exception_ptr is reached; one not derived
            // from std::exception falls through to fallback.
            std::rethrow_exception(error);
        } catch (const std::exception& known) {
            return ErrorInWords(known, action);
        } catch (...) {
        }
    }
    return fallback;
}

bool RunHandler(IMessageBox& messageBox, const std::function<void()>& handler) {
    try {
        handler();
        return true;
    } catch (const std::exception& error) {
        messageBox.ShowError(ErrorInWords(error));
    } catch (...) {
        messageBox.ShowError("Something went wrong that the program cannot name. Try again; if it happens "
                             "again, please report what you did.");
    }
    return false;
}

} // namespace corvane::ui
