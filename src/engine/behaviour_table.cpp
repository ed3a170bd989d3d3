#include "engine/behaviour_table.h"

#include <cstdio>

#include "lower/lower.h"
#include "upper/upper.h"

namespace zarvik {

// Indexed by handler id: the position of the definition in the definitions
// file. The third entry, where there is one, decodes a line once for a
// specialised form of the behaviour (the common operand shapes).
const TBehaviourEntry kBehaviours[kHandlerCount] = {
    // Upper unit.
    /*  0 */ {AbsoluteValue, "absolute value"},
    /*  1 */ {VectorAdd, "vector add", SpecialiseVectorAdd},
    /*  2 */ {ClipJudgement, "clip judgement"},
    /*  3 */ {FloatToFixed0, "float to fixed, 0 fraction bits"},
    /*  4 */ {FloatToFixed4, "float to fixed, 4 fraction bits"},
    /*  5 */ {FloatToFixed12, "float to fixed, 12 fraction bits"},
    /*  6 */ {FloatToFixed15, "float to fixed, 15 fraction bits"},
    /*  7 */ {FixedToFloat0, "fixed to float, 0 fraction bits"},
    /*  8 */ {FixedToFloat4, "fixed to float, 4 fraction bits"},
    /*  9 */ {FixedToFloat12, "fixed to float, 12 fraction bits"},
    /* 10 */ {FixedToFloat15, "fixed to float, 15 fraction bits"},
    /* 11 */ {MultiplyAdd, "multiply-add", SpecialiseMultiplyAdd},
    /* 12 */ {Maximum, "maximum"},
    /* 13 */ {Minimum, "minimum"},
    /* 14 */ {MultiplySubtract, "multiply-subtract", SpecialiseMultiplySubtract},
    /* 15 */ {VectorMultiply, "vector multiply", SpecialiseVectorMultiply},
    /* 16 */ {UpperNoOperation, "no operation", SpecialiseUpperNoOperation},
    /* 17 */ {CrossProductFirstHalf, "cross product, first half"},
    /* 18 */ {CrossProductSecondHalf, "cross product, second half"},
    /* 19 */ {VectorSubtract, "vector subtract", SpecialiseVectorSubtract},
    // Lower unit.
    /* 20 */ {Branch, "branch"},
    /* 21 */ {BranchAndLink, "branch and link"},
    /* 22 */ {Divide, "divide"},
    /* 23 */ {Arctangent, "arctangent"},
    /* 24 */ {ArctangentYByX, "arctangent y by x"},
    /* 25 */ {ArctangentZByX, "arctangent z by x"},
    /* 26 */ {ExponentialOfNegation, "exponential of negation"},
    /* 27 */ {VectorLength, "vector length"},
    /* 28 */ {Reciprocal, "reciprocal"},
    /* 29 */ {ReciprocalVectorLength, "reciprocal vector length"},
    /* 30 */ {ReciprocalSquaredLength, "reciprocal squared length"},
    /* 31 */ {ReciprocalSquareRoot, "reciprocal square root"},
    /* 32 */ {SquaredLength, "squared length"},
    /* 33 */ {Sine, "sine"},
    /* 34 */ {SquareRootToP, "square root to P"},
    /* 35 */ {LaneSum, "lane sum"},
    /* 36 */ {ClipTestAny, "clip test any"},
    /* 37 */ {ClipTestNone, "clip test none"},
    /* 38 */ {ClipRead, "clip read"},
    /* 39 */ {ClipTestAll, "clip test all"},
    /* 40 */ {ClipWrite, "clip write"},
    /* 41 */ {MacFlagAnd, "MAC flag and"},
    /* 42 */ {MacFlagEqual, "MAC flag equal"},
    /* 43 */ {MacFlagOr, "MAC flag or"},
    /* 44 */ {StatusFlagAnd, "status flag and"},
    /* 45 */ {StatusFlagEqual, "status flag equal"},
    /* 46 */ {StatusFlagOr, "status flag or"},
    /* 47 */ {StickyStatusWrite, "sticky status write"},
    /* 48 */ {IntegerAdd, "integer add", SpecialiseIntegerAdd},
    /* 49 */ {IntegerAddSmallImmediate, "integer add small immediate", SpecialiseIntegerAddSmallImmediate},
    /* 50 */ {IntegerAddWideImmediate, "integer add wide immediate", SpecialiseIntegerAddWideImmediate},
    /* 51 */ {IntegerAnd, "integer and", SpecialiseIntegerAnd},
    /* 52 */ {BranchIfEqual, "branch if equal"},
    /* 53 */ {BranchIfNotNegative, "branch if not negative", SpecialiseBranchIfNotNegative},
    /* 54 */ {BranchIfPositive, "branch if positive", SpecialiseBranchIfPositive},
    /* 55 */ {BranchIfNotPositive, "branch if not positive", SpecialiseBranchIfNotPositive},
    /* 56 */ {BranchIfNegative, "branch if negative", SpecialiseBranchIfNegative},
    /* 57 */ {BranchIfNotEqual, "branch if not equal"},
    /* 58 */ {IntegerLoadWithOffset, "integer load with offset"},
    /* 59 */ {IntegerLoad, "integer load"},
    /* 60 */ {IntegerOr, "integer or", SpecialiseIntegerOr},
    /* 61 */ {IntegerSubtract, "integer subtract", SpecialiseIntegerSubtract},
    /* 62 */
    {IntegerSubtractWideImmediate, "integer subtract wide immediate", SpecialiseIntegerSubtractWideImmediate},
    /* 63 */ {IntegerStoreWithOffset, "integer store with offset"},
    /* 64 */ {IntegerStore, "integer store"},
    /* 65 */ {JumpThroughRegisterAndLink, "jump through register and link"},
    /* 66 */ {JumpThroughRegister, "jump through register"},
    /* 67 */ {VectorLoadWithOffset, "vector load with offset"},
    /* 68 */ {VectorLoadPreDecrement, "vector load with pre-decrement"},
    /* 69 */ {VectorLoadPostIncrement, "vector load with post-increment"},
    /* 70 */ {IntegerBitsToVector, "integer bits to vector"},
    /* 71 */ {PToVector, "P to vector"},
    /* 72 */ {VectorMove, "vector move"},
    /* 73 */ {VectorRotate, "vector rotate"},
    /* 74 */ {VectorBitsToInteger, "vector bits to integer"},
    /* 75 */ {RToVector, "R to vector"},
    /* 76 */ {RandomSeed, "random seed"},
    /* 77 */ {RandomNext, "random next"},
    /* 78 */ {DivideBySquareRoot, "divide by square root"},
    /* 79 */ {RandomMix, "random mix"},
    /* 80 */ {VectorStoreWithOffset, "vector store with offset"},
    /* 81 */ {VectorStorePreDecrement, "vector store with pre-decrement"},
    /* 82 */ {VectorStorePostIncrement, "vector store with post-increment"},
    /* 83 */ {SquareRootToQ, "square root to Q"},
    /* 84 */ {WaitForP, "wait for P"},
    /* 85 */ {WaitForQ, "wait for Q"},
    /* 86 */ {LowerNoOperation, "no operation", SpecialiseLowerNoOperation},
    /* 87 */ {LowerNoOperation, "no operation", SpecialiseLowerNoOperation},
    /* 88 */ {LowerNoOperation, "no operation", SpecialiseLowerNoOperation},
    /* 89 */ {IFromUpperImmediate, "I from upper immediate"},
    /* 90 */ {IFromImmediate, "I from immediate"},
};

bool CheckBehavioursBuilt(const TMachine& machine, std::string& message) {
  return CheckBehavioursBuilt(machine, kBehaviours, message);
}

bool CheckBehavioursBuilt(const TMachine& machine, const TBehaviourEntry* table, std::string& message) {
  const int count = machine.LineCount < kMaxLines ? machine.LineCount : kMaxLines;
  for (int i = 0; i < count; ++i) {
    const TProgramLine& line = machine.Lines[i];
    for (int unit = kUnitUpper; unit <= kUnitLower; ++unit) {
      const int32_t id = line.DefIndex[unit];
      // Indexes outside the unit's range complete at once with no effect.
      const bool dispatched = unit == kUnitUpper ? IsUpperHandler(id) : IsLowerHandler(id);
      if (!dispatched || table[id].Run != nullptr) continue;
      const char* mnemonic = id < machine.InstrDefs.Count ? machine.InstrDefs.Defs[id].Mnemonic : "?";
      char text[160];
      std::snprintf(text, sizeof text, "Instruction line %d uses %s (%s), whose behaviour is not built yet",
                    i, mnemonic, table[id].Name != nullptr ? table[id].Name : "no name");
      message = text;
      return false;
    }
  }
  return true;
}

}  // namespace zarvik
