#pragma once
// The export run of a one-file format for the tests of its writer: RunExport with a registry that holds
// only that writer's factory, into fileName (through output when given, the file system otherwise),
// reporting to observer when given.

#include "export/ExportRun.h"

#include <string>
#include <utility>

namespace corvane::testing {

inline TRunResult RunOneFile(TOutputFormat format, TOneFileWriterFactory factory, TDEInfoRec& database,
                             const TExportPlan& plan, TExportOptions options, const std::string& fileName,
                             IOutputTarget* output = nullptr, IExportObserver* observer = nullptr) {
    TFormatRegistry registry;
    registry.Add({.Format = format, .OneFile = std::move(factory)});
    options.Format = format;
    options.Destination = fileName;
    TRunSetup setup;
    setup.Output = output;
    setup.Formats = &registry;
    IExportObserver silent;
    return RunExport(database, plan, options, observer != nullptr ? *observer : silent, setup);
}

} // namespace corvane::testing
