/*
 * Supplies the built-in English texts of the report engine as one block of XML compiled into the
 * program, so they need no file at run time. Data flows one way: the function hands out a view of
 * constant text, and whoever parses it turns each StrRes row into a pair of Name and Text. Code
 * then asks for a text by its key, as ShowErrorBox in frxUtils.cpp does with mbError for its
 * title. Nothing here parses, checks or changes the rows, so a slip in the markup shows up only
 * when the table is read.
 */
#include "report/core/frxRes.h"

#include <string_view>

// The built-in English table, in the resource-table format: texts are decoded twice, so a
// double quote inside a text is written "&#38;#34;". Keys whose text is the key itself
// (prInvProp, clDecryptError, dsComprRepFilter and the dot-matrix object names) are absent.

namespace velmora::report {

// The view points at a static array, so it stays valid for the whole run and the caller has
// nothing to free. Each call returns the same address and length, with no allocation and no state
// to lock. Were the array an ordinary local, the view would dangle as soon as the function
// returned. Callers get bytes, not UTF-16 text: the rows still have to be parsed and their
// character references decoded before a text can be shown.
std::string_view EnglishResourceTable() {
  // The raw literal ends only at a closing parenthesis followed by frxres and a quote, so the rows
  // carry quotes unescaped and must not contain that sequence. The XML declaration follows the
  // opening parenthesis directly because nothing may stand before it. When a text is edited,
  // specifiers such as those in "Page %d of %d" must keep their number, order and type. Spaces at
  // the end of texts like "Unknown type: " separate a value appended later. In clDSNotExist the
  // first decoding turns &#38;#34; into &#34; and the second turns that into the quote around %s.
  static constexpr char kTable[] = R"frxres(<?xml version="1.1" encoding="utf-8"?>
<Resources CodePage="1252">
<StrRes Name="1" Text="OK"/>
<StrRes Name="2" Text="Cancel"/>
<StrRes Name="3" Text="All"/>
<StrRes Name="4" Text="Current page"/>
<StrRes Name="5" Text="Pages:"/>
<StrRes Name="6" Text="Page numbers"/>
<StrRes Name="7" Text="Copies"/>
<StrRes Name="8" Text="Number of copies"/>
<StrRes Name="9" Text="Enter page numbers and/or page ranges, separated by commas. For example, 1,3,5-12"/>
<StrRes Name="100" Text="Preview"/>
<StrRes Name="101" Text="Print"/>
<StrRes Name="102" Text="Print"/>
<StrRes Name="103" Text="Open"/>
<StrRes Name="104" Text="Open"/>
<StrRes Name="105" Text="Save"/>
<StrRes Name="106" Text="Save"/>
<StrRes Name="107" Text="Export"/>
<StrRes Name="108" Text="Export"/>
<StrRes Name="109" Text="Find"/>
<StrRes Name="110" Text="Find"/>
<StrRes Name="111" Text="Whole page"/>
<StrRes Name="112" Text="Whole page"/>
<StrRes Name="113" Text="Page width"/>
<StrRes Name="114" Text="Page width"/>
<StrRes Name="115" Text="100%"/>
<StrRes Name="116" Text="100%"/>
<StrRes Name="117" Text="Two pages"/>
<StrRes Name="118" Text="Two pages"/>
<StrRes Name="119" Text="Zoom"/>
<StrRes Name="120" Text="Page Settings"/>
<StrRes Name="121" Text="Page Settings"/>
<StrRes Name="122" Text="Close"/>
<StrRes Name="123" Text="Close preview"/>
<StrRes Name="124" Text="Zoom In"/>
<StrRes Name="125" Text="Zoom In"/>
<StrRes Name="126" Text="Zoom Out"/>
<StrRes Name="127" Text="Zoom Out"/>
<StrRes Name="128" Text="Outline"/>
<StrRes Name="129" Text="Report outline"/>
<StrRes Name="130" Text="Thumbnails"/>
<StrRes Name="131" Text="Thumbnails"/>
<StrRes Name="132" Text="Edit"/>
<StrRes Name="133" Text="Edit Page"/>
<StrRes Name="134" Text="First"/>
<StrRes Name="135" Text="First Page"/>
<StrRes Name="136" Text="Prior"/>
<StrRes Name="137" Text="Prior Page"/>
<StrRes Name="138" Text="Next"/>
<StrRes Name="139" Text="Next Page"/>
<StrRes Name="140" Text="Last"/>
<StrRes Name="141" Text="Last Page"/>
<StrRes Name="142" Text="Page Number"/>
<StrRes Name="149" Text="Full Screen"/>
<StrRes Name="150" Text="Full Screen"/>
<StrRes Name="151" Text="Export to PDF"/>
<StrRes Name="152" Text="Send by E-mail"/>
<StrRes Name="153" Text="E-mail"/>
<StrRes Name="154" Text="PDF"/>
<StrRes Name="zmPageWidth" Text="Page width"/>
<StrRes Name="zmWholePage" Text="Whole page"/>
<StrRes Name="200" Text="Print"/>
<StrRes Name="201" Text="Printer"/>
<StrRes Name="202" Text="Pages"/>
<StrRes Name="203" Text="Number of copies"/>
<StrRes Name="204" Text="Collate"/>
<StrRes Name="205" Text="Copies"/>
<StrRes Name="206" Text="Print"/>
<StrRes Name="207" Text="!Other"/>
<StrRes Name="208" Text="Where:"/>
<StrRes Name="209" Text="Properties..."/>
<StrRes Name="210" Text="Print to file"/>
<StrRes Name="211" Text="!Order"/>
<StrRes Name="212" Text="Name:"/>
<StrRes Name="213" Text="Print mode"/>
<StrRes Name="214" Text="Print on sheet"/>
<StrRes Name="216" Text="Duplex"/>
<StrRes Name="ppAll" Text="All pages"/>
<StrRes Name="ppOdd" Text="Odd pages"/>
<StrRes Name="ppEven" Text="Even pages"/>
<StrRes Name="pgDefault" Text="Default"/>
<StrRes Name="pmDefault" Text="Default"/>
<StrRes Name="pmSplit" Text="Split big pages"/>
<StrRes Name="pmJoin" Text="Join small pages"/>
<StrRes Name="pmScale" Text="Scale"/>
<StrRes Name="poDirect" Text="!Direct (1-9)"/>
<StrRes Name="poReverse" Text="!Reverse (9-1)"/>
<StrRes Name="300" Text="Find Text"/>
<StrRes Name="301" Text="Text to find:"/>
<StrRes Name="302" Text="Search options"/>
<StrRes Name="303" Text="Replace with"/>
<StrRes Name="304" Text="Search from beginning"/>
<StrRes Name="305" Text="Case sensitive"/>
<StrRes Name="400" Text="Page Settings"/>
<StrRes Name="401" Text="Width"/>
<StrRes Name="402" Text="Height"/>
<StrRes Name="403" Text="Size"/>
<StrRes Name="404" Text="Orientation"/>
<StrRes Name="405" Text="Left"/>
<StrRes Name="406" Text="Top"/>
<StrRes Name="407" Text="Right"/>
<StrRes Name="408" Text="Bottom"/>
<StrRes Name="409" Text="Margins"/>
<StrRes Name="410" Text="Portrait"/>
<StrRes Name="411" Text="Landscape"/>
<StrRes Name="412" Text="Other"/>
<StrRes Name="413" Text="Apply to the current page"/>
<StrRes Name="414" Text="Apply to all pages"/>
<StrRes Name="500" Text="Print"/>
<StrRes Name="501" Text="Export"/>
<StrRes Name="502" Text="Save"/>
<StrRes Name="503" Text="Open"/>
<StrRes Name="504" Text="Send"/>
<StrRes Name="505" Text="Prepared report"/>
<StrRes Name="506" Text="Save as"/>
<StrRes Name="507" Text="Print to file"/>
<StrRes Name="508" Text="All files (*.*)|*.*"/>
<StrRes Name="509" Text="Choose a file"/>
<StrRes Name="510" Text="Printer file (*.prn)|*.prn"/>
<StrRes Name="mbConfirm" Text="Confirm"/>
<StrRes Name="mbError" Text="Error"/>
<StrRes Name="mbInfo" Text="Information"/>
<StrRes Name="xrCantFindClass" Text="Cannot find class"/>
<StrRes Name="prVirtual" Text="Virtual"/>
<StrRes Name="prDefault" Text="Default"/>
<StrRes Name="prCustom" Text="Custom"/>
<StrRes Name="enUnconnHeader" Text="Unconnected header/footer"/>
<StrRes Name="enUnconnGroup" Text="No data band for the group"/>
<StrRes Name="enUnconnGFooter" Text="No group header for"/>
<StrRes Name="enBandPos" Text="Incorrect band position:"/>
<StrRes Name="enSubCycle" Text="Subreport cycle:"/>
<StrRes Name="dbNotConn" Text="DataSet %s is not connected to data"/>
<StrRes Name="dbFldNotFound" Text="Field not found:"/>
<StrRes Name="clDSNotIncl" Text="(dataset is not included in Report.DataSets)"/>
<StrRes Name="clUnknownVar" Text="Unknown variable or datafield:"/>
<StrRes Name="clScrError" Text="Script error at %s: %s"/>
<StrRes Name="clDSNotExist" Text="Dataset &#38;#34;%s&#38;#34; does not exist"/>
<StrRes Name="clErrors" Text="The following error(s) have occured:"/>
<StrRes Name="clExprError" Text="Error in expression"/>
<StrRes Name="clFP3files" Text="Prepared Report"/>
<StrRes Name="clComprPreparedRepFilter" Text="Compressed prepared report (*.fp3)|*.fp3"/>
<StrRes Name="clSaving" Text="Saving file..."/>
<StrRes Name="clCancel" Text="Cancel"/>
<StrRes Name="clClose" Text="Close"/>
<StrRes Name="clPrinting" Text="Printing file..."/>
<StrRes Name="clLoading" Text="Loading file..."/>
<StrRes Name="clPageOf" Text="Page %d of %d"/>
<StrRes Name="clOf" Text="of %d"/>
<StrRes Name="clFirstPass" Text="First pass: page "/>
<StrRes Name="clNoPrinters" Text="No printers installed on your system"/>
<StrRes Name="clDecompressError" Text="Stream decompress error"/>
<StrRes Name="crFillMx" Text="Filling the cross-tab..."/>
<StrRes Name="crBuildMx" Text="Building the cross-tab..."/>
<StrRes Name="prRunningFirst" Text="First pass: page %d"/>
<StrRes Name="prRunning" Text="Preparing page %d"/>
<StrRes Name="prPrinting" Text="Printing page %d"/>
<StrRes Name="prExporting" Text="Exporting page %d"/>
<StrRes Name="uCm" Text="cm"/>
<StrRes Name="uInch" Text="in"/>
<StrRes Name="uPix" Text="px"/>
<StrRes Name="uChar" Text="chr"/>
<StrRes Name="dupDefault" Text="Default"/>
<StrRes Name="dupVert" Text="Vertical"/>
<StrRes Name="dupHorz" Text="Horizontal"/>
<StrRes Name="dupSimpl" Text="Simplex"/>
<StrRes Name="SLangNotFound" Text="Language '%s' not found"/>
<StrRes Name="SInvalidLanguage" Text="Invalid language definition"/>
<StrRes Name="SIdRedeclared" Text="Identifier redeclared: "/>
<StrRes Name="SUnknownType" Text="Unknown type: "/>
<StrRes Name="SIncompatibleTypes" Text="Incompatible types"/>
<StrRes Name="SIdUndeclared" Text="Undeclared identifier: "/>
<StrRes Name="SClassRequired" Text="Class type required"/>
<StrRes Name="SIndexRequired" Text="Index required"/>
<StrRes Name="SStringError" Text="Strings doesn't have properties or methods"/>
<StrRes Name="SClassError" Text="Class %s does not have a default property"/>
<StrRes Name="SArrayRequired" Text="Array type required"/>
<StrRes Name="SVarRequired" Text="Variable required"/>
<StrRes Name="SNotEnoughParams" Text="Not enough actual parameters"/>
<StrRes Name="STooManyParams" Text="Too many actual parameters"/>
<StrRes Name="SLeftCantAssigned" Text="Left side cannot be assigned to"/>
<StrRes Name="SForError" Text="For loop variable must be numeric variable"/>
<StrRes Name="SEventError" Text="Event handler must be a procedure"/>
<StrRes Name="600" Text="Expand all"/>
<StrRes Name="601" Text="Collapse all"/>
<StrRes Name="clStrNotFound" Text="Text not found"/>
<StrRes Name="clCantRen" Text="Could not rename %s, it was introduced in the ancestor report"/>
<StrRes Name="rave0" Text="Report data"/>
<StrRes Name="rave1" Text="Report data source"/>
<StrRes Name="rave2" Text="Report variables"/>
<StrRes Name="rave3" Text="Report styles"/>
<StrRes Name="rave4" Text="Report pages"/>
<StrRes Name="701" Text="Highlight editable text"/>
<StrRes Name="702" Text="Highlight"/>
<StrRes Name="clCirRefNotAllow" Text="Circular child reference is not allowed"/>
<StrRes Name="clDupName" Text="Duplicate name"/>
<StrRes Name="clErrorInExp" Text="Error in Calc expression:"/>
<StrRes Name="expMtm" Text="Timeout expired"/>
<StrRes Name="erInvalidImg" Text="Invalid image format"/>
<StrRes Name="ReportTitle" Text="ReportTitle"/>
<StrRes Name="ReportSummary" Text="ReportSummary"/>
<StrRes Name="PageHeader" Text="PageHeader"/>
<StrRes Name="PageFooter" Text="PageFooter"/>
<StrRes Name="Header" Text="Header"/>
<StrRes Name="Footer" Text="Footer"/>
<StrRes Name="MasterData" Text="MasterData"/>
<StrRes Name="DetailData" Text="DetailData"/>
<StrRes Name="SubdetailData" Text="SubdetailData"/>
<StrRes Name="Data4" Text="Data4"/>
<StrRes Name="Data5" Text="Data5"/>
<StrRes Name="Data6" Text="Data6"/>
<StrRes Name="GroupHeader" Text="GroupHeader"/>
<StrRes Name="GroupFooter" Text="GroupFooter"/>
<StrRes Name="Child" Text="Child"/>
<StrRes Name="ColumnHeader" Text="ColumnHeader"/>
<StrRes Name="ColumnFooter" Text="ColumnFooter"/>
<StrRes Name="Overlay" Text="Overlay"/>
<StrRes Name="2_5_interleaved" Text="2_5_interleaved"/>
<StrRes Name="2_5_industrial" Text="2_5_industrial"/>
<StrRes Name="2_5_matrix" Text="2_5_matrix"/>
<StrRes Name="Code39" Text="Code39"/>
<StrRes Name="Code39 Extended" Text="Code39 Extended"/>
<StrRes Name="Code128A" Text="Code128A"/>
<StrRes Name="Code128B" Text="Code128B"/>
<StrRes Name="Code128C" Text="Code128C"/>
<StrRes Name="Code93" Text="Code93"/>
<StrRes Name="Code93 Extended" Text="Code93 Extended"/>
<StrRes Name="MSI" Text="MSI"/>
<StrRes Name="PostNet" Text="PostNet"/>
<StrRes Name="Codebar" Text="Codebar"/>
<StrRes Name="EAN8" Text="EAN8"/>
<StrRes Name="EAN13" Text="EAN13"/>
<StrRes Name="UPC_A" Text="UPC_A"/>
<StrRes Name="UPC_E0" Text="UPC_E0"/>
<StrRes Name="UPC_E1" Text="UPC_E1"/>
<StrRes Name="UPC Supp2" Text="UPC Supp2"/>
<StrRes Name="UPC Supp5" Text="UPC Supp5"/>
<StrRes Name="EAN128A" Text="EAN128A"/>
<StrRes Name="EAN128B" Text="EAN128B"/>
<StrRes Name="EAN128C" Text="EAN128C"/>
<StrRes Name="rpEditRep" Text="Edit Report..."/>
<StrRes Name="rpEditAlias" Text="Edit Aliases..."/>
<StrRes Name="160" Text="Copy content"/>
<StrRes Name="161" Text="Paste content"/>
<StrRes Name="162" Text="Copy"/>
<StrRes Name="163" Text="File"/>
<StrRes Name="prDupl" Text="Duplicate name"/>
<StrRes Name="obBand" Text="Band"/>
<StrRes Name="obDataBand" Text="Data band"/>
<StrRes Name="obRepPage" Text="Page"/>
<StrRes Name="obDataPage" Text="Data page"/>
<StrRes Name="obText" Text="Text object"/>
<StrRes Name="obSysText" Text="System text"/>
<StrRes Name="obLine" Text="Line object"/>
<StrRes Name="obShape" Text="Shape object"/>
<StrRes Name="obPicture" Text="Picture object"/>
<StrRes Name="obSubRep" Text="Subreport object"/>
<StrRes Name="obChBox" Text="Check box object"/>
<StrRes Name="5000" Text="Password"/>
<StrRes Name="5001" Text="Enter the password:"/>
<StrRes Name="6000" Text="Error"/>
<StrRes Name="6001" Text="Base and inherited reports have duplicate objects. What should we do?"/>
<StrRes Name="6002" Text="Delete duplicates"/>
<StrRes Name="6003" Text="Rename duplicates"/>
</Resources>
)frxres";
  // sizeof counts the NUL that ends every string literal, and the subtraction keeps it out of the
  // view: a literal of 10 characters has a size of 11 and gives a view of 10. A parser would
  // otherwise meet a stray NUL after the root element. This works only while kTable is an array,
  // since for a pointer sizeof would give the pointer's size. Passing the length also avoids a
  // scan for the terminator. The last character in the view is the line break after the closing
  // Resources tag.
  return std::string_view(kTable, sizeof kTable - 1);
}

}  // namespace velmora::report
