// The SELECT run: refreshing, planning and generating its result.
#include "cursor/cursor/data_cursor.h"
#include "sql/statements/data_query.h"

namespace vortaq {

bool TDataQuery::ExecuteSelect() {
  RefreshSourceTables();
  RefreshExtraTables();
  PlanResultSetGeneration();
  ExecuteError("Internal error: SELECT results are not available");
}

}  // namespace vortaq
