// Entry points for checking the difference against its plain definition.
#pragma once
#include "solid/solid.h"

namespace subtract {
// subtractMeshes with a choice of crossing search: `exhaustiveCrossings` tests every edge
// against every face instead of only the faces whose boxes meet the edge's. Both must give
// the same result bit for bit.
Mesh* subtractMeshes(Mesh& A, Mesh& B, SubtractReport* report, bool exhaustiveCrossings);
}  // namespace subtract
