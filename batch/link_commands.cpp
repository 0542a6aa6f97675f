#include "batch/outcome.h"
#include "batch/run.h"

namespace kx410::batch {

int RunLinked(const StatusCommand&, Run& run) {
  run.env.err << "kx410-batch: status is not built yet\n";
  return kExitFailed;
}
int RunLinked(const ClockCommand&, Run& run) {
  run.env.err << "kx410-batch: clock is not built yet\n";
  return kExitFailed;
}
int RunLinked(const DownloadCommand&, Run& run) {
  run.env.err << "kx410-batch: download is not built yet\n";
  return kExitFailed;
}

}  // namespace kx410::batch
