/*
 * Appends a JSON string by sizing the buffer to the worst case, writing in place, then trimming to
 * what was written.
 */
#include "text/JsonString.h"

namespace corvane {

void AppendJsonString(std::string& out, std::string_view utf8) {
    const std::size_t size = out.size();
    out.resize(size + JsonStringBound(utf8));
    const char* end = WriteJsonString(out.data() + size, utf8);
    out.resize(static_cast<std::size_t>(end - out.data()));
}

} // namespace corvane
