#include "formats/Formats.h"

#include "formats/postgresql/PostgreSqlScript.h"

namespace corvane {

void RegisterBuildFormats(TFormatRegistry& registry) {
    RegisterPerFormFormats(registry);
    RegisterPostgreSqlFormat(registry);
    RegisterSqliteIfBuilt(registry);
    RegisterXlsxIfBuilt(registry);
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
    for (const TOutputFormat format : BuildFormats().Formats()) {
        names.push_back(FormatName(format));
    }
    return names;
}

} // namespace corvane
