/*
 * Builds the desktop program's help text and answers its information options. The paragraph that
 * names the formats is wrapped to 80 columns by Wrapped; the rest is laid out by hand.
 * HandleInfoOption looks through the arguments in order, prints help or the version for the first
 * information option it meets and gives an exit code, or nullopt when there is none.
 */
#include "ui/logic/CommandLine.h"

#include "ui/logic/MainWindow.h"
#include "version/Version.h"

namespace corvane::ui {

namespace {
// text broken at blanks into lines of at most width characters, each ended by a line end.
std::string Wrapped(const std::string& text, std::size_t width) {
    std::string out;
    std::string line;
    std::size_t start = 0;
    while (start < text.size()) {
        // Words are the runs between single blanks. Two blanks in a row give an empty word, which
        // still adds a blank to the line, so "a  b" keeps both blanks.
        std::size_t end = text.find(' ', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string word = text.substr(start, end - start);
        // A word moves to a new line only when the line already holds something, so a word longer
        // than width stands alone on an over-long line instead of being cut. With width 10, "abcd
        // efgh ij" gives "abcd efgh" (9 characters), then "ij".
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            out += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        start = end + 1;
    }
    // The last line gets its line end too; empty text gives an empty string.
    return line.empty() ? out : out + line + "\n";
}

// "a, b and c" of the window's formats, by their titles in lower case where they are words.
std::string FormatsInWords() {
    const std::vector<TFormatChoice> choices = FormatChoices(WindowFormatRegistry());
    std::string text;
    for (std::size_t i = 0; i < choices.size(); ++i) {
        text += (i == 0 ? "" : i + 1 == choices.size() ? " and " : ", ") + choices[i].Caption;
    }
    return text;
}
} // namespace

std::string DesktopHelpText() {
    return "Usage: corvane [OPTION] [TOOLKIT OPTIONS]\n"
           "\n" +
           Wrapped("Opens the Corvane window, which reads a DataEase 4.x, 5.x or DataEase for Windows "
                   "database (never writing to it) and exports the forms ticked in its list in any of "
                   "these formats: " +
                       FormatsInWords() +
                       ". The command-line tool corvane-cli does the same without a window.",
                   80) +
           "\n"
           "Options:\n"
           "  -h, --help       print this help and exit\n"
           "  -V, --version    print the version and exit\n"
           "\n"
           "The Qt toolkit's own options, such as -platform NAME or -display DISPLAY, are\n"
           "passed on to it.\n"
           "\n"
           "Environment:\n"
           "  depath, DEPATH   the DataEase program directory, where the definitions of the\n"
           "                   DataEase 4.x system forms lie\n"
           "\n"
           "Files:\n"
           "  $XDG_CONFIG_HOME/corvane/corvane.ini\n"
           "                   the source and destination directories last used\n"
           "                   (XDG_CONFIG_HOME defaults to ~/.config); a writable\n"
           "                   corvane.ini already beside the program is used instead\n";
}

std::optional<int> HandleInfoOption(const std::vector<std::string>& args, std::ostream& out) {
    // The first information option wins: "--version -h" prints only the version. Any other
    // argument is passed over here.
    for (const std::string& arg : args) {
        if (arg == "-h" || arg == "--help") {
            out << DesktopHelpText();
            return 0;
        }
        if (arg == "-V" || arg == "--version") {
            out << "corvane " << CorvaneVersion() << "\n";
            return 0;
        }
    }
    // nullopt when no argument is an information option, as against 0 when one was answered.
    return std::nullopt;
}

} // namespace corvane::ui
