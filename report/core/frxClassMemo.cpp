/*
 * Fills a text object for each printed row, formats what it shows, switches its looks by condition
 * and writes it as difference text for prepared pages. BeforePrint keeps the raw text, GetData
 * replaces it with evaluated values and may apply a highlight, and AfterPrint puts text and looks
 * back, so the three belong together in that order. The last evaluated value stays in FValue,
 * which the highlight conditions read through the report. Texts that are settled later go through
 * the post-processor: SaveContentToDictionary leaves an index in the memo, ProcessDictionary fills
 * in the stored text, and LoadContentFromDictionary trades the index for it. ExtractMacros
 * resolves the page total and copy name, known only at the end.
 */
#include "report/core/frxClassMemo.h"

#include <cmath>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/rtl/ClassInfo.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Filer.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/NameHash.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Strings.h"
#include "report/core/frxClass.h"
#include "report/core/frxClassInternal.h"
#include "report/core/frxClassStyles.h"
#include "report/core/frxDataSet.h"
#include "report/core/frxGraphicUtils.h"
#include "report/core/frxRes.h"
#include "report/core/frxUtils.h"
#include "report/core/frxVariables.h"
#include "report/core/frxXML.h"

namespace velmora::report {

using namespace rtl;
using namespace graphics;

using detail::attribute;
using detail::floatText;
using detail::textsDiffer;

namespace {

String boolText(bool value) { return value ? u"1" : u"0"; }

// Numbers at most 0.0001 in magnitude, compared in single precision; strings never.
bool isZeroValue(const Variant& value) {
  if (VarIsNull(value) || VarIsEmpty(value) || VarIsStr(value)) return false;
  // Dates are asked for separately because VarIsNumeric does not count them as numbers, though
  // they hold a double.
  if (!VarIsNumeric(value) && !VarIsType(value, varDate)) return false;
  // Narrowing first puts the limit itself inside: 0.0001 becomes the same float as 0.0001f and
  // counts as zero. Compared as doubles it would not, since 0.0001f widens to about
  // 0.0000999999975.
  return std::fabs(static_cast<float>(value.AsDouble())) <= 0.0001f;
}

// The line in the text form of difference texts: no final line break.
String diffText(const TfrxWideStrings& lines) {
  if (lines.Count() == 0) return String();
  if (lines.Count() == 1) return lines.Strings(0);
  String text = lines.Text();
  // Text() ends the last line with a break too, which would come back as an extra empty line. One
  // break is cut, so an empty last line of the memo itself survives.
  if (text.size() >= 2 && text.compare(text.size() - 2, 2, u"\r\n") == 0) text.resize(text.size() - 2);
  return text;
}

// Every occurrence of macro (any case) replaced, the search going on after the inserted text.
bool replaceMacro(String& text, const String& macro, const String& value) {
  bool replaced = false;
  std::size_t from = 0;
  // The macro must be given in upper case, since it is looked for in this upper-case copy.
  // Positions found here are used on the text itself, which relies on UpperCase keeping the
  // length. With "[TOTALPAGES#]" and "12", "1 of [TotalPages#]" becomes "1 of 12".
  const String upper = UpperCase(text);
  String result;
  for (;;) {
    const std::size_t at = upper.find(macro, from);
    if (at == String::npos) break;
    result += text.substr(from, at - from) + value;
    from = at + macro.size();
    replaced = true;
  }
  if (replaced) text = result + text.substr(from);
  return replaced;
}

// A memo text cut at its bracketed expressions: the text without them and, in order, each
// expression with the place in that text where its value goes.
struct ExpressionTemplate {
  String delimiters;
  String literal;
  std::vector<std::pair<std::size_t, String>> expressions;
};

// The template of text with the delimiters ("open" or "open,close"). Every row of a band fills
// the same texts again, so the cuts are remembered per thread by text; the cut depends on
// nothing else. Shared, so that a template stays while its expressions run, whatever they
// fill in between.
std::shared_ptr<const ExpressionTemplate> expressionTemplate(const String& text, const String& delimiters) {
  thread_local std::unordered_map<String, std::shared_ptr<const ExpressionTemplate>, NameTailHash, NameEqual> templates;
  auto known = templates.find(text);
  // One entry is kept per text, so a memo with the same text but other delimiters misses here and
  // its cut replaces the entry below.
  if (known != templates.end() && known->second->delimiters == delimiters) return known->second;
  auto cut = std::make_shared<ExpressionTemplate>(ExpressionTemplate{delimiters, text, {}});
  const int comma = Pos(u",", delimiters);
  const String open = comma > 0 ? Copy(delimiters, 1, comma - 1) : delimiters;
  const String close = comma > 0 ? Copy(delimiters, comma + 1, 255) : String();
  if (!open.empty() && Pos(open, text) > 0) {
    // The scan of the filled text, which goes on after each value, with every value empty.
    String& s = cut->literal;
    // Positions i and j are 1-based and enclose the expression with its delimiters. For "Total:
    // [Sum] of [Count]" the first hit is 8 to 12; erasing it leaves "Total:  of [Count]" and
    // records offset 7. The second is found at 12 and recorded at offset 11, leaving "Total:  of
    // ". Offsets therefore refer to the finished literal and never decrease, which the filling
    // loop in GetData relies on.
    int i = 1;
    for (;;) {
      const int length = static_cast<int>(s.size());
      while (i < length && s.compare(static_cast<std::size_t>(i - 1), open.size(), open) != 0) ++i;
      int j = 0;
      String expression = GetBracketedExpression(s, open, close, i, j);
      if (i == j) break;
      s.erase(static_cast<std::size_t>(i - 1), static_cast<std::size_t>(j - i + 1));
      // An expression written in a second pair of delimiters ("[[1+1]]") is the one inside;
      // the script would read the inner pair as an array, which has no text to show.
      while (!close.empty() && expression.starts_with(open) && expression.ends_with(close)) {
        int from = 1, to = 0;
        String inner = GetBracketedExpression(expression, open, close, from, to);
        // The outer pair is dropped only if it spans the whole expression. "[a]+[b]" also starts
        // and ends with delimiters, but its first pair closes at 3 of 7, so it stays as written.
        if (from != 1 || to != static_cast<int>(expression.size())) break;
        expression = std::move(inner);
      }
      cut->expressions.emplace_back(static_cast<std::size_t>(i - 1), std::move(expression));
    }
  }
  if (known != templates.end()) {
    known->second = cut;
  } else {
    // Texts come from the reports' memos; a runaway number of them starts afresh.
    if (templates.size() >= 1024) templates.clear();
    // After the clear the iterator from the lookup is no longer valid, so a new entry goes in by
    // key. Templates still in use survive the clear through their shared pointers.
    templates.emplace(text, cut);
  }
  return cut;
}

}  // namespace

// --- Construction and properties ---------------------------------------------------------

TfrxCustomMemoView::TfrxCustomMemoView(TComponent* owner)
    : TfrxStretcheable(owner) {
  // The class compares its own members in Diff and streams its own format and highlight
  // collections, hence the two style changes.
  ExcludeStyle(csDefaultDiff);
  IncludeStyle(csHandlesNestedProperties);
}

TfrxCustomMemoView::~TfrxCustomMemoView() = default;

void TfrxCustomMemoView::DefinePublished(TPublishedTable& table) {
  // A value equal to its Default is left out when written, so each default has to match the
  // member's initial value; otherwise an omitted property would read back as something else.
  // Stored(false) keeps a property readable but never writes it.
  VELMORA_PROPERTY(table, TfrxCustomMemoView, FirstParaBreak).Default(false);
  VELMORA_PROPERTY(table, TfrxCustomMemoView, LastParaBreak).Default(false);
  VELMORA_PROPERTY(table, TfrxView, Cursor).Type(detail::cursorType()).Default(0);
  VELMORA_PROPERTY(table, TfrxView, TagStr);
  VELMORA_PROPERTY(table, TfrxView, URL).Stored(false);
}

// The properties both published classes share, in the order they are written. The report
// XML keeps `Memo` in its own "Text" attribute; a form description keeps it as a list.
#define VELMORA_MEMO_COMMON(table)                                                                              \
  VELMORA_PROPERTY(table, TfrxCustomMemoView, AutoWidth).Default(false);                                        \
  VELMORA_PROPERTY(table, TfrxCustomMemoView, CharSpacing).Stored(&TfrxCustomMemoView::isCharSpacingStored);    \
  VELMORA_PROPERTY(table, TfrxView, Color).Type(detail::colorType()).Stored(false);                             \
  VELMORA_PROPERTY(table, TfrxCustomMemoView, DisplayFormat).Stored(&TfrxCustomMemoView::isDisplayFormatStored); \
  table.Add(u"Font", &TfrxComponent::Font, &TfrxComponent::SetFont);                                           \
  VELMORA_PROPERTY(table, TfrxView, Frame);                                                                     \
  VELMORA_PROPERTY(table, TfrxView, FillType).Default(ftBrush);                                                 \
  VELMORA_PROPERTY(table, TfrxView, Fill);                                                                      \
  VELMORA_PROPERTY(table, TfrxCustomMemoView, GapX).Stored(&TfrxCustomMemoView::isGapXStored);                  \
  VELMORA_PROPERTY(table, TfrxCustomMemoView, GapY).Stored(&TfrxCustomMemoView::isGapYStored);                  \
  VELMORA_PROPERTY(table, TfrxCustomMemoView, HAlign).Default(haLeft);                                          \
  VELMORA_PROPERTY(table, TfrxCustomMemoView, HideZeros).Default(false);                                        \
  VELMORA_PROPERTY(table, TfrxCustomMemoView, Highlight).Stored(&TfrxCustomMemoView::isHighlightStored);        \
  VELMORA_PROPERTY(table, TfrxCustomMemoView, Memo);                                                            \
  table.Add(u"ParentFont", &TfrxComponent::ParentFont, &TfrxComponent::SetParentFont).Default(true);            \
  VELMORA_PROPERTY(table, TfrxCustomMemoView, Rotation).Default(0);                                             \
  VELMORA_PROPERTY(table, TfrxCustomMemoView, RTLReading).Default(false);                                       \
  VELMORA_PROPERTY(table, TfrxCustomMemoView, Style);                                                           \
  VELMORA_PROPERTY(table, TfrxCustomMemoView, SuppressRepeated).Default(false);                                 \
  VELMORA_PROPERTY(table, TfrxCustomMemoView, Duplicates).Default(dmShow);                                      \
  VELMORA_PROPERTY(table, TfrxCustomMemoView, VAlign).Default(vaTop);                                           \
  VELMORA_PROPERTY(table, TfrxCustomMemoView, WordWrap).Default(true)

void TfrxMemoView::DefinePublished(TPublishedTable& table) {
  VELMORA_MEMO_COMMON(table);
  VELMORA_PROPERTY(table, TfrxCustomMemoView, AllowExpressions).Default(true);
  VELMORA_PROPERTY(table, TfrxCustomMemoView, AllowHTMLTags).Default(false);
  VELMORA_PROPERTY(table, TfrxView, BrushStyle).Stored(false);
  VELMORA_PROPERTY(table, TfrxCustomMemoView, Clipped).Default(true);
  VELMORA_PROPERTY(table, TfrxView, DataField);
  VELMORA_PROPERTY(table, TfrxView, DataSet);
  VELMORA_PROPERTY(table, TfrxView, DataSetName);
  VELMORA_PROPERTY(table, TfrxCustomMemoView, ExpressionDelimiters)
      .Stored(&TfrxCustomMemoView::isExpressionDelimitersStored);
  VELMORA_PROPERTY(table, TfrxCustomMemoView, FlowTo);
  VELMORA_PROPERTY(table, TfrxCustomMemoView, LineSpacing).Stored(&TfrxCustomMemoView::isLineSpacingStored);
  VELMORA_PROPERTY(table, TfrxCustomMemoView, ParagraphGap).Stored(&TfrxCustomMemoView::isParagraphGapStored);
  VELMORA_PROPERTY(table, TfrxCustomMemoView, Processing);
  VELMORA_PROPERTY(table, TfrxCustomMemoView, Underlines).Default(false);
  VELMORA_PROPERTY(table, TfrxCustomMemoView, UnderlinesTextMode).Default(ulmNone);
  VELMORA_PROPERTY(table, TfrxCustomMemoView, UseDefaultCharset).Default(false);
  VELMORA_PROPERTY(table, TfrxCustomMemoView, WordBreak).Default(false);
  VELMORA_PROPERTY(table, TfrxCustomMemoView, Wysiwyg).Default(true);
}

// Only the shared list: what TfrxMemoView adds, such as AllowExpressions, FlowTo or WordBreak, is
// not published here although the base class has it.
void TfrxSysMemoView::DefinePublished(TPublishedTable& table) { VELMORA_MEMO_COMMON(table); }

#undef VELMORA_MEMO_COMMON

String TfrxCustomMemoView::GetDescription() { return GetResources().Get(u"obText"); }
String TfrxSysMemoView::GetDescription() { return GetResources().Get(u"obSysText"); }

TfrxFormat* TfrxCustomMemoView::DisplayFormat() const {
  // The first format is made on demand, so even reading this property can grow the collection from
  // none to one. The callers can rely on a result, and Diff uses the same getter to have something
  // to compare with.
  if (FFormats.Count() == 0) FFormats.Add();
  return FFormats.Items(0);
}

TfrxHighlight* TfrxCustomMemoView::Highlight() const {
  if (FHighlights.Count() == 0) FHighlights.Add();
  return FHighlights.Items(0);
}

bool TfrxCustomMemoView::isHighlightStored() const {
  // A single highlight is written as the Highlight property, and only if it has a condition,
  // because the getter may have created an empty one. Two or more are written as a collection by
  // WriteNestedProperties or DefineProperties instead, so the two forms never appear together.
  return FHighlights.Count() == 1 && !Trim(FHighlights.Items(0)->Condition()).empty();
}

// The target is not owned. The free notification lets Notification clear the pointer when the
// target is destroyed, so it has to move along with the pointer: withdrawn from the old target,
// requested from the new one.
void TfrxCustomMemoView::SetFlowTo(TfrxCustomMemoView* value) {
  if (FFlowTo == value) return;
  if (FFlowTo != nullptr) FFlowTo->RemoveFreeNotification(this);
  FFlowTo = value;
  if (FFlowTo != nullptr) FFlowTo->FreeNotification(this);
}

void TfrxCustomMemoView::Notification(TComponent* component, TOperation operation) {
  TfrxStretcheable::Notification(component, operation);
  if (operation == opRemove && component == FFlowTo) FFlowTo = nullptr;
}

void TfrxCustomMemoView::SetStyle(const String& value) {
  // The name is kept even without a report or a matching style; ApplyStyle ignores null, and the
  // object then keeps its present looks.
  FStyle = value;
  if (TfrxReport* report = Report()) ApplyStyle(report->Styles()->Find(value));
}

void TfrxCustomMemoView::ApplyStyle(TfrxStyleItem* style) {
  if (style == nullptr) return;
  if (style->ApplyFill()) SetFill(style->Fill());
  if (style->ApplyFont()) SetFont(style->Font());
  if (style->ApplyFrame()) SetFrame(style->Frame());
}

void TfrxCustomMemoView::SetUnderlines(bool value) {
  if (!value) FUnderlinesTextMode = ulmNone;
  else if (FUnderlinesTextMode == ulmNone) FUnderlinesTextMode = ulmUnderlinesAll;
}

Integer TfrxCustomMemoView::ReducedAngle() const {
  // The remainder keeps the sign of the rotation, so negative angles are shifted once into 0..359:
  // -90 gives 270, 450 gives 90 and -360 gives 0.
  const Integer angle = FRotation % 360;
  return angle < 0 ? angle + 360 : angle;
}

bool TfrxCustomMemoView::convertsCharset() const {
  return Font()->Charset() != DEFAULT_CHARSET && !FUseDefaultCharset;
}

// The text's code units taken as bytes of the font's character set; text that is not
// 8-bit already stays as it is.
String TfrxCustomMemoView::fromFontCharset(const String& text) const {
  AnsiString bytes;
  bytes.reserve(text.size());
  for (const Char c : text) {
    if (c > 0xFF) return text;
    bytes.push_back(static_cast<char>(c));
  }
  return AnsiToWideByCharset(bytes, Font()->Charset());
}

AnsiString TfrxCustomMemoView::AnsiText() const { return WideToAnsiByCharset(Text(), Font()->Charset()); }

void TfrxCustomMemoView::SetAnsiText(const AnsiString& value) {
  SetText(AnsiToWideByCharset(value, Font()->Charset()));
}

// --- Streaming of the collections -------------------------------------------------------

void TfrxCustomMemoView::WriteNestedProperties(TfrxXMLItem* item, TfrxComponent* ancestor) {
  // Formats are written without a reference to compare with, highlights against those of the
  // ancestor. An ancestor that is missing or of another class leaves the reference null.
  if (FFormats.Count() > 1) WriteCollectionXML(&FFormats, u"Formats", item, nullptr, this);
  if (FHighlights.Count() > 1) {
    auto* reference = dynamic_cast<TfrxCustomMemoView*>(ancestor);
    WriteCollectionXML(&FHighlights, u"Highlights", item,
                       reference != nullptr ? &reference->FHighlights : nullptr, this);
  }
}

// True tells the caller that the item was one of the two collections and has been read; for any
// other name nothing is touched.
bool TfrxCustomMemoView::ReadNestedProperty(TfrxXMLItem* item) {
  if (SameText(item->Name(), u"Formats")) {
    ReadCollectionXML(&FFormats, item, this);
    return true;
  }
  if (SameText(item->Name(), u"Highlights")) {
    ReadCollectionXML(&FHighlights, item, this);
    return true;
  }
  return false;
}

void TfrxCustomMemoView::DefineProperties(TFiler& filer) {
  TfrxStretcheable::DefineProperties(filer);
  // The same two collections for form streams. The last argument keeps them out of the stream
  // while there is at most one entry, which the DisplayFormat and Highlight properties cover.
  filer.DefineProperty(
      u"Formats", [this](TReader& reader) { ReadCollectionList(&FFormats, reader, this); },
      [this](TWriter& writer) { WriteCollectionList(&FFormats, writer, this); }, FFormats.Count() > 1);
  filer.DefineProperty(
      u"Highlights", [this](TReader& reader) { ReadCollectionList(&FHighlights, reader, this); },
      [this](TWriter& writer) { WriteCollectionList(&FHighlights, writer, this); }, FHighlights.Count() > 1);
}

// --- Filling ----------------------------------------------------------------------------

void TfrxCustomMemoView::BeforePrint() {
  TfrxStretcheable::BeforePrint();
  // GetData overwrites the memo with evaluated text, so the expressions are set aside here for
  // AfterPrint to restore; without that the next row would repeat this row's values. A data field
  // needs no copy, as its text is read anew from the data set.
  if (!IsDataField()) FMemo.TextInto(FTempMemo);
}

void TfrxCustomMemoView::AfterPrint() {
  if (!IsDataField()) SetText(FTempMemo);
  // The flag is set only when GetData applied a highlight, so looks are restored just when there
  // is a saved state to restore from.
  if (FHighlightActivated) restoreHighlightState();
  TfrxStretcheable::AfterPrint();
}

// The steps build on each other: the text is filled and FValue set, highlights are tested against
// that value, repeated text is blanked, and what remains is divided with the flow target. The
// format is ensured first because both filling branches read from FFormats directly.
void TfrxCustomMemoView::GetData() {
  TfrxStretcheable::GetData();
  if (FFormats.Count() == 0) FFormats.Add();
  const bool convert = convertsCharset();
  TfrxReport* report = Report();

  if (IsDataField()) {
    TfrxDataSet* dataSet = DataSet();
    if (dataSet->IsBlobField(DataField())) {
      // The text arrives as UTF-16 already, so there is no locale to switch.
      dataSet->AssignBlobTo(DataField(), &FMemo);
    } else {
      FValue = dataSet->GetValue(DataField());
      // With a text format the data set's own display text is used; any other kind formats the raw
      // value.
      if (FFormats.Items(0)->Kind() != fkText) {
        SetText(FormatData(FValue));
      } else {
        const String text = dataSet->GetDisplayText(DataField());
        SetText(convert ? fromFontCharset(text) : text);
      }
      // The raw value decides, not the text: 0 shown as "0.00" is blanked, while 0.004 shown as
      // "0.00" stays.
      if (FHideZeros && isZeroValue(FValue)) SetText(String());
    }
  } else if (FAllowExpressions && report != nullptr) {
    // Read into one buffer per thread: every cell of every row reads its text here.
    thread_local String text;
    // This buffer must not be read once expressions run, because evaluating one may fill another
    // memo on this thread and overwrite it. The template holds its own copy of all that is needed
    // below.
    FMemo.TextInto(text);
    const std::shared_ptr<const ExpressionTemplate> cut = expressionTemplate(text, FExpressionDelimiters);
    // Built in this thread's spare buffer, which keeps its room from row to row. Taken out
    // while in use: an expression's evaluation may fill another memo's text meanwhile.
    thread_local String spare;
    String s = std::move(spare);
    s.clear();
    std::size_t from = 0;
    int k = 0;
    // Literal text up to each offset is copied, then the value. Formats are matched by position
    // and the last one serves all further expressions: with two formats and three expressions the
    // indexes are 0, 1, 1. Values are not scanned again, so brackets inside data are not
    // evaluated.
    for (const auto& [at, expression] : cut->expressions) {
      s.append(cut->literal, from, at - from);
      from = at;
      s += expandExpression(expression, FFormats.Items(k));
      if (k < FFormats.Count() - 1) ++k;
    }
    s.append(cut->literal, from, String::npos);
    SetText(s);
    spare = std::move(s);
  }

  if (report != nullptr) {
    // Conditions see this as the current value. In a text with several expressions it is the value
    // of the last one, since each evaluation overwrites FValue.
    report->SetLocalValue(FValue);
    for (Integer h = 0; h < FHighlights.Count(); ++h) {
      TfrxHighlight* highlight = FHighlights.Items(h);
      if (Trim(highlight->Condition()).empty()) continue;
      const Variant holds = report->Calc(highlight->Condition());
      // Null and empty results are sorted out before the comparison and count as false. The first
      // highlight that holds wins and later ones are not evaluated. The state is saved before the
      // highlight changes it, or AfterPrint would restore the highlighted looks.
      if (!VarIsNull(holds) && !VarIsEmpty(holds) && holds == Variant(true)) {
        saveHighlightState();
        ApplyHighlight(highlight);
        break;
      }
    }
  }

  if (FSuppressRepeated) {
    const Variant text = Text();
    // Only a text that differs is remembered, so a whole run is blanked after its first member: A,
    // A, A, B prints as A, empty, empty, B.
    if (!VarIsNull(FLastValue) && VarIsStr(FLastValue) && FLastValue.AsString() == text.AsString()) {
      SetText(String());
    } else {
      FLastValue = text;
    }
  }

  if (FFlowTo != nullptr) {
    TfrxDrawText& drawText = *GetDrawTextObject();
    // Held over both steps, so that the tags are taken out under this object's settings.
    DrawTextLock lock(drawText);
    InitPart();
    DrawPart();
    // A target that shows tags as text gets the rest as this object shows it, without the
    // tags that open its styles again; no rest stays empty (the tag expander makes a blank
    // of an empty text).
    const bool untag = FAllowHTMLTags && !FFlowTo->AllowHTMLTags() && !FPartMemo.empty();
    FFlowTo->SetText(untag ? drawText.DeleteTags(FPartMemo) : FPartMemo);
    // The rest is already evaluated; with expressions left on, the target would take brackets
    // coming from data for expressions of its own.
    FFlowTo->SetAllowExpressions(false);
  }
}

String TfrxCustomMemoView::expandExpression(const String& text, TfrxFormat* format) {
  std::unique_ptr<TfrxFormat> inlineFormat;
  // The text itself unless a format is cut off or the font's set changes it: every cell of
  // every row comes here, and most texts are a field's name, too long to copy for free.
  const String* expression = &text;
  String changed;
  // Searched in place: every cell of every row asks, and a format is rare.
  const std::size_t formatMark = text.find(u" #");
  const int p = formatMark == String::npos ? 0 : static_cast<int>(formatMark) + 1;
  if (p > 0) {
    // Copy counts from 1 and p is the place of the blank, so the format starts two further on. In
    // "Sum #n%2,2f" p is 4, the format is "n%2,2f" and the expression "Sum".
    String spec = Copy(text, p + 2, 0x7FFFFFFF);
    // A closing parenthesis after the mark means that the " #" belongs to the expression, such as
    // a text inside a call's arguments, and nothing is cut off.
    if (Pos(u")", spec) == 0) {
      changed = Copy(text, 1, p - 1);
      expression = &changed;
      inlineFormat = std::make_unique<TfrxFormat>(nullptr);
      const Char kind = spec.empty() ? Char(0) : spec[0];
      switch (kind) {
        case u'N':
        case u'n':
          inlineFormat->SetKind(fkNumeric);
          // The separator written in the pattern becomes the decimal separator, the last one if
          // there are several, and is turned into the point that Format expects: "n%2,2f" gives
          // separator "," and, without its first letter, the pattern "%2.2f".
          for (Char& c : spec) {
            if (c == u',' || c == u'-' || c == u'.') {
              inlineFormat->SetDecimalSeparator(String(1, c));
              c = u'.';
            }
          }
          break;
        case u'D':
        case u'T':
        case u'd':
        case u't': inlineFormat->SetKind(fkDateTime); break;
        case u'B':
        case u'b': inlineFormat->SetKind(fkBoolean); break;
        default: inlineFormat->SetKind(fkText); break;
      }
      inlineFormat->SetFormatStr(Copy(spec, 2, 255));
      format = inlineFormat.get();
    }
  }

  // Made once: every expression of every cell is compared with them.
  static const String totalPages = u"TOTALPAGES#";
  static const String copyName = u"COPYNAME#";
  // Neither is known while rows are filled, so they go back into the text as bracketed macros,
  // always in square brackets whatever the memo's delimiters, because ExtractMacros searches for
  // exactly that form. Case does not matter, and FValue is left alone.
  if (SameText(*expression, totalPages)) return u"[TotalPages#]";
  if (SameText(*expression, copyName)) return u"[CopyName#]";
  TfrxReport* report = Report();
  if (convertsCharset()) {
    // Through the font's 8-bit set and back, as the layout would store the text.
    changed = AnsiToWideByCharset(WideToAnsiByCharset(*expression, Font()->Charset()), Font()->Charset());
    expression = &changed;
  }
  // Kept in the member, not a local, so that GetData can hand it to the highlight conditions
  // afterwards.
  FValue = report->Calc(*expression);
  if (FHideZeros && isZeroValue(FValue)) return String();
  return FormatData(FValue, format);
}

// Null and empty values give an empty text under every format. Otherwise the kind of format picks
// the conversion, and a value that it cannot convert falls back to its plain text.
String TfrxCustomMemoView::FormatData(const Variant& value, TfrxFormat* format) {
  if (format == nullptr) format = DisplayFormat();
  if (VarIsNull(value) || VarIsEmpty(value)) return String();
  const auto plainText = [this, &value]() -> String {
    try {
      if (convertsCharset()) return fromFontCharset(VarToStr(value));
      return VarToWideStr(value);
    } catch (const EVariantError& error) {
      // A value with no text (an array): the error says which object it stands in.
      throw Exception(Name() + u": " + error.Message());
    }
  };
  try {
    switch (format->Kind()) {
      case fkText: return plainText();
      case fkNumeric: {
        const String& pattern = format->FormatStr();
        String result;
        // The pattern tells its own kind. "#,##0.00" or "0.00" goes to FormatFloat; a pattern with
        // d or u, like "%d", needs an integer argument; all others, like "%2.2f", take a double.
        // The "#" is tested first, so it wins over any letters in the pattern.
        if (Pos(u"#", pattern) > 0 || (!pattern.empty() && pattern[0] == u'0')) {
          result = FormatFloat(pattern, value.AsDouble());
        } else if (Pos(u"d", pattern) > 0 || Pos(u"u", pattern) > 0) {
          result = Format(pattern, {Variant(value.AsInt64())});
        } else {
          result = Format(pattern, {Variant(value.AsDouble())});
        }
        const TFormatSettings& system = FormatSettings();
        const String& decimal = format->DecimalSeparator();
        const String& thousand = format->ThousandSeparator();
        // The decimal place is found before any thousand separator changes, or exchanged
        // separators could not be told apart. With "," for thousands and "." for decimals in the
        // system and the reverse in the format, "1,234.50" has its decimal at 5, becomes
        // "1.234.50" and then "1.234,50".
        std::size_t decimalAt = String::npos;
        if (decimal.size() == 1 && decimal[0] != system.DecimalSeparator) {
          decimalAt = result.rfind(system.DecimalSeparator);
        }
        if (thousand.size() == 1 && thousand[0] != system.ThousandSeparator) {
          for (std::size_t at = 0; at < result.size(); ++at) {
            if (result[at] == system.ThousandSeparator && at != decimalAt) result[at] = thousand[0];
          }
        }
        if (decimalAt != String::npos) result[decimalAt] = decimal[0];
        return result;
      }
      case fkDateTime: return FormatDateTime(format->FormatStr(), VarToDateTime(value));
      case fkBoolean: {
        const String& pattern = format->FormatStr();
        const int comma = Pos(u",", pattern);
        // Two texts are needed; anything else is not a boolean pattern.
        if (comma == 0) return plainText();
        // The text for false comes first: with "No,Yes" the comma is at 3, true takes "Yes" from 4
        // on and false the two characters before it.
        return value == Variant(true) ? Copy(pattern, comma + 1, 0x7FFFFFFF) : Copy(pattern, 1, comma - 1);
      }
    }
  } catch (const Exception&) {
    // The text kind has just failed in plainText, so trying it again would only fail the same way;
    // its error, which names the object, goes on to the caller.
    if (format->Kind() == fkText) throw;
    return plainText();
  }
  return plainText();
}

// --- Highlights -------------------------------------------------------------------------

void TfrxCustomMemoView::saveHighlightState() {
  // Copies are needed, not pointers, because ApplyHighlight assigns into the live font and frame.
  // The saved fill is created in the kind now in use, so that assigning it carries over all its
  // properties.
  FTempFill = CreateFillOfType(FillType());
  FTempFill->Assign(Fill());
  FTempFont = std::make_unique<TFont>();
  FTempFont->Assign(Font());
  FTempFrame = std::make_unique<TfrxFrame>();
  FTempFrame->Assign(Frame());
  FTempVisible = Visible();
  tempParentFont_ = ParentFont();
  FHighlightActivated = true;
}

void TfrxCustomMemoView::restoreHighlightState() {
  SetFill(FTempFill.get());
  Font()->Assign(FTempFont.get());
  // Done after the font is assigned, so that the flag ends up on again whatever the assignment did
  // to it.
  if (tempParentFont_) SetParentFont(true);
  Frame()->Assign(FTempFrame.get());
  SetVisible(FTempVisible);
  FTempFill.reset();
  FTempFont.reset();
  FTempFrame.reset();
  FHighlightActivated = false;
}

void TfrxCustomMemoView::ApplyHighlight(TfrxHighlight* highlight) {
  if (highlight == nullptr) return;
  if (highlight->ApplyFont()) Font()->Assign(highlight->Font());
  if (highlight->ApplyFill()) SetFill(highlight->Fill());
  if (highlight->ApplyFrame()) Frame()->Assign(highlight->Frame());
  // Unlike font, fill and frame, visibility has no flag of its own: every applied highlight sets
  // it, so one with Visible off hides the object.
  SetVisible(highlight->Visible());
}

void TfrxCustomMemoView::ApplyPreviewHighlight() {
  if (FHighlights.Count() > 0 && FHighlights.Items(0)->Active()) ApplyHighlight(FHighlights.Items(0));
}

// --- Macros -----------------------------------------------------------------------------

String TfrxCustomMemoView::GetComponentText() {
  String text = Text();
  if (!FAllowExpressions) return text;
  const std::size_t at = UpperCase(text).find(u"[TOTALPAGES]");
  // 12 is the length of "[TOTALPAGES]". The replacement is made in a returned copy; the memo keeps
  // its macro.
  if (at != String::npos) text.replace(at, 12, IntToStr(FTotalPages));
  return text;
}

void TfrxCustomMemoView::ExtractMacros(TfrxPostProcessor* dictionary) {
  // Comes first, so that a text loaded from the dictionary is searched for macros as well.
  if (dictionary != nullptr) dictionary->LoadValue(this);
  if (!FAllowExpressions) return;
  // Both macros end in "#]", which no line break splits; a text without it is left as it
  // is, its lines not joined.
  bool marked = false;
  for (Integer i = 0; i < FMemo.Count() && !marked; ++i) marked = FMemo.Line(i).find(u"#]") != String::npos;
  if (!marked) return;
  String text = Text();
  bool changed = replaceMacro(text, u"[TOTALPAGES#]", IntToStr(FTotalPages));
  if (UpperCase(text).find(u"[COPYNAME#]") != String::npos) {
    TfrxVariables& globals = frxGlobalVariables();
    // Each copy has its own global variable: copy 2 reads CopyName2. If there is none, the macro
    // is replaced by nothing.
    const String name = u"CopyName" + IntToStr(FCopyNo);
    const String copyName = globals.IndexOf(name) >= 0 ? VarToStr(globals.Variables(name)) : String();
    // The call stands left of the ||, since behind a true changed it would be skipped and the copy
    // name left unreplaced.
    changed = replaceMacro(text, u"[COPYNAME#]", copyName) || changed;
  }
  if (changed) SetText(text);
}

// --- Post-processing --------------------------------------------------------------------

bool TfrxCustomMemoView::IsPostProcessAllowed() const {
  // Handling duplicates relies on the dictionary's indexes, so any mode but dmShow sends the
  // object through post-processing too.
  return TfrxView::IsPostProcessAllowed() || FDuplicates != dmShow;
}

void TfrxCustomMemoView::SaveContentToDictionary(TfrxReport* report, TfrxPostProcessor* postProcessor) {
  const String bandName = Parent() != nullptr ? Parent()->Name() : String();
  String text;
  if (IsDataField() && report != nullptr) {
    // Builds a field reference such as Orders."Price" and evaluates it, so the field's present
    // value is stored and not the memo's text.
    text = VarToStr(report->Calc(DataSetName() + u".\"" + DataField() + u"\""));
  } else {
    text = Text();
  }
  if (text.size() >= 2 && text.compare(text.size() - 2, 2, u"\r\n") == 0) text.resize(text.size() - 2);
  const bool dedupe = IsPostProcessAllowed() && !bandName.empty();
  const Integer index =
      postProcessor->Add(bandName, Name(), false, dedupe, this, Processing()->ProcessAt(), text);
  // From here on the memo holds only the index as its text, which LoadContentFromDictionary parses
  // back. With -1 the text stays where it is.
  if (index != -1) SetText(IntToStr(index));
}

bool TfrxCustomMemoView::LoadContentFromDictionary(TfrxReport*, TfrxMacrosItem* item) {
  // A text is loaded only once. The loaded text may itself be a number, and a second pass would
  // take it for an index.
  if (item == nullptr || FMacroLoaded) return false;
  Integer v = 0;
  if (FMemo.Count() == 0 || !TryStrToInt(Trim(FMemo.Strings(0)), v)) return false;
  FMacroLoaded = true;
  // Equal neighbours are recognised by their index, not by comparing texts. For indexes 5, 5, 7
  // only the second object repeats; dmClear blanks it, while dmHide and dmMerge return true so
  // that the caller drops it.
  const bool repeats = item->FLastIndex == v;
  SetText(FDuplicates == dmClear && repeats ? String() : item->GetItem(v));
  bool drop = false;
  if (repeats && (FDuplicates == dmHide || FDuplicates == dmClear || FDuplicates == dmMerge)) {
    if (FDuplicates == dmMerge && item->FComponent != nullptr) {
      TfrxComponent* first = item->FComponent;
      // Stretches the first object of the run down to the bottom of this one: with tops at 100 and
      // 140 and a height of 20 here, it becomes 60 high. FComponent stays on the first object, so
      // each further repeat extends the same one.
      first->SetHeight(AbsTop() - first->AbsTop() + Height());
    }
    drop = FDuplicates == dmHide || FDuplicates == dmMerge;
  }
  if (!repeats) item->FComponent = this;
  item->FLastIndex = v;
  return drop;
}

// Evaluates the object's text late and stores the result in the item's newest entry, so the item
// must hold at least one. Text and current object are put back on both paths, with or without an
// error, because the text with its expressions is needed for the next evaluation.
void TfrxCustomMemoView::ProcessDictionary(TfrxMacrosItem* item, TfrxReport* report, TfrxPostProcessor*) {
  const Integer n = item->Count();
  const String savedText = Text();
  const String savedObject = report->CurObject();
  report->SetCurObject(Name());
  try {
    GetData();
    // The totals are complete now, so the object's after-data handler is told.
    report->DoNotifyEvent(this, OnAfterData);
    item->SetItem(n - 1, diffText(FMemo));
  } catch (...) {
    SetText(savedText);
    report->SetCurObject(savedObject);
    throw;
  }
  SetText(savedText);
  report->SetCurObject(savedObject);
}

// --- Differences ------------------------------------------------------------------------

String TfrxCustomMemoView::Diff(TfrxComponent* component) {
  String s = TfrxView::Diff(component);
  auto* m = asClass<TfrxCustomMemoView>(component);
  if (m == nullptr) return s;
  const auto ordinal = [](auto value) { return IntToStr(static_cast<Integer>(value)); };
  if (FAutoWidth != m->FAutoWidth) attribute(s, u"AutoWidth", boolText(FAutoWidth));
  if (FloatsDiffer(FCharSpacing, m->FCharSpacing)) attribute(s, u"CharSpacing", floatText(FCharSpacing));
  if (FloatsDiffer(FGapX, m->FGapX)) attribute(s, u"GapX", floatText(FGapX));
  if (FloatsDiffer(FGapY, m->FGapY)) attribute(s, u"GapY", floatText(FGapY));
  if (FHAlign != m->FHAlign) attribute(s, u"HAlign", ordinal(FHAlign));
  if (FloatsDiffer(FLineSpacing, m->FLineSpacing)) attribute(s, u"LineSpacing", floatText(FLineSpacing));
  if (FUseDefaultCharset != m->FUseDefaultCharset) attribute(s, u"UseDefaultCharset", boolText(FUseDefaultCharset));
  // The text goes into the attribute as it is escaped, with no escaped copy between; a
  // single line, the usual text, is read where it lies.
  s += u" u=\"";
  if (FMemo.Count() == 1) AppendXMLEscaped(s, FMemo.Line(0));
  else AppendXMLEscaped(s, diffText(FMemo));
  s += u'"';
  if (!Hint().empty()) attribute(s, u"Hint", XMLEscapeText(Hint()));
  if (FloatsDiffer(FParagraphGap, m->FParagraphGap)) attribute(s, u"ParagraphGap", floatText(FParagraphGap));
  if (FRotation != m->FRotation) attribute(s, u"Rotation", IntToStr(FRotation));
  if (FRTLReading != m->FRTLReading) attribute(s, u"RTLReading", boolText(FRTLReading));
  if (FUnderlinesTextMode != m->FUnderlinesTextMode) attribute(s, u"UnderlinesTextMode", ordinal(FUnderlinesTextMode));
  if (FVAlign != m->FVAlign) attribute(s, u"VAlign", ordinal(FVAlign));
  if (FWordWrap != m->FWordWrap) attribute(s, u"WordWrap", boolText(FWordWrap));
  if (FFormats.Count() == 1) {
    TfrxFormat* mine = FFormats.Items(0);
    TfrxFormat* theirs = m->DisplayFormat();
    if (mine->Kind() != theirs->Kind()) attribute(s, u"DisplayFormat.Kind", ordinal(mine->Kind()));
    if (textsDiffer(mine->DecimalSeparator(), theirs->DecimalSeparator())) {
      attribute(s, u"DisplayFormat.DecimalSeparator", XMLEscapeText(mine->DecimalSeparator()));
    }
    if (textsDiffer(mine->ThousandSeparator(), theirs->ThousandSeparator())) {
      attribute(s, u"DisplayFormat.ThousandSeparator", XMLEscapeText(mine->ThousandSeparator()));
    }
    if (textsDiffer(mine->FormatStr(), theirs->FormatStr())) {
      attribute(s, u"DisplayFormat.FormatStr", XMLEscapeText(mine->FormatStr()));
    }
  }
  if (FFirstParaBreak) attribute(s, u"FirstParaBreak", u"1");
  if (FLastParaBreak) attribute(s, u"LastParaBreak", u"1");
  // The next part of a split text starts where this one ended.
  FFirstParaBreak = FLastParaBreak;
  FLastParaBreak = false;
  return s;
}

void RegisterMemoClasses() {
  RegisterClasses({&TfrxCustomMemoView::StaticClass(), &TfrxMemoView::StaticClass(), &TfrxSysMemoView::StaticClass(),
                   &TfrxObjectProcessing::StaticClass()});
}

}  // namespace velmora::report
