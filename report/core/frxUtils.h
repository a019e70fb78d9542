#pragma once
// Small services the report engine's parts share: error reporting, overlap tests in report
// units, stream checksums and hexadecimal text, page ranges and bracketed expressions,
// number and text helpers, temporary files and component paths.

#include <memory>
#include <vector>

#include "platform/graphics/Colors.h"
#include "platform/rtl/Component.h"
#include "platform/rtl/StringList.h"
#include "platform/ui/ImgList.h"

namespace velmora::graphics {
class TBitmap;
class TCanvas;
class TGraphic;
class TPngImage;
struct TRect;
}

namespace velmora::rtl {
class TCollection;
class TReader;
class TStream;
class TWriter;
}

namespace velmora::report {

using rtl::Extended;
using rtl::Integer;
using rtl::String;

class TfrxComponent;
class TfrxReport;
class TfrxXMLItem;

// The geometry records of the report engine, in report pixels.
struct TfrxRect {
  Extended Left = 0, Top = 0, Right = 0, Bottom = 0;
};
struct TfrxPoint {
  Extended X = 0, Y = 0;
};
TfrxRect MakeFrxRect(Extended left, Extended top, Extended right, Extended bottom);
TfrxPoint MakeFrxPoint(Extended x, Extended y);

// How a report turns its collected errors into user-visible behaviour.
enum TfrxSilentMode { simMessageBoxes, simSilent, simReThrow };

// simMessageBoxes: ShowErrorBox; simReThrow: raises Exception with exactly msg; simSilent:
// nothing.
void ReportErrorMessage(TfrxReport* report, const String& msg);
// The application's error box captioned "Error"; without a user interface, or unattended,
// a line on stderr and no wait.
void ShowErrorBox(const String& text);
// False in the unattended mode and when the program's window system found no display:
// nobody can answer a report's question then, so each counts as cancelled at once.
bool ReportCanAsk();

class TfrxRectArea : public rtl::TObject {
  VELMORA_CLASS(TfrxRectArea, rtl::TObject)

 public:
  // The component's absolute rectangle.
  explicit TfrxRectArea(const TfrxComponent* c);
  TfrxRectArea(Extended left, Extended top, Extended right, Extended bottom);

  // Overlap by more than 0.0001; rectangles that only touch do not intercept.
  bool InterceptsX(const TfrxRectArea& a) const;
  bool InterceptsY(const TfrxRectArea& a) const;
  // The overlap, or nullptr; the caller owns the result.
  std::unique_ptr<TfrxRectArea> InterceptX(const TfrxRectArea& a) const;
  std::unique_ptr<TfrxRectArea> InterceptY(const TfrxRectArea& a) const;

