#include "upper/upper_support.h"

#include "core/operand_check.h"
#include "core/status.h"

namespace zarvik {

}  // namespace zarvik
