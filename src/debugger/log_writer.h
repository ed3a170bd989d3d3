// The debug log as a listener of the report stream: each try and completion
// becomes its lines in the log's sink, with the texts the code view shows
// for the line. A session has one, the first of its listeners.
#pragma once

#include "core/machine.h"
#include "debugger/event_listener.h"
#include "present/code_view.h"
#include "present/debug_log.h"

namespace zarvik {

class TLogWriter : public TEventListener {
 public:
  TLogWriter(TLogSink& sink, const TCodeView& code, const TMachine& machine)
      : sink_(sink), code_(code), machine_(machine) {}

  // As the sink is: a log switched off takes nothing.
  bool Listens() const override { return sink_.Enabled(); }
  // The lines need no step; a sink that keeps the events marks the first
  // of each step when steps are told.
  bool FollowsSteps() const override { return false; }
  TEventFunction DirectReport() override { return &TLogWriter::Report; }
  void OnEvent(const TEvent& event) override { Take(event); }

  // The sink keeps each try's cycle and cause: read again when the sink
  // changes (the session does it with its route).
  void ReadSink() { timed_ = sink_.KeepsTiming(); }

 private:
  static void Report(void* writer, const TEvent& event);
  void Take(const TEvent& event) {
    switch (event.Kind) {
      case TEventKind::Completion: return TakeCompletion(event);
      case TEventKind::StepBegin: return sink_.BeginStep();
      case TEventKind::EndOfProgram:
      case TEventKind::Text: return;
      default: return TakeTry(event);
    }
  }
  void TakeTry(const TEvent& event) {
    // A cycle a wait let pass leaves no line.
    if (event.Cause == TCause::Wait) return;
    const TCodeView::TLineTexts texts = code_.LineTexts(machine_, event.Line);
    const uint32_t text = event.Unit == kReportUpper ? texts.Upper : texts.Lower;
    if (!timed_) [[likely]] {
      sink_.AppendTry(event.Line, event.Unit, text, event.Status);
      return;
    }
    sink_.AppendTimedTry(event, text);
  }
  // A completion's line is the one before CurrentLine.
  void TakeCompletion(const TEvent& event) {
    const TCodeView::TLineTexts texts = code_.LineTexts(machine_, event.Line - 1);
    if (!timed_) [[likely]] {
      sink_.AppendCompleted(event.Line, texts.Upper, texts.Lower);
      return;
    }
    sink_.AppendTimedCompleted(event, texts.Upper, texts.Lower);
  }

  TLogSink& sink_;
  const TCodeView& code_;
  const TMachine& machine_;
  bool timed_ = false;
};

}  // namespace zarvik
