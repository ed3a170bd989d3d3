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
      : sink_(sink), code_(code), machine_(machine) {
    ReadSink();
  }

  // As the sink is: a log switched off takes nothing.
  bool Listens() const override { return sink_.Enabled(); }
  // The lines need no step; a sink that keeps the events marks the first
  // of each step when steps are told.
  bool FollowsSteps() const override { return false; }
  // For the runner's stream and the window's store, a function that calls
  // the sink itself, without a virtual call an event.
  TDirect DirectReport() override { return direct_; }
  void OnEvent(const TEvent& event) override { Take(sink_, event); }

 private:
  void ReadSink();
  template <class TSink>
  static void ReportTo(void* writer, const TEvent& event) {
    TLogWriter& self = *static_cast<TLogWriter*>(writer);
    self.Take(static_cast<TSink&>(self.sink_), event);
  }
  // The commonest events in a row: a line whose two halves both completed
  // in its first cycle, and its completion, taken at once.
  template <class TSink>
  static void ReportBatchTo(void* writer, const TEvent* events, std::size_t count) {
    TLogWriter& self = *static_cast<TLogWriter*>(writer);
    TSink& sink = static_cast<TSink&>(self.sink_);
    std::size_t i = 0;
    while (i < count) {
      if (count - i >= 3 && OneCycleLine(&events[i])) [[likely]] {
        self.TakeLine(sink, &events[i]);
        i += 3;
        continue;
      }
      self.Take(sink, events[i]);
      ++i;
    }
  }
  static bool OneCycleLine(const TEvent* e) {
    return e[0].Kind == TEventKind::Try && e[0].Unit == kReportUpper && e[0].Status == kStatusCompleted &&
           e[1].Kind == TEventKind::Try && e[1].Unit == kReportLower && e[1].Status == kStatusCompleted &&
           e[1].Line == e[0].Line && e[2].Kind == TEventKind::Completion && e[2].Line == e[0].Line + 1;
  }
  // The three events of such a line: its two tries and its completion.
  void TakeLine(TLogStore& store, const TEvent* e) {
    const TCodeView::TLineTexts texts = code_.LineTexts(machine_, e[0].Line);
    store.PushOneCycleLine(e, texts.Upper, texts.Lower);
  }
  void TakeLine(TStreamLog& stream, const TEvent* e) {
    const TCodeView::TLineTexts texts = code_.LineTexts(machine_, e[0].Line);
    stream.WriteOneCycleLine(e[0].Line, texts.Upper, texts.Lower);
  }
  void TakeLine(TLogSink& sink, const TEvent* e) {
    for (int k = 0; k < 3; ++k) Take(sink, e[k]);
  }

  // The sink's own calls for a try and a completion: the window's store
  // keeps the events as they are, the others take their lines.
  static void Try(TLogStore& store, const TEvent& event, uint32_t text) { store.PushTry(event, text); }
  static void Try(TStreamLog& stream, const TEvent& event, uint32_t text) {
    stream.WriteTry(event.Line, event.Unit, text, event.Status);
  }
  void Try(TLogSink& sink, const TEvent& event, uint32_t text) const {
    if (timed_) {
      sink.AppendTimedTry(event, text);
    } else {
      sink.AppendTry(event.Line, event.Unit, text, event.Status);
    }
  }
  static void Completed(TLogStore& store, const TEvent& event, TCodeView::TLineTexts texts) {
    store.PushCompleted(event, texts.Upper, texts.Lower);
  }
  static void Completed(TStreamLog& stream, const TEvent& event, TCodeView::TLineTexts texts) {
    stream.WriteCompleted(event.Line, texts.Upper, texts.Lower);
  }
  void Completed(TLogSink& sink, const TEvent& event, TCodeView::TLineTexts texts) const {
    if (timed_) {
      sink.AppendTimedCompleted(event, texts.Upper, texts.Lower);
    } else {
      sink.AppendCompleted(event.Line, texts.Upper, texts.Lower);
    }
  }

  template <class TSink>
  void Take(TSink& sink, const TEvent& event) {
    switch (event.Kind) {
      case TEventKind::Try:
      case TEventKind::DelaySlotEntry:
      case TEventKind::DelaySlotExit: {
        // A cycle a wait let pass leaves no line.
        if (event.Cause == TCause::Wait) return;
        const TCodeView::TLineTexts texts = code_.LineTexts(machine_, event.Line);
        Try(sink, event, event.Unit == kReportUpper ? texts.Upper : texts.Lower);
        return;
      }
      // A completion's line is the one before CurrentLine.
      case TEventKind::Completion: return Completed(sink, event, code_.LineTexts(machine_, event.Line - 1));
      case TEventKind::StepBegin: return sink.BeginStep();
      case TEventKind::EndOfProgram:
      case TEventKind::Text: return;
    }
  }

  TLogSink& sink_;
  const TCodeView& code_;
  const TMachine& machine_;
  bool timed_ = false;  // the sink keeps each try's cycle and cause
  TDirect direct_;
};

}  // namespace zarvik
