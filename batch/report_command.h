#pragma once
// `kx410-batch report indicators|html`: the report on the store's file,
// opened for reading only.

#include "batch/command_line.h"
#include "batch/run.h"

namespace kx410::batch {

// 0 done, 2 usage, 5 the store or an output file could not be read or written.
int RunReportCommand(const ReportCommand& c, Run& run);

}  // namespace kx410::batch
