#include "dv/transform_tables.h"

namespace qav {

void buildTransformTables() {}

}  // namespace qav
