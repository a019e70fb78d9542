/*
 * Writes a dataset as an XML rowset: first a schema with one s:AttributeType per column, then one
 * z:row per record with the values as attributes. SaveToXML drives it all, choosing the columns
 * and their XML names once and using that list for both parts. The schema details come from
 * WriteFieldXMLAttributeType and WriteFieldXMLDataType, the value texts from GetFieldXMLValue,
 * which avoids the locale's decimal separator. The dataset's own cursor is moved while reading, so
 * its position and open state are restored at the end, also after an error.
 */
#include <memory>

#include "dac/core/MemDS.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {

namespace {

// Stricter than XML itself: only ASCII letters, digits and underscores pass, and a digit may not
// come first. "Order_1" is accepted, "Order No" and "1st" are not and get an alias in SaveToXML.
bool isXmlName(const String& name) {
  if (name.empty()) return false;
  auto letter = [](Char c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_'; };
  if (!letter(name[0])) return false;
  for (Char c : name)
    if (!letter(c) && !(c >= u'0' && c <= u'9')) return false;
  return true;
}

// Texts are written with "." whatever the locale's separator is.
String pointDecimal(String text) {
  const Char separator = rtl::FormatSettings().DecimalSeparator;
  if (separator == u'.') return text;
  // Replacing the first match is enough, as a number has one decimal separator: "1234,5" becomes
  // "1234.5".
  std::size_t at = text.find(separator);
  if (at != String::npos) text[at] = u'.';
  return text;
}

String twoDigits(Word value) {
  String text = rtl::IntToStr(value);
  return text.size() < 2 ? u"0" + text : text;
}

String dateText(TDateTime value) {
  Word year = 0, month = 0, day = 0;
  rtl::DecodeDate(value, year, month, day);
  // Padding keeps the year at four digits at least, so 5 March 987 is written as 0987-03-05.
  String text = rtl::IntToStr(year);
  while (text.size() < 4) text.insert(text.begin(), u'0');
  return text + u"-" + twoDigits(month) + u"-" + twoDigits(day);
}

// Milliseconds are decoded but not written: 08:05:09.750 gives 08:05:09.
String timeText(TDateTime value) {
  Word hour = 0, minute = 0, second = 0, msec = 0;
  rtl::DecodeTime(value, hour, minute, second, msec);
  return twoDigits(hour) + u":" + twoDigits(minute) + u":" + twoDigits(second);
}

// Each byte takes two characters, so three bytes give a text of six; an empty array gives an empty
// text without calling the converter.
String hexText(const TBytes& bytes) {
  String text(bytes.size() * 2, u'0');
  if (!bytes.empty()) BytesToHexWide(bytes.data(), text.data(), static_cast<Integer>(bytes.size()));
  return text;
}

bool isBlobClass(const db::TField* field) { return dynamic_cast<const db::TBlobField*>(field) != nullptr; }

}  // namespace

// Attributes go to the element that is open, so this must run before s:datatype is started. A
// column with an alias gets, say, name="c1" and its real name in rs:name. A read-only field gets
// neither rs:nullable nor rs:writeunknown.
void TDataSetService::WriteFieldXMLAttributeType(db::TField* Field, const TFieldDesc& FieldDesc,
                                                 XmlTextWriter& Writer, const String& FieldAlias) {
  Writer.WriteAttributeString(u"name", FieldAlias.empty() ? FieldDesc.Name() : FieldAlias);
  if (!FieldAlias.empty()) Writer.WriteAttributeString(u"rs:name", FieldDesc.Name());
  Writer.WriteAttributeString(u"rs:number", rtl::IntToStr(FieldDesc.FieldNo()));
  if (!Field->Required() && !Field->ReadOnly()) Writer.WriteAttributeString(u"rs:nullable", u"true");
  if (!Field->ReadOnly()) Writer.WriteAttributeString(u"rs:writeunknown", u"true");
  if (!FieldDesc.ActualName().empty()) Writer.WriteAttributeString(u"rs:basecolumn", FieldDesc.ActualName());
  if (FieldDesc.IsKey()) Writer.WriteAttributeString(u"rs:keycolumn", u"true");
  if (FieldDesc.IsAutoIncrement()) Writer.WriteAttributeString(u"rs:autoincrement", u"true");
}

// Expects s:datatype to be the open element. The lambdas share the attribute sets that several
// types have in common; Length goes out as precision or text length, Size as the storage length.
void TDataSetService::WriteFieldXMLDataType(db::TField* Field, const TFieldDesc& FieldDesc, XmlTextWriter& Writer,
                                            const String&) {
  auto attribute = [&Writer](const String& name, const String& value) { Writer.WriteAttributeString(name, value); };
  const String length = rtl::IntToStr(FieldDesc.Length());
  const String size = rtl::IntToStr(FieldDesc.Size());
  const String scale = rtl::IntToStr(FieldDesc.Scale());
  // The field's class decides here, not the column's data type, so a string column shown through a
  // blob field is marked long too. A Fixed column is never marked.
  auto longRule = [&] {
    if (isBlobClass(Field) && !FieldDesc.Fixed()) attribute(u"rs:long", u"true");
  };
  auto sizedNumber = [&](const String& type, const String& precision) {
    attribute(u"dt:type", type);
    attribute(u"dt:maxLength", size);
    attribute(u"rs:precision", precision);
  };
  auto scaled = [&](const String& type, const String& dbType) {
    attribute(u"dt:type", type);
    if (!dbType.empty()) attribute(u"rs:dbtype", dbType);
    attribute(u"dt:maxLength", size);
    attribute(u"rs:scale", scale);
    attribute(u"rs:precision", length);
  };
  const Word dataType = FieldDesc.DataType();
  switch (dataType) {
    case dtUnknown:
    case dtVariant: attribute(u"dt:type", u"string"); break;
    case dtAStr:
    case dtExtAStr:
      attribute(u"dt:type", u"string");
      attribute(u"dt:maxLength", length);
      attribute(u"rs:dbtype", u"str");
      longRule();
      break;
    case dtWStr:
    case dtExtWStr:
      attribute(u"dt:type", u"string");
      attribute(u"dt:maxLength", length);
      longRule();
      break;
    case dtMemo:
      attribute(u"dt:type", u"string");
      attribute(u"dt:maxLength", u"2147483647");
      attribute(u"rs:dbtype", u"str");
      longRule();
      break;
    case dtWideMemo:
      attribute(u"dt:type", u"string");
      attribute(u"dt:maxLength", u"2147483647");
      longRule();
      break;
    case dtInt8: sizedNumber(u"i1", length); break;
    // The precision is the digit count of the type's largest value, not the column's length: 32767
    // has 5 digits, 2147483647 has 10.
    case dtInt16: sizedNumber(u"i2", u"5"); break;
    case dtInt32: sizedNumber(u"int", u"10"); break;
    case dtInt64: sizedNumber(u"i8", u"19"); break;
    case dtUInt8: sizedNumber(u"ui1", length); break;
    case dtUInt16: sizedNumber(u"ui2", length); break;
    case dtUInt32: sizedNumber(u"ui4", length); break;
    case dtUInt64: sizedNumber(u"ui8", u"19"); break;
    case dtSingle:
    case dtFloat:
    case dtExtended:
      // r4 needs both a length of at most 7 and a size of at most 4. Length 5 with size 8 is
      // therefore written as float.
      if (FieldDesc.Length() > 7 || FieldDesc.Size() > 4) {
        attribute(u"dt:type", u"float");
        attribute(u"dt:maxLength", size);
      } else {
        attribute(u"dt:type", u"r4");
        attribute(u"dt:maxLength", u"4");
      }
      attribute(u"rs:precision", length);
      break;
    case dtCurrency:
    case dtBCD:
      attribute(u"dt:type", u"number");
      attribute(u"rs:dbtype", u"currency");
      attribute(u"dt:maxLength", size);
      attribute(u"rs:precision", length);
      break;
    case dtFMTBCD:
      attribute(u"dt:type", u"number");
      attribute(u"rs:dbtype", u"numeric");
      attribute(u"dt:maxLength", size);
      attribute(u"rs:scale", scale);
      attribute(u"rs:precision", length);
      break;
    case dtDate: scaled(u"date", String()); break;
    case dtTime: scaled(u"time", String()); break;
    case dtDateTime: scaled(u"datetime", u"variantdate"); break;
    case dtSQLTimeStamp: scaled(u"datetime", u"timestamp"); break;
    case dtBool:
      attribute(u"dt:type", u"boolean");
      attribute(u"dt:maxLength", size);
      break;
    case dtBytes:
    case dtVarBytes:
    case dtExtVarBytes:
      attribute(u"dt:type", u"bin.hex");
      attribute(u"dt:maxLength", length);
      longRule();
      break;
    case dtBlob:
      attribute(u"dt:type", u"bin.hex");
      attribute(u"dt:maxLength", u"2147483647");
      longRule();
      break;
    case dtGuid:
      attribute(u"dt:type", u"uuid");
      attribute(u"dt:maxLength", u"38");
      break;
    // Types without a case, dtSQLTimeStampOffset among them, end the whole export here, after part
    // of the schema has already been passed to the writer.
    default: db::DatabaseError(u"Data type is not supported", FDataSet);
  }
  if (FieldDesc.Fixed() && dataType != dtUnknown && dataType != dtVariant) attribute(u"rs:fixedlength", u"true");
  // Counterpart of rs:nullable in WriteFieldXMLAttributeType: a writable field gets one of the
  // two, a read-only field neither.
  if (Field->Required() && !Field->ReadOnly()) attribute(u"rs:maybenull", u"false");
}

// Does not test for null; SaveToXML leaves null fields out before calling.
void TDataSetService::GetFieldXMLValue(db::TField* Field, const TFieldDesc& FieldDesc, String& Value) {
  switch (FieldDesc.DataType()) {
    case dtInt8:
    case dtInt16:
    case dtInt32:
    case dtInt64:
    case dtUInt8:
    case dtUInt16:
    case dtUInt32:
    case dtUInt64: Value = Field->AsString(); break;
    case dtSingle:
    case dtExtended:
      // A declared length or scale controls the formatting; when both are 0 there is nothing to
      // format by, and FloatToStr decides.
      Value = FieldDesc.Length() != 0 || FieldDesc.Scale() != 0
                  ? rtl::FloatToStrF(Field->AsFloat(), rtl::ffGeneral, FieldDesc.Length(), FieldDesc.Scale())
                  : rtl::FloatToStr(Field->AsFloat());
      Value = pointDecimal(Value);
      break;
    case dtFloat:
      // Here the scale alone decides, and it fixes the number of decimals: with length 10 and
      // scale 2, 3.5 is written as 3.50.
      Value = FieldDesc.Scale() != 0
                  ? rtl::FloatToStrF(Field->AsFloat(), rtl::ffFixed, FieldDesc.Length(), FieldDesc.Scale())
                  : rtl::FloatToStr(Field->AsFloat());
      Value = pointDecimal(Value);
      break;
    case dtCurrency:
    case dtBCD: Value = pointDecimal(rtl::CurrToStr(Field->AsCurrency())); break;
    case dtFMTBCD: Value = pointDecimal(db::BcdToStr(Field->AsBCD())); break;
    case dtDate: Value = dateText(Field->AsDateTime()); break;
    case dtTime: Value = timeText(Field->AsDateTime()); break;
    case dtDateTime:
    // Both halves are joined in the ISO 8601 manner, as in 2024-03-05T08:05:09, without a time
    // zone.
    case dtSQLTimeStamp: Value = dateText(Field->AsDateTime()) + u"T" + timeText(Field->AsDateTime()); break;
    case dtBool: Value = Field->AsBoolean() ? u"True" : u"False"; break;
    case dtBytes:
    case dtVarBytes:
    case dtExtVarBytes: Value = hexText(Field->AsBytes()); break;
    case dtBlob: {
      TBytes bytes;
      // The bytes are read from the record's blob object and not through the field. Without an
      // object the value is an empty text. Memo types do not come here but take the default
      // branch.
      if (TBlob* blob = FDataSet->GetBlob(FieldDesc)) {
        bytes.resize(blob->Size());
        if (!bytes.empty()) blob->Read(0, static_cast<Cardinal>(bytes.size()), bytes.data());
      }
      Value = hexText(bytes);
      break;
    }
    default: Value = Field->AsString(); break;
  }
}

void TDataSetService::SaveToXML(rtl::TStream* Destination) {
  const bool wasActive = FDataSet->Active();
  FDataSet->DisableControls();
  db::TBookmark bookmark;
  std::vector<String> aliases;
  // Declared outside the try block so that restore can release them on the error path as well.
  std::unique_ptr<StreamWriter> streamWriter;
  std::unique_ptr<XmlTextWriter> writer;
  auto restore = [&] {
    // The XML writer holds a plain pointer to the stream writer, so it has to go first.
    writer.reset();
    streamWriter.reset();
    // A dataset that was closed on entry is closed again; one that was open returns to its record
    // if the bookmark still holds.
    if (!wasActive) FDataSet->Close();
    else if (!bookmark.empty() && FDataSet->BookmarkValid(bookmark)) FDataSet->GotoBookmark(bookmark);
    FDataSet->EnableControls();
  };
  try {
    // Opening inside the try block means that a failed Open also reaches restore and enables the
    // controls again.
    FDataSet->Open();
    if (!FDataSet->IsEmpty()) bookmark = FDataSet->GetBookmark();
    streamWriter = std::make_unique<StreamWriter>(Destination, Encoding::UTF8());
    writer = std::make_unique<XmlTextWriter>(streamWriter.get());
    writer->SetQuoteChar(u'\'');
    writer->SetFormatting(fmtIndented);
    writer->SetIndentation(2);
    writer->SetIndentChar(u' ');

    // The fields written, with the attribute name each gets.
    struct Column {
      db::TField* field;
      TFieldDesc* desc;
      String xmlName;
    };
    std::vector<Column> columns;
    for (db::TField* field : FDataSet->Fields()) {
      // Calculated and lookup fields are left out of both schema and rows, as are fields without a
      // column description.
      if (field->FieldKind() == db::fkCalculated || field->FieldKind() == db::fkLookup) continue;
      TFieldDesc* desc = FDataSet->GetFieldDesc(field);
      if (desc == nullptr) continue;
      String alias;
      if (!isXmlName(field->FieldName())) {
        aliases.push_back(desc->Name());
        // Numbered by alias, not by column position: fields Id, "Order No" and "Unit Price" are
        // written as Id, c1 and c2.
        alias = u"c" + rtl::IntToStr(static_cast<Integer>(aliases.size()));
      }
      columns.push_back({field, desc, alias.empty() ? field->FieldName() : alias});
    }

    writer->WriteStartElement(u"xml");
    writer->WriteAttributeString(u"xmlns:s", u"uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882");
    writer->WriteAttributeString(u"xmlns:dt", u"uuid:C2F41010-65B3-11d1-A29F-00AA00C14882");
    writer->WriteAttributeString(u"xmlns:rs", u"urn:schemas-microsoft-com:rowset");
    writer->WriteAttributeString(u"xmlns:z", u"#RowsetSchema");
    writer->WriteStartElement(u"s:Schema");
    writer->WriteAttributeString(u"id", u"RowsetSchema");
    writer->WriteStartElement(u"s:ElementType");
    writer->WriteAttributeString(u"name", u"row");
    writer->WriteAttributeString(u"content", u"eltOnly");
    writer->WriteAttributeString(u"rs:updatable", u"true");
    for (const Column& column : columns) {
      // An empty alias tells the schema methods that the field name was usable as it stands.
      const String alias = column.xmlName == column.field->FieldName() ? String() : column.xmlName;
      writer->WriteStartElement(u"s:AttributeType");
      WriteFieldXMLAttributeType(column.field, *column.desc, *writer, alias);
      writer->WriteStartElement(u"s:datatype");
      WriteFieldXMLDataType(column.field, *column.desc, *writer, alias);
      writer->WriteEndElement();
      writer->WriteFullEndElement();
    }
    writer->WriteStartElement(u"s:extends");
    writer->WriteAttributeString(u"type", u"rs:rowbase");
    writer->WriteEndElement();
    // Closes s:ElementType; the next call closes s:Schema. Both must be closed before rs:data
    // starts, which makes the data a sibling of the schema.
    writer->WriteFullEndElement();
    writer->WriteFullEndElement();

    writer->WriteStartElement(u"rs:data");
    FDataSet->First();
    while (!FDataSet->Eof()) {
      writer->WriteStartElement(u"z:row");
      for (const Column& column : columns) {
        // Null is expressed by a missing attribute, which keeps it apart from an empty text.
        if (column.field->IsNull()) continue;
        String value;
        GetFieldXMLValue(column.field, *column.desc, value);
        writer->WriteAttributeString(column.xmlName, value);
      }
      writer->WriteEndElement();
      FDataSet->Next();
    }
    // Closes rs:data, then the root element.
    writer->WriteFullEndElement();
    writer->WriteFullEndElement();
    // Closing inside the try block lets an error while finishing the output pass through the same
    // cleanup as the others.
    writer->Close();
  } catch (...) {
    restore();
    throw;
  }
  restore();
}

void TMemDataSet::SaveToXML(rtl::TStream* Destination) { DataSetService()->SaveToXML(Destination); }

void TMemDataSet::SaveToXML(const String& FileName) {
  // The file is created before the dataset is read, so a failed export can leave an incomplete
  // file behind, and an existing one is replaced in any case.
  rtl::TFileStream stream(FileName, rtl::fmCreate);
  SaveToXML(&stream);
}

}  // namespace velmora::dac
