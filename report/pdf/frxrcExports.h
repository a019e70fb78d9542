#pragma once
// The English texts of the export filters and their dialogs (keys 8000 upward and the
// filters' names), added to the report's resource table at start-up.

#include <string_view>

namespace velmora::report {

// The table in the resource-table XML format.
std::string_view ExportResourceTable();
// Adds the table to GetResources(); later calls do nothing.
void StartExportResources();

}  // namespace velmora::report
