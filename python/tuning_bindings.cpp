// The tuning assistant's records for scripts: what each held cycle waits
// for, the loops and their chains, and the scheduler's proven reordering.
#include "tuning_bindings.h"

#include <pybind11/stl.h>

#include "core/defs.h"
#include "tuning/scheduler.h"
#include "tuning/tuning_run.h"

namespace py = pybind11;

namespace zarvik {
namespace {

// Gives Python two functions that take program source, definitions text and a step limit, and
// return plain dicts. Both parse the definitions first, so unreadable text raises ValueError
// before anything runs. The C++ work then happens with the interpreter lock released, and its
// result is copied into Python objects once the lock is held again. BindTuning registers the pair
// on the module.
TInstrDefs ReadDefinitionsText(const std::string& text) {
  TInstrDefs defs;
  TDefsLoadResult detail;
  // A load that succeeds but yields no definitions is refused as well, since no mnemonic could
  // then be looked up.
  if (LoadInstrDefsFromText(defs, text.data(), text.size(), &detail) != 1 || defs.Count == 0) {
    throw py::value_error("the definitions do not read: " + std::string(DefsProblemText(detail.Problem)));
  }
  return defs;
}

// Both branches are wrapped in py::object because the conditional operator needs one common type
// for the number and for None.
py::object LineOrNone(int line) { return line >= 0 ? py::object(py::int_(line)) : py::object(py::none()); }

py::dict TuningReport(const std::string& source, const std::string& defsText, uint64_t maxSteps) {
  const TInstrDefs defs = ReadDefinitionsText(defsText);
  TTuningRun run;
  {
    // Nothing in this block may touch a Python object. The arguments are already C++ strings, and
    // the inner scope takes the lock back before the first dict is made.
    py::gil_scoped_release release;
    RunForTuning(source, defs, maxSteps, std::nullopt, run);
  }
  py::dict out;
  // A failed run raises nothing here: problem and error travel as entries beside whatever rows the
  // run collected.
  out["problem"] = run.Problem;
  out["error"] = run.Error;
  out["ended"] = run.Ended;
  out["cycles"] = run.Cycles;
  py::list sources;
  for (const TStallSource& row : run.Sources.Sources().Rows()) {
    py::dict record;
    record["waiting_line"] = row.WaitingLine;
    record["producer_line"] = LineOrNone(row.ProducerLine);
    record["register"] = SlotName(row.Slot);
    record["cause"] = WaitKindName(row.Kind);
    record["cycles"] = row.Cycles;
    sources.append(record);
  }
  out["stall_sources"] = sources;
  py::list loops;
  for (const TLoopReport& loop : run.Loops()) {
    py::dict record;
    record["first_line"] = loop.First;
    record["last_line"] = loop.Last;
    record["branch_line"] = loop.Branch;
    record["iterations"] = loop.Iterations;
    record["cycles_per_iteration"] = loop.CyclesPerIteration;
    record["held_per_iteration"] = loop.HeldPerIteration;
    record["chain_start"] = LineOrNone(loop.ChainStart);
    py::list chain;
    for (const TChainLink& link : loop.Chain) {
      py::dict step;
      step["line"] = link.Line;
      step["waits_on"] = LinkCauseText(link, *run.Machine);
      step["cycles"] = link.Cycles;
      chain.append(step);
    }
    record["chain"] = chain;
    record["text"] = LoopText(loop, *run.Machine);
    loops.append(record);
  }
  out["loops"] = loops;
  return out;
}

py::dict Schedule(const std::string& source, const std::string& defsText, uint64_t maxSteps) {
  const TInstrDefs defs = ReadDefinitionsText(defsText);
  TScheduleOptions options;
  // The step limit is the one option a script sets; the others keep the defaults of
  // TScheduleOptions.
  options.MaxSteps = maxSteps;
  TScheduleResult result;
  {
    py::gil_scoped_release release;
    result = ScheduleSource(source, defs, options);
  }
  py::dict out;
  out["changed"] = result.Changed;
  out["source"] = result.Source;
  out["cycles_before"] = result.CyclesBefore;
  out["cycles_after"] = result.CyclesAfter;
  py::list moved;
  for (const TMovedLine& line : result.Moved) moved.append(py::make_tuple(line.From, line.To));
  out["moved"] = moved;
  out["problem"] = result.Problem;
  out["report"] = ScheduleReport(result);
  return out;
}

}  // namespace

void BindTuning(py::module_& m) {
  m.def("tuning_report", &TuningReport, py::arg("source"), py::arg("defs_text"), py::arg("max_steps"),
        "Runs the program source on a machine of its own and gives its stall sources and loops.");
  m.def("schedule", &Schedule, py::arg("source"), py::arg("defs_text"), py::arg("max_steps"),
        "The program source with the lines of its blocks reordered, proven by running both.");
}

}  // namespace zarvik
