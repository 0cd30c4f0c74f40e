/*
 * Registers delimited text as a streaming, untyped format that writes one file per form, with
 * "csv" as its extension and the run able to choose another.
 */
#include "formats/csv/CsvFormat.h"

namespace corvane {

void RegisterCsvFormat(TFormatRegistry& registry) {
    registry.Add({.Format = TOutputFormat::Delimited,
                  .Title = "Delimited text",
                  .Help = "delimited text: a file <form>.<ext> per form",
                  .Extension = "csv",
                  .PerForm = ExportDelimitedForm,
                  .Streams = true,
                  .Typed = false,
                  .ChosenExtension = true});
}

} // namespace corvane
