/*
 * Holds dialog texts as an XML string and hands them to the shared resource store once.
 * ExportResourceTable returns a view of static storage, and StartExportResources copies it into a
 * string for AddXML.
 */
#include "report/pdf/frxrcExports.h"

#include <mutex>
#include <string>

#include "report/core/frxRes.h"

namespace velmora::report {

std::string_view ExportResourceTable() {
  // Only )frxres" ends the raw literal, so texts may hold quotes and brackets freely. The XML
  // declaration has to be its first characters, so no line break may come before it.
  static constexpr char kTable[] = R"frxres(<?xml version="1.1" encoding="utf-8"?>
<Resources CodePage="1252">
<StrRes Name="8602" Text="JPEG quality"/>
<StrRes Name="8700" Text="Export to PDF"/>
<StrRes Name="8701" Text="PDF/A"/>
<StrRes Name="8702" Text="Embedded fonts"/>
<StrRes Name="8703" Text="Print optimized"/>
<StrRes Name="8704" Text="Outline"/>
<StrRes Name="8705" Text="Background"/>
<StrRes Name="8706" Text="Open after export"/>
<StrRes Name="8707" Text="PDF file (*.pdf)|*.pdf"/>
<StrRes Name="8708" Text=".pdf"/>
<StrRes Name="8709" Text="Transparency"/>
<StrRes Name="8962" Text="Security"/>
<StrRes Name="8964" Text="Owner password"/>
<StrRes Name="8965" Text="User password"/>
<StrRes Name="8966" Text="Print the document"/>
<StrRes Name="8967" Text="Modify the document"/>
<StrRes Name="8968" Text="Copy of text and graphics"/>
<StrRes Name="8969" Text="Add or modify text annotations"/>
<StrRes Name="8971" Text="Document information"/>
<StrRes Name="8972" Text="Information"/>
<StrRes Name="8973" Text="Title"/>
<StrRes Name="8974" Text="Author"/>
<StrRes Name="8975" Text="Subject"/>
<StrRes Name="8976" Text="Keywords"/>
<StrRes Name="8977" Text="Creator"/>
<StrRes Name="8978" Text="Producer"/>
<StrRes Name="8979" Text="Authentification"/>
<StrRes Name="8980" Text="Permissions"/>
<StrRes Name="8981" Text="Viewer"/>
<StrRes Name="8982" Text="Viewer preferences"/>
<StrRes Name="8983" Text="Hide toolbar"/>
<StrRes Name="8984" Text="Hide menubar"/>
<StrRes Name="8985" Text="Hide window user interface"/>
<StrRes Name="8986" Text="Fit window"/>
<StrRes Name="8987" Text="Center window"/>
<StrRes Name="8988" Text="Print scaling"/>
<StrRes Name="PDFexport" Text="PDF file"/>
</Resources>
)frxres";
  // sizeof counts the terminating null, which must not become part of the view.
  return std::string_view(kTable, sizeof kTable - 1);
}

void StartExportResources() {
  static std::once_flag started;
  // Threads that arrive during the first call wait until the texts are in. If AddXML throws, the
  // flag stays unset and the next call tries again.
  std::call_once(started, [] { GetResources().AddXML(std::string(ExportResourceTable())); });
}

}  // namespace velmora::report