  Extended X = 0, Y = 0, X1 = 0, Y1 = 0;
};

// |a - b| > 0.0001.
bool FloatsDiffer(Extended a, Extended b);

// The CRC-32 of the whole stream (zlib's), read from position 0; the position is restored.
rtl::Cardinal ComputeStreamCrc(rtl::TStream* stream);
// Two upper-case hexadecimal digits per byte of the whole stream.
String StreamToHexText(rtl::TStream* stream);
// The bytes of the text written at position 0; a digit that is not hexadecimal raises
// EConvertError.
void HexTextToStream(const String& text, rtl::TStream* stream);

// Pieces between separators, empty ones skipped; empty when text is empty, is the
// separator, or holds none.
void SplitAtSeparator(rtl::TStrings* list, const String& text, rtl::Char sep);
// Every piece, empty ones included; a final separator adds no empty piece.
void SplitCommaNames(const String& text, rtl::TStrings* list, rtl::Char sep = u',');
// "," or "." as the decimal separator, blanks removed; raises EConvertError for anything
// else, "inf", "nan" and hexadecimal forms included.
Extended StrToFloatAnySep(const String& text);
// "%2.2f" when x has a fraction, else the shortest text.
String FloatToShortText(Extended x);
// Fixed-point with `digits` decimals, the given separator and no grouping.
String FloatToFixedText(Extended x, int digits, rtl::Char decimalSeparator = u'.');
String ReplaceCharIn(const String& text, rtl::Char from, rtl::Char to);
String SlashesToBackslashes(const String& text);
String IfStr(bool condition, const String& a, const String& b);
Integer IfInt(bool condition, Integer a, Integer b);
Extended IfFloat(bool condition, Extended a, Extended b);
graphics::TColor IfColor(bool condition, graphics::TColor a, graphics::TColor b);

// The text between the opening delimiter at 1-based position i and its matching closing
// one; quotes hide delimiters. j ends on the last character of the closing delimiter. An
// unterminated expression gives the rest of the text.
String GetBracketedExpression(const String& str, const String& openBracket, const String& closeBracket, int& i,
                              int& j);
// "1,3,5-12" into single page numbers (decimal texts), in order, duplicates kept; "3-"
// runs to total. Numbers are clamped to 1..total. Bad numbers raise EConvertError.
void ParsePageRanges(const String& text, rtl::TStrings* list, Integer total);

// The canvas's resolution over 96 per inch. Display modes do not scale coordinates here,
// so keepDeviceScale changes nothing.
void GetDisplayScale(const graphics::TCanvas& canvas, bool keepDeviceScale, Extended& scaleX, Extended& scaleY);
// A picture stretched into rect: transparent (with transparentColor) only when asked;
// high quality, or printing, stretches smoothly from a copy of the picture's own size.
void DrawGraphicScaled(graphics::TCanvas& canvas, const graphics::TRect& rect, graphics::TGraphic& graphic,
                       graphics::TColor transparentColor, bool transparent, bool highQuality, bool isPrinting);
// The bitmap stretched into rect with the pixels of transparentColor left out, smoothly
// unless it is 1 bit deep; the bitmap itself is left as it is.
void StretchDrawTransparent(graphics::TCanvas& canvas, const graphics::TRect& rect, graphics::TBitmap& bitmap,
                            graphics::TColor transparentColor);

// Color through an 8 x 8 checkerboard over the rectangle; the other pixels stay.
void DrawPatternRect(graphics::TCanvas& canvas, Integer left, Integer top, Integer right, Integer bottom,
                     graphics::TColor color);
// Every pixel grey: min(255, Round(((R + G + B) div 3) / 3) + 150).
void MakeDisabledImage(graphics::TBitmap& bitmap);

// The cells of tool bars and lists.
using ImageList = ui::TImageList;

// Draws bitmap at (x, y) with its transparent colour left out.
void DrawTransparentBitmap(graphics::TCanvas& canvas, Integer x, Integer y, const graphics::TBitmap& bitmap);
// Cuts strip into cells of width x height, left to right and then row by row while a
// row's top lies inside the strip, and adds each to list with the cell's transparent
// colour (its bottom-left pixel) left out; greyList, when given, gets each cell greyed.
void LoadImageStrip(const graphics::TBitmap& strip, Integer width, Integer height, ImageList* greyList,
                    ImageList& list);
// The same picture as 8-bit RGBA (colour type 6): grey and colour pixels opaque, alpha
// kept. The reader has already expanded palettes: an index beyond the palette is opaque
// black, an index beyond the transparency entries opaque.
std::unique_ptr<graphics::TPngImage> PngToAlphaPng(const graphics::TPngImage& png);

// The system temporary folder, with a trailing separator.
String TempFolderPath();
// A new, empty, uniquely named file in the temporary folder (or in folder).
String NewTempFileName();
String NewTempFileIn(const String& folder);
String ProgramFileName();
// With the trailing separator.
String ProgramFolder();

// "Form.Component" (or "Form.Frame.Component") through the global component lookup, a
// plain name in owner (then in a report's owner); nullptr when not found. A failure while
// looking raises EClassNotFound "Missing <name>".
rtl::TComponent* FindComponentByPath(rtl::TComponent* owner, const String& name);
// The name under which the serializer of owner refers to c.
String ComponentFullName(rtl::TComponent* owner, rtl::TComponent* c);

// Collection properties in form descriptions: while the report serializer writes the
// component, one list per item holding the item's attribute text; otherwise the platform's
// collection form, whose strings are read back with "\x01" + c standing for c + 128.
void WriteCollectionList(rtl::TCollection* collection, rtl::TWriter& writer, TfrxComponent* component);
void ReadCollectionList(rtl::TCollection* collection, rtl::TReader& reader, TfrxComponent* component);
// Collection properties in report XML: an element named propName under parent with one
// "item" child per item (InheritedName first when the ancestor has the item, uin last for
// items that store their unique name).
void WriteCollectionXML(rtl::TCollection* collection, const String& propName, TfrxXMLItem* parent,
                        rtl::TCollection* ancestor, TfrxComponent* component);
void ReadCollectionXML(rtl::TCollection* collection, TfrxXMLItem* item, TfrxComponent* component);

}  // namespace velmora::report
