#include "window/waits_on.h"

#include <QStringList>
#include <algorithm>

#include "debugger/session.h"

namespace zarvik {

TWaitsOn::TWaitsOn(const TLogStore& log, TSession& session) : log_(log), session_(session) {
  position_ = log_.End();
  session_.AddListener(this);
}

TWaitsOn::~TWaitsOn() { session_.RemoveListener(this); }

// What was logged before the reset belongs to the run that went.
void TWaitsOn::OnProgramReset() {
  tracker_.Clear();
  position_ = log_.End();
}

void TWaitsOn::CatchUp() {
  // Lines the log let go before they were counted are missed; a cleared log
  // starts again where it is.
  if (position_ < log_.Begin() || position_ > log_.End())
    position_ = std::clamp(position_, log_.Begin(), log_.End());
  const uint64_t end = log_.End();
  while (position_ < end) {
    const std::span<const TEvent> events = log_.Records(position_, end);
    if (events.empty()) break;
    for (const TEvent& event : events) {
      if (TLogStore::BeginsStep(event)) {
        TEvent begin{};
        begin.Kind = TEventKind::StepBegin;
        tracker_.TakeEvent(begin);
      }
      if (event.Kind != TEventKind::Text) tracker_.TakeEvent(event);
    }
    position_ += events.size();
  }
}

QString TWaitsOn::Text(int waitingLine) const {
  QStringList parts;
  for (const TStallSource& source : sources_.RowsOf(waitingLine)) {
    // A wait's passing cycles are not logged with their producer.
    const QString producer = source.ProducerLine >= 0 ? QStringLiteral("line %1").arg(source.ProducerLine)
                             : source.Kind == TWaitKind::Wait ? QStringLiteral("not logged")
                                                              : QStringLiteral("before the run");
    const QString what = source.Slot >= 0 ? QString::fromStdString(SlotName(source.Slot))
                                          : QString::fromLatin1(WaitKindName(source.Kind));
    parts << QStringLiteral("%1 (%2) %3").arg(producer, what).arg(source.Cycles);
  }
  return parts.join(QStringLiteral(", "));
}

}  // namespace zarvik
