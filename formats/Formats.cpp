#include "formats/Formats.h"

#include "formats/csv/CsvFormat.h"
#include "formats/jsonl/JsonlExport.h"
#include "formats/postgresql/PostgreSqlScript.h"

namespace corvane {

void RegisterBuildFormats(TFormatRegistry& registry) {
    RegisterCsvFormat(registry);
    RegisterJsonlFormat(registry);
    RegisterSqliteIfBuilt(registry);
    RegisterXlsxIfBuilt(registry);
    RegisterPostgreSqlFormat(registry);
    RegisterOdbcIfBuilt(registry);
}

const TFormatRegistry& BuildFormats() {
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
        list += i == 0 ? "" : i + 1 == words.size() ? " or " : ", ";
        list += words[i];
    }
    return list;
}

bool IsOneFileFormat(TOutputFormat format) {
    const TFormat* known = BuildFormats().Find(format);
    return known != nullptr && known->IsOneFile();
}

} // namespace corvane
