/*
 * Builds one registry of this build's formats on first use, and derives from it the format words,
 * a sentence listing them, whether a format writes one file, and the directory an export writes
 * into, which it creates when missing.
 */
#include "formats/Formats.h"

#include "database/Errors.h"
#include "formats/csv/CsvFormat.h"
#include "formats/jsonl/JsonlExport.h"
#include "formats/postgresql/PostgreSqlScript.h"
#include "platform/PathSeparator.h"

#include <filesystem>
#include <system_error>

namespace corvane {

// The order of these calls is the order in which BuildFormatNames and BuildFormatList give the
// formats.
void RegisterBuildFormats(TFormatRegistry& registry) {
    RegisterCsvFormat(registry);
    RegisterJsonlFormat(registry);
    RegisterSqliteIfBuilt(registry);
    RegisterXlsxIfBuilt(registry);
    RegisterPostgreSqlFormat(registry);
    RegisterOdbcIfBuilt(registry);
}

const TFormatRegistry& BuildFormats() {
    // A function-local static, so the registry is filled once, on the first call, and every later
    // call returns the same object.
    static const TFormatRegistry registry = [] {
        TFormatRegistry formats;
        RegisterBuildFormats(formats);
        return formats;
    }();
    return registry;
}

std::vector<std::string_view> BuildFormatNames() {
    std::vector<std::string_view> names;
    for (const TFormat& format : BuildFormats().Formats()) {
        names.push_back(format.Format.Word());
    }
    return names;
}

std::string BuildFormatList() {
    const std::vector<std::string_view> names = BuildFormatNames();
    return ListedInWords(std::vector<std::string>(names.begin(), names.end()));
}

std::string ListedInWords(const std::vector<std::string>& words) {
    std::string list;
    for (std::size_t i = 0; i < words.size(); ++i) {
        // For {"a", "b", "c"}: "" before "a", ", " before "b", " or " before "c", giving "a, b or
        // c"; one word stands alone, and no words give "".
        list += i == 0 ? "" : i + 1 == words.size() ? " or " : ", ";
        list += words[i];
    }
    return list;
}

bool IsOneFileFormat(TOutputFormat format) {
    const TFormat* known = BuildFormats().Find(format);
    return known != nullptr && known->IsOneFile();
}

std::string OutputDirectory(const TExportOptions& options) {
    if (!IsOneFileFormat(options.Format)) {
        return options.Destination;
    }
    // For "out/run.db" this gives "out/", keeping the separator; for "run.db" it gives "", the
    // current directory.
    const std::size_t slash = options.Destination.find_last_of(platform::kPathSeparators);
    return slash == std::string::npos ? std::string() : options.Destination.substr(0, slash + 1);
}

std::string CreateOutputDirectory(const TExportOptions& options) {
    // Through the platform layer, which takes the path as UTF-8 on every system.
    const std::string directory = OutputDirectory(options);
    // Both cases return "", so a non-empty result always means this call created the directory.
    if (directory.empty() || platform::StatusOf(directory).Exists) {
        return {};
    }
    if (const int error = platform::CreateDirectories(directory); error != 0) {
        throw MakeIOError(error, directory);
    }
    return directory;
}

} // namespace corvane
