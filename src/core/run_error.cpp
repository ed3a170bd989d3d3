/*
 * Each helper throws a TFloatError with its fixed text and never returns.
 */
#include "core/run_error.h"

namespace zarvik {

void RaiseOverflow() { throw TFloatError(kOverflowText); }
void RaiseInvalid() { throw TFloatError(kInvalidText); }
void RaiseDivisionByZero() { throw TFloatError(kDivisionByZeroText); }

}  // namespace zarvik
