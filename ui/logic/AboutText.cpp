/*
 * Builds the about dialog's text. It is a fixed description and command-line note around two
 * filled-in parts: the format captions of the window's registry, listed in prose, and the build's
 * version.
 */
#include "ui/logic/AboutText.h"

#include "ui/logic/MainWindow.h"
#include "version/Version.h"

namespace corvane::ui {

namespace {
// "a, b and c".
std::string Listed(const std::vector<std::string>& items) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // The first item takes no separator, the last takes " and ", the others ", ":
        // {"A","B","C"} gives "A, B and C", one item stands alone, and no items give an empty
        // string.
        text += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
    }
    return text;
}
} // namespace

std::string AboutText() {
    std::vector<std::string> formats;
    // The captions come from the same registry and choices the window's Format box is built from,
    // so the text names what this build offers.
    for (const TFormatChoice& choice : FormatChoices(WindowFormatRegistry())) {
        formats.push_back(choice.Caption);
    }
    return "Corvane provides a rapid means of extracting data from DataEase tables.  It will handle 4.x, \n"
           "5.x, & DfW.  Corvane produces an ASCII comma-delimited file with MailMerge headings.\n"
           "\n"
           "This build writes every form of a database in any of these formats: " +
           Listed(formats) +
           ".\n"
           "\n"
           "Version " +
           std::string(CorvaneVersion()) +
           "\n"
           "\n"
           "Written by the Corvane developers.\n"
           "\n"
           "This software is provided free and as is, without warranty of any kind.\n"
           "\n"
           "The command-line tool corvane-cli does the same exports from scripts: it lists the "
           "databases of a directory and the forms of a database, and exports forms in every one of these "
           "formats.\n";
}

} // namespace corvane::ui
