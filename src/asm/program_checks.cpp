// Findings about a whole loaded program, none of which changes what loads or
// runs: no end marker, labels never named, code after the end marker that no
// branch reaches, a branch in a delay slot.
#include <string>
#include <string_view>
#include <vector>

#include "asm/assembler.h"

namespace zarvik {
namespace {

// The lower behaviours that move to another line, and the operand that
// names their target (-1: a register holds it, unknown before the run).
struct TBranchRow {
  int32_t HandlerId;
  int TargetOperand;
};
constexpr TBranchRow kBranches[] = {
    {20, 0}, {21, 1}, {52, 2}, {53, 1}, {54, 1}, {55, 1}, {56, 1}, {57, 2}, {65, -1}, {66, -1},
};

const TBranchRow* BranchOf(const TProgramLine& line) {
  for (const TBranchRow& row : kBranches) {
    if (row.HandlerId == line.DefIndex[kUnitLower]) return &row;
  }
  return nullptr;
}

// A target written with a label is that label's line; without one it is
// relative to the branch line (16-bit, as the branch computes it).
int TargetLine(const TProgramLine& line, int programLine, int operand) {
  const TOperand& target = line.Operands[kUnitLower][operand];
  if (target.LabelRef[0] != '\0') return static_cast<uint16_t>(target.SmallImm);
  return static_cast<uint16_t>(programLine + target.SmallImm);
}

class TChecks {
 public:
  TChecks(const TMachine& machine, const TSourceIndex& index, TProblems& problems)
      : machine_(machine), index_(index), problems_(problems) {}

  void Run() {
    EndMarker();
    UnusedLabels();
    Unreachable();
    BranchInDelaySlot();
  }

 private:
  int FileLine(int programLine) const {
    if (programLine >= 0 && programLine < static_cast<int>(index_.FileLineOf.size())) {
      return index_.FileLineOf[programLine];
    }
    return 0;
  }

  // A program line's mnemonic token.
  TSourceToken Mnemonic(int programLine, int unit) const {
    for (const TSourceToken& token : index_.Tokens) {
      if (token.ProgramLine == programLine && token.Unit == unit && token.Operand == -1) return token;
    }
    TSourceToken none;
    none.Line = FileLine(programLine);
    none.Column = 1;
    return none;
  }

  void Warn(const TSourceToken& at, std::string cause) {
    TProblem problem;
    problem.Kind = TProblemKind::Program;
    problem.Severity = TSeverity::Warning;
    problem.Line = at.Line;
    problem.Column = at.Column;
    problem.Length = at.Length;
    problem.Cause = std::move(cause);
    problems_.push_back(std::move(problem));
  }

  int Count() const { return machine_.LineCount < kMaxLines ? machine_.LineCount : kMaxLines; }

  void EndMarker() {
    const int count = Count();
    if (count == 0) return;
    for (int i = 0; i < count; ++i) {
      if (machine_.Lines[i].Marker == 'E') return;
    }
    Warn(Mnemonic(count - 1, kUnitUpper), "no line carries the end marker [E]");
  }

  void UnusedLabels() {
    std::vector<bool> named(static_cast<std::size_t>(machine_.LabelCount), false);
    for (const TSourceToken& token : index_.Tokens) {
      if (token.Operand >= 0 && token.LabelIndex >= 0 && token.LabelIndex < machine_.LabelCount) {
        named[static_cast<std::size_t>(token.LabelIndex)] = true;
      }
    }
    for (const TSourceToken& token : index_.Tokens) {
      if (token.ProgramLine != -1 || token.LabelIndex < 0 || token.LabelIndex >= machine_.LabelCount)
        continue;
      if (named[static_cast<std::size_t>(token.LabelIndex)] || Duplicate(token.LabelIndex)) continue;
      Warn(token, "label \"" + std::string(machine_.Labels[token.LabelIndex].Name) + "\" is never used");
    }
  }

  // A label that repeats an earlier name is never found: that has its own
  // warning.
  bool Duplicate(int labelIndex) const {
    const char* name = machine_.Labels[labelIndex].Name;
    for (int i = 0; i < labelIndex; ++i) {
      if (std::string_view(machine_.Labels[i].Name) == name) return true;
    }
    return false;
  }

  bool HasRegisterJump() const {
    for (int i = 0; i < Count(); ++i) {
      const TBranchRow* branch = BranchOf(machine_.Lines[i]);
      if (branch != nullptr && branch->TargetOperand < 0) return true;
    }
    return false;
  }

  // A line runs when the line before it runs and is no end marker, or when a
  // branch names it. A jump through a register may reach any line.
  void Unreachable() {
    const int count = Count();
    if (HasRegisterJump()) return;
    std::vector<bool> target(static_cast<std::size_t>(count), false);
    for (int i = 0; i < count; ++i) {
      const TBranchRow* branch = BranchOf(machine_.Lines[i]);
      if (branch == nullptr) continue;
      const int line = TargetLine(machine_.Lines[i], i, branch->TargetOperand);
      if (line < count) target[static_cast<std::size_t>(line)] = true;
    }
    std::vector<bool> runs(static_cast<std::size_t>(count), false);
    for (int i = 0; i < count; ++i) {
      runs[i] = i == 0 || target[i] || (runs[i - 1] && machine_.Lines[i - 1].Marker != 'E');
    }
    for (int i = 0; i < count; ++i) {
      if (runs[i] || !runs[i - 1]) continue;  // line 0 always runs
      int end = i;
      while (end + 1 < count && !runs[end + 1]) ++end;
      const int lines = end - i + 1;
      Warn(Mnemonic(i, kUnitUpper),
           lines == 1 ? std::string("this line after the end marker is never reached: no branch names it")
                      : "these " + std::to_string(lines) +
                            " lines after the end marker are never reached: no branch names them");
    }
  }

  void BranchInDelaySlot() {
    const int count = Count();
    for (int i = 0; i + 1 < count; ++i) {
      if (machine_.Lines[i].Marker == 'E' || BranchOf(machine_.Lines[i]) == nullptr) continue;
      if (BranchOf(machine_.Lines[i + 1]) == nullptr) continue;
      Warn(Mnemonic(i + 1, kUnitLower),
           "a branch in the delay slot of the branch on line " + std::to_string(FileLine(i)));
    }
  }

  const TMachine& machine_;
  const TSourceIndex& index_;
  TProblems& problems_;
};

}  // namespace

void CheckProgram(const TMachine& machine, const TSourceIndex& index, TProblems& problems) {
  TChecks(machine, index, problems).Run();
}

}  // namespace zarvik
