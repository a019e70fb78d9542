// Default values of a new record: literal defaults need no server; the others are asked of
// the updater, and what it cannot evaluate goes to the server in one query.
#include "dac/access/DBAccessDataSet.h"
#include "dac/access/DBAccessUpdater.h"
#include "dac/core/CRParser.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {

namespace {
constexpr const char16_t* SSelectDefaultValuesCaption = u"Select default values";
}  // namespace

// Accepts one literal, optionally wrapped in parentheses: ((1.5)) counts open to 2, takes 1.5 as
// Value, and the two closing lexemes bring open back to 0. A function call or an operator returns
// false, which sends the expression on to the updater. Value may already be overwritten when the
// result is false, as with 1+2, so use it only on true.
bool TCustomDADataSet::ParseDefaultExpression(const String& Expression, bool Numeric, String& Value) const {
  std::unique_ptr<TSQLParser> parser = GetParserClass()(Expression);
  parser->SetOmitBlank(true);
  parser->SetOmitComment(true);
  parser->SetQuotedString(false);
  parser->SetDecSeparator(u'.');
  String lexem;
  Integer code = parser->GetNext(lexem);
  Integer open = 0;
  for (; code != LexEnd && lexem == u"("; code = parser->GetNext(lexem)) ++open;
  // Text with nothing but blanks or comments counts as an empty literal, so it never reaches the
  // updater or the server.
  if (code == LexEnd) {
    Value.clear();
    return true;
  }
  const bool number = code == LexNumber;
  const bool boolean = (code == LexIdentifier || code >= 100) &&
                       (rtl::SameText(lexem, u"true") || rtl::SameText(lexem, u"false"));
  if (!number && code != LexString && !boolean) return false;
  Value = lexem;
  for (code = parser->GetNext(lexem); code != LexEnd; code = parser->GetNext(lexem)) {
    if (lexem != u")") return false;
    --open;
  }
  // A missing closing parenthesis leaves open above 0 and a surplus one takes it below; neither is
  // a literal.
  if (open != 0) return false;
  const Char separator = rtl::FormatSettings().DecimalSeparator;
  // The parser reads a dot, but the text is handed back with the current format settings: with a
  // comma separator 1.5 becomes 1,5. Numeric extends this to a quoted number meant for a numeric
  // field; other strings keep their dots.
  if ((number || Numeric) && separator != u'.') {
    const std::size_t dot = Value.find(u'.');
    if (dot != String::npos) Value[dot] = separator;
  }
  return true;
}

void TCustomDADataSet::ApplyDefaultExpressions() {
  // The flag covers the whole pass, including the server query, and is cleared on both the normal
  // and the exception path.
  SetInSettingDefaultExpressionValues(true);
  try {
    String queried;
    std::vector<db::TField*> queriedFields;
    for (db::TField* field : Fields()) {
      const String expression = field->DefaultExpression();
      if (expression.empty()) continue;
      const bool numeric = dynamic_cast<db::TNumericField*>(field) != nullptr;
      String literal;
      if (ParseDefaultExpression(expression, numeric, literal)) {
        if (numeric) {
          field->SetAsString(literal);
        } else {
          field->SetValue(rtl::Variant(literal));
        }
        continue;
      }
      rtl::Variant value;
      if (GetUpdater()->GetDefaultExpressionValue(expression, value)) {
        field->SetValue(value);
        continue;
      }
      // The text and the field list grow together, so the position of an expression in the query
      // is the index of its field. Two leftovers f() and g() give "f(), g()" and a single round
      // trip.
      queried += (queried.empty() ? u"" : u", ") + expression;
      queriedFields.push_back(field);
    }
    if (!queried.empty()) selectDefaultValues(queried, queriedFields);
  } catch (...) {
    SetInSettingDefaultExpressionValues(false);
    throw;
  }
  SetInSettingDefaultExpressionValues(false);
}

void TCustomDADataSet::selectDefaultValues(const String& Values, const std::vector<db::TField*>& Fields) {
  TDADataSetUpdater* updater = GetUpdater();
  const String sql = GetDataSetService()->SQLGenerator()->GenerateSelectValues(Values);
  updater->SetUpdateQuery(stCustom);
  auto* query = dynamic_cast<TCustomDADataSet*>(updater->UpdateQuery());
  VELMORA_ASSERT(query != nullptr, u"DBAccess: default values need a dataset as the update query");
  query->SQL().SetText(sql);
  // Taken before the try block, so a failed BeginConnection is not answered with an EndConnection.
  BeginConnection(true);
  try {
    Cardinal messageID = 0;
    traceStatement(SSelectDefaultValuesCaption, sql, nullptr, true, messageID);
    query->Open();
    traceStatement(SSelectDefaultValuesCaption, sql, nullptr, false, messageID);
    // Columns are matched to fields by position. The double bound means that a result with fewer
    // columns leaves the remaining fields as they are.
    for (std::size_t n = 0; n < Fields.size() && static_cast<Integer>(n) < query->Fields().Count(); ++n)
      Fields[n]->SetValue(query->Fields()[static_cast<Integer>(n)]->Value());
    query->Close();
  } catch (...) {
    // The query is closed while the connection is still held, and only then is the connection
    // given back.
    if (query->Active()) query->Close();
    EndConnection();
    throw;
  }
  EndConnection();
}

}  // namespace velmora::dac
