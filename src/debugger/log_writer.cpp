#include "debugger/log_writer.h"

namespace zarvik {

// The sink's kind is fixed for the writer's life: its direct function is
// chosen once.
void TLogWriter::ReadSink() {
  timed_ = sink_.KeepsTiming();
  if (dynamic_cast<TLogStore*>(&sink_) != nullptr) {
    direct_ = {&ReportTo<TLogStore>, &ReportBatchTo<TLogStore>};
  } else if (dynamic_cast<TStreamLog*>(&sink_) != nullptr) {
    direct_ = {&ReportTo<TStreamLog>, &ReportBatchTo<TStreamLog>};
  } else {
    direct_ = {&ReportTo<TLogSink>, &ReportBatchTo<TLogSink>};
  }
}

}  // namespace zarvik
