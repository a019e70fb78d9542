/*
 * Helpers that the report engine shares: error messages, rectangle overlap, streams as checksums
 * or hex text, splitting and number parsing, bracketed expressions, component paths and the
 * storing of collections. Most are independent functions without state of their own. Two groups
 * must stay in step: ComponentFullName builds the paths that FindComponentByPath resolves, and
 * each collection writer has a reader that expects exactly its layout. The collection functions
 * get their serializer from withSerializer, so that items read during a load go through the
 * serializer already at work.
 */
#include "report/core/frxUtils.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>

#include "platform/rtl/Files.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/MessageLoop.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/OS.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/Collection.h"
#include "platform/rtl/Filer.h"
#include "platform/rtl/Reflection.h"
#include "platform/ui/Forms.h"
#include "platform/ui/UIBackend.h"
#include "report/core/frxClass.h"
#include "report/core/frxCollections.h"
#include "report/core/frxXML.h"
#include "report/core/frxXMLSerializer.h"
#include "report/core/frxRes.h"

namespace velmora::report {

using namespace rtl;

TfrxRect MakeFrxRect(Extended left, Extended top, Extended right, Extended bottom) {
  return TfrxRect{left, top, right, bottom};
}

TfrxPoint MakeFrxPoint(Extended x, Extended y) { return TfrxPoint{x, y}; }

// Without a report the message is shown in a box. In simReThrow mode the call does not return, so
// callers must be ready for an exception, while simSilent drops the message.
void ReportErrorMessage(TfrxReport* report, const String& msg) {
  const TfrxSilentMode mode = report != nullptr ? report->NewSilentMode() : simMessageBoxes;
  switch (mode) {
    case simMessageBoxes:
      ShowErrorBox(msg);
      break;
    case simReThrow:
      throw Exception(msg);
    case simSilent:
      break;
  }
}

void ShowErrorBox(const String& text) { MessageBox(text, GetResources().Get(u"mbError"), MB_OK | MB_ICONERROR); }

// Without an application object the answer is yes, and an unattended one means no. Otherwise it is
// no only when a user interface backend is registered but the application has none.
bool ReportCanAsk() {
  const ui::TApplication* application = ui::Application;
  if (application == nullptr) return true;
  if (application->Unattended()) return false;
  return application->Backend() != nullptr || !ui::RegisteredUIBackend();
}

TfrxRectArea::TfrxRectArea(const TfrxComponent* c)
    : X(c->AbsLeft()), Y(c->AbsTop()), X1(c->AbsLeft() + c->Width()), Y1(c->AbsTop() + c->Height()) {}

TfrxRectArea::TfrxRectArea(Extended left, Extended top, Extended right, Extended bottom)
    : X(left), Y(top), X1(right), Y1(bottom) {}

// The edges must overlap by more than 1e-4, so that rounding does not make neighbours collide. The
// spans 0 to 10 and 10 to 20 only touch: 10 < 9.9999 fails and the result is false.
bool TfrxRectArea::InterceptsX(const TfrxRectArea& a) const { return a.X < X1 - 1e-4 && a.X1 > X + 1e-4; }

bool TfrxRectArea::InterceptsY(const TfrxRectArea& a) const { return a.Y < Y1 - 1e-4 && a.Y1 > Y + 1e-4; }

// Only the horizontal span is filled in and both Y values are 0. The spans 0 to 10 and 6 to 20
// give 6 to 10; without an overlap the result is nullptr.
std::unique_ptr<TfrxRectArea> TfrxRectArea::InterceptX(const TfrxRectArea& a) const {
  if (!InterceptsX(a)) return nullptr;
  return std::make_unique<TfrxRectArea>(std::max(X, a.X), 0, std::min(X1, a.X1), 0);
}

std::unique_ptr<TfrxRectArea> TfrxRectArea::InterceptY(const TfrxRectArea& a) const {
  if (!InterceptsY(a)) return nullptr;
  return std::make_unique<TfrxRectArea>(0, std::max(Y, a.Y), 0, std::min(Y1, a.Y1));
}

bool FloatsDiffer(Extended a, Extended b) { return std::fabs(a - b) > 1e-4; }

namespace {

// The whole stream from position 0, in chunks, leaving the position where it was.
template <class Visit>
void readWhole(TStream* stream, Visit visit) {
  const Int64 saved = stream->Position();
  stream->SetPosition(0);
  Byte buffer[65536];
  try {
    // A read may return fewer bytes than asked for, so only a count of 0 or less ends the loop.
    // The visitor sees pieces of differing size and has to carry its own state from one to the
    // next.
    for (;;) {
      const Integer n = stream->Read(buffer, sizeof buffer);
      if (n <= 0) break;
      visit(buffer, n);
    }
  } catch (...) {
    stream->SetPosition(saved);
    throw;
  }
  stream->SetPosition(saved);
}

int hexDigit(Char c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  throw EConvertError(u"'" + String(1, c) + u"' is not a valid hexadecimal digit");
}

}  // namespace

Cardinal ComputeStreamCrc(TStream* stream) {
  // This call returns zlib's starting value. Each chunk continues from the previous result, so the
  // chunk size has no effect on the checksum.
  uLong crc = crc32(0, nullptr, 0);
  readWhole(stream, [&crc](const Byte* bytes, Integer n) { crc = crc32(crc, bytes, static_cast<uInt>(n)); });
  return static_cast<Cardinal>(crc);
}

String StreamToHexText(TStream* stream) {
  static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  String text;
  readWhole(stream, [&text](const Byte* bytes, Integer n) {
    for (Integer i = 0; i < n; ++i) {
      // The high half comes first, so the byte 3F becomes "3F", the order HexTextToStream reads.
      text += kDigits[bytes[i] >> 4];
      text += kDigits[bytes[i] & 15];
    }
  });
  return text;
}

// Every digit is decoded before the stream is touched, so a bad digit raises and leaves the stream
// as it was. An odd last digit is not used.
void HexTextToStream(const String& text, TStream* stream) {
  TBytes bytes(text.size() / 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<Byte>(hexDigit(text[2 * i]) * 16 + hexDigit(text[2 * i + 1]));
  }
  stream->SetPosition(0);
  if (!bytes.empty()) stream->WriteBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
}

// Empty parts are dropped: "a;;b" gives a and b. Text without the separator gives an empty list,
// not a single entry, which is where this differs from SplitCommaNames.
void SplitAtSeparator(TStrings* list, const String& text, Char sep) {
  list->Clear();
  if (text.empty() || text == String(1, sep) || text.find(sep) == String::npos) return;
  std::size_t start = 0;
  // start may equal the size after a trailing separator. That pass adds nothing and moves start
  // beyond the end, which stops the loop.
  while (start <= text.size()) {
    std::size_t end = text.find(sep, start);
    if (end == String::npos) end = text.size();
    if (end > start) list->Add(text.substr(start, end - start));
    start = end + 1;
  }
}

// Empty names between separators are kept, so positions are preserved: "a,,b" gives three entries.
// A trailing separator adds none, and a text without separators is one entry.
void SplitCommaNames(const String& text, TStrings* list, Char sep) {
  list->Clear();
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(sep, start);
    if (end == String::npos) end = text.size();
    list->Add(text.substr(start, end - start));
    start = end + 1;
  }
}

Extended StrToFloatAnySep(const String& text) {
  // Read for every coordinate of every object a prepared page rebuilds: no copy of the
  // settings, one allocation.
  const TFormatSettings& settings = FormatSettings();
  String normal;
  normal.reserve(text.size());
  for (Char c : text) {
    if (c == u' ') continue;
    // Commas and dots both become the decimal separator in force, so "1 234,5" and "1234.5" read
    // alike. A text that groups its thousands with either mark would end up with two separators.
    normal += c == u',' || c == u'.' ? settings.DecimalSeparator : c;
  }
  return StrToFloat(normal, settings);
}

String FloatToShortText(Extended x) {
  // 2.5 becomes "2.50", while 3 has no fraction and stays "3".
  if (Frac(x) != 0) return Format(u"%2.2f", {static_cast<double>(x)});
  return FloatToStr(x);
}

String FloatToFixedText(Extended x, int digits, Char decimalSeparator) {
  // A copy, so the changed separators do not reach the shared settings. 1234.5 with 2 digits and a
  // comma gives "1234,50".
  TFormatSettings settings = FormatSettings();
  settings.DecimalSeparator = decimalSeparator;
  settings.ThousandSeparator = u'\0';
  return FloatToStrF(x, ffFixed, 18, digits, settings);
}

String ReplaceCharIn(const String& text, Char from, Char to) {
  String result = text;
  std::replace(result.begin(), result.end(), from, to);
  return result;
}

String SlashesToBackslashes(const String& text) { return ReplaceCharIn(text, u'/', u'\\'); }

String IfStr(bool condition, const String& a, const String& b) { return condition ? a : b; }
Integer IfInt(bool condition, Integer a, Integer b) { return condition ? a : b; }
Extended IfFloat(bool condition, Extended a, Extended b) { return condition ? a : b; }
graphics::TColor IfColor(bool condition, graphics::TColor a, graphics::TColor b) { return condition ? a : b; }

// Positions are 1-based, and i should stand on the character to test. For "<%x%>" with i = 1 the
// result is "x", i stays 1 and j ends at 5, the last character of the closing delimiter. Nested
// pairs stay inside the result: "[a[b]]" gives "a[b]". When no delimiter opens at an ordinary
// character, the result is empty and i equals j, so the caller can step on.
String GetBracketedExpression(const String& str, const String& openBracket, const String& closeBracket, int& i,
                              int& j) {
  j = i;
  if (str.empty() || static_cast<int>(str.size()) < j) return String();
  const int length = static_cast<int>(str.size());
  // Called for every character of every memo text: the first character decides most cases.
  auto matchAt = [&str, length](const String& what, int position) {
    // A delimiter that would run past the end cannot match. The test also keeps the index below in
    // range.
    if (position + static_cast<int>(what.size()) - 1 > length) return false;
    if (what.empty()) return true;
    const auto at = static_cast<std::size_t>(position - 1);
    return str[at] == what[0] && str.compare(at, what.size(), what) == 0;
  };
  int depth = 0;
  bool inDouble = false;
  bool inSingle = false;
  bool closed = false;
  for (j = i; j <= length; ++j) {
    // Delimiters inside quotes are text, so "[a + ']']" ends at the last bracket and not at the
    // quoted one.
    if (!inDouble && !inSingle) {
      if (matchAt(openBracket, j)) {
        if (depth == 0) i = j;
        ++depth;
      } else if (matchAt(closeBracket, j)) {
        --depth;
      }
    }
    const Char c = str[static_cast<std::size_t>(j - 1)];
    // Each kind of quote is ignored inside the other, so an apostrophe in a double-quoted string
    // opens nothing.
    if (c == u'"' && !inSingle) inDouble = !inDouble;
    else if (c == u'\'' && !inDouble) inSingle = !inSingle;
    // Checked after each character: depth is 0 either because the outermost pair has just closed
    // or because nothing opened at the first position.
    if (depth == 0) {
      closed = true;
      break;
    }
  }
  const int start = i + static_cast<int>(openBracket.size());
  if (!closed) {
    // Unterminated: everything after the opening delimiter.
    j = length;
    return Copy(str, start, length - start + 1);
  }
  String result = Copy(str, start, j - start);
  // j stood on the first character of the closing delimiter and moves to its last. With i equal to
  // j there was no delimiter to pass.
  if (i != j) j += static_cast<int>(closeBracket.size()) - 1;
  return result;
}

// Pages are listed in the order typed, and repeats are kept. With 8 pages "1,3,5-12" gives 1, 3,
// 5, 6, 7, 8, and a range that runs backwards, such as "7-3", gives nothing. With a total below 1
// the numbers are still converted, so malformed text raises, but no page is listed.
void ParsePageRanges(const String& text, TStrings* list, Integer total) {
  list->Clear();
  String s = StringReplace(text, u" ", u"", rfReplaceAll);
  if (s.empty()) return;
  // An open range runs to the last page: with a total of 5, "3-" becomes "3-5".
  if (s.back() == u'-') s += IntToStr(total);
  // The loop handles a part when it meets a comma, so the last one needs a comma as well.
  s += u',';
  std::size_t start = 0;
  bool range = false;
  Integer first = 0;
  for (std::size_t k = 0; k < s.size(); ++k) {
    if (s[k] == u'-') {
      first = StrToInt(s.substr(start, k - start));
      range = true;
      start = k + 1;
    } else if (s[k] == u',') {
      const Integer last = StrToInt(s.substr(start, k - start));
      start = k + 1;
      if (total < 1) {
        range = false;
        continue;
      }
      // A range is cut to the report's pages; a number outside it names no page.
      if (range) {
        for (Integer page = std::max<Integer>(first, 1); page <= std::min(last, total); ++page)
          list->Add(IntToStr(page));
      } else if (last >= 1 && last <= total) {
        list->Add(IntToStr(last));
      }
      range = false;
    }
  }
}

String TempFolderPath() { return GetTempPath(); }

String NewTempFileName() { return CreateTempFile(String(), u"rp"); }

String NewTempFileIn(const String& folder) {
  if (folder.empty()) return NewTempFileName();
  String path = folder;
  // Either kind of slash counts as the end of a folder path, so no second separator is added.
  if (path.back() != u'/' && path.back() != u'\\') path += u'\\';
  return CreateTempFile(path, u"rp");
}

String ProgramFileName() { return ExeName(); }

String ProgramFolder() { return ExtractFilePath(ExeName()); }

namespace {

bool isFormOrModule(const TComponent* c) {
  return c != nullptr && (c->InheritsFrom(u"TCustomForm") || c->InheritsFrom(u"TDataModule"));
}

bool isFrame(const TComponent* c) { return c != nullptr && c->InheritsFrom(u"TCustomFrame"); }

}  // namespace

// "Form.Query" starts from a global component and "Form.Frame.Query" goes one level deeper. A
// plain name is looked up in owner and, if that is a report, then in the report's own owner. A
// name that is not found gives nullptr, while an exception during the search comes out as
// EClassNotFound with the full path.
TComponent* FindComponentByPath(TComponent* owner, const String& name) {
  try {
    const std::size_t dot = name.find(u'.');
    if (dot != String::npos) {
      TComponent* form = FindGlobalComponent(name.substr(0, dot));
      if (form == nullptr) return nullptr;
      const String rest = name.substr(dot + 1);
      const std::size_t second = rest.find(u'.');
      if (second == String::npos) return form->FindComponent(rest);
      TComponent* frame = form->FindComponent(rest.substr(0, second));
      return frame != nullptr ? frame->FindComponent(rest.substr(second + 1)) : nullptr;
    }
    if (owner == nullptr) return nullptr;
    TComponent* found = owner->FindComponent(name);
    if (found == nullptr && dynamic_cast<TfrxReport*>(owner) != nullptr && owner->Owner() != nullptr) {
      found = owner->Owner()->FindComponent(name);
    }
    return found;
  } catch (const Exception&) {
    throw EClassNotFound(u"Missing " + name);
  }
}

String ComponentFullName(TComponent* owner, TComponent* c) {
  if (c == nullptr) return String();
  TComponent* cOwner = c->Owner();
  // For these owners the plain name is enough, because FindComponentByPath searches the same two
  // places for a name without a dot.
  if (cOwner == nullptr || cOwner == owner ||
      (dynamic_cast<TfrxReport*>(owner) != nullptr && cOwner == owner->Owner())) {
    return c->Name();
  }
  if (isFormOrModule(cOwner)) return cOwner->Name() + u"." + c->Name();
  if (isFrame(cOwner)) {
    if (cOwner->Owner() != nullptr) return cOwner->Owner()->Name() + u"." + cOwner->Name() + u"." + c->Name();
    return cOwner->Name() + u"." + c->Name();
  }
  // An owner that is no form, data module or frame cannot be written as a path, so the result is
  // empty.
  return String();
}

namespace {

// The report's serializer while it loads, else a temporary one for the report.
template <class Use>
void withSerializer(TfrxComponent* component, Use use) {
  TfrxReport* report = component != nullptr ? component->Report() : nullptr;
  if (report != nullptr && report->CurrentSerializer() != nullptr) {
    use(*report->CurrentSerializer());
    return;
  }
  TfrxXMLSerializer serializer(nullptr);
  serializer.SetOwner(report);
  use(serializer);
}

// Form descriptions written by 8-bit tools carry a character above 127 as "\x01" + (c - 128).
String decodeHighCharacters(const String& text) {
  String out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\x01' && i + 1 < text.size()) {
      // Takes two characters at once: U+0001 followed by "d" (100) gives 228. A U+0001 at the very
      // end has nothing after it and is copied unchanged.
      out += static_cast<Char>(text[++i] + 128);
    } else {
      out += text[i];
    }
  }
  return out;
}

void decodeItemStrings(TCollectionItem* item) {
  for (const TPropInfo* prop : GetPropList(*item->ClassType())) {
    if (prop->IsReadOnly()) continue;
    const TTypeKind kind = prop->PropType()->Kind;
    if (kind == tkString || kind == tkLString || kind == tkWString || kind == tkUString) {
      SetStrProp(*item, *prop, decodeHighCharacters(GetStrProp(*item, *prop)));
    } else if (kind == tkVariant) {
      const Variant value = GetVariantProp(*item, *prop);
      // Only variants that hold a string are rewritten, so numbers and other values keep their
      // type.
      if (VarIsStr(value)) SetVariantProp(*item, *prop, Variant(decodeHighCharacters(value.AsString())));
    }
  }
}

}  // namespace

// While the component is being written, each item becomes a list holding one string of attributes,
// all within an outer list. Otherwise the standard collection format is used. ReadCollectionList
// tells the two apart by the first value it meets.
void WriteCollectionList(TCollection* collection, TWriter& writer, TfrxComponent* component) {
  if (component == nullptr || !component->IsWriting()) {
    writer.WriteCollection(collection);
    return;
  }
  withSerializer(component, [&](TfrxXMLSerializer& serializer) {
    writer.WriteListBegin();
    for (int i = 0; i < collection->Count(); ++i) {
      writer.WriteListBegin();
      writer.WriteString(serializer.ObjToXML(collection->Items(i)));
      writer.WriteListEnd();
    }
    writer.WriteListEnd();
  });
}

void ReadCollectionList(TCollection* collection, TReader& reader, TfrxComponent* component) {
  if (reader.NextValue() == vaCollection) {
    reader.ReadCollection(collection);
    for (int i = 0; i < collection->Count(); ++i) decodeItemStrings(collection->Items(i));
    return;
  }
  collection->Clear();
  withSerializer(component, [&](TfrxXMLSerializer& serializer) {
    reader.ReadListBegin();
    while (!reader.EndOfList()) {
      // The inner list has to be opened and closed around its one string just as the writer nested
      // it, or the reader loses its place for the next item.
      reader.ReadListBegin();
      const String attributes = reader.ReadString();
      reader.ReadListEnd();
      serializer.ReadPersistentStr(component, collection->Add(), attributes);
    }
    reader.ReadListEnd();
  });
}

void WriteCollectionXML(TCollection* collection, const String& propName, TfrxXMLItem* parent, TCollection* ancestor,
                        TfrxComponent* component) {
  TfrxXMLItem* element = parent->Add(propName);
  auto* ancestorCollection = dynamic_cast<TfrxCollection*>(ancestor);
  withSerializer(component, [&](TfrxXMLSerializer& serializer) {
    for (int i = 0; i < collection->Count(); ++i) {
      auto* item = dynamic_cast<TfrxCollectionItem*>(collection->Items(i));
      // The partner is found by inherited name, not by position, so items may be reordered or
      // inserted in the descendant.
      TfrxCollectionItem* ancestorItem =
          item != nullptr && ancestorCollection != nullptr ? ancestorCollection->FindByName(item->InheritedName()) : nullptr;
      String text;
      if (ancestorItem != nullptr) text += u" InheritedName=\"" + XMLEscapeText(ancestorItem->InheritedName()) + u"\"";
      text += serializer.ObjToXML(collection->Items(i), String(), ancestorItem);
      if (item != nullptr && item->IsUniqueNameStored() && dynamic_cast<TfrxCollection*>(collection) != nullptr) {
        text += u" uin=\"" + IntToStr(item->UniqueIndex()) + u"\"";
      }
      // The attributes put together here start with a space, and the first one is cut off so that
      // the text begins with a name.
      element->Add(u"item")->SetText(text.empty() ? text : text.substr(1));
    }
  });
}

// In an inherited component, items that carry InheritedName update the existing item of that name
// and are skipped if it is gone. All others are added behind what the collection already holds, so
// a caller that wants only the stored items has to empty it first.
void ReadCollectionXML(TCollection* collection, TfrxXMLItem* item, TfrxComponent* component) {
  auto* frxCollection = dynamic_cast<TfrxCollection*>(collection);
  const bool inherited = component != nullptr && component->IsAncestor();
  // Items of a plain collection cannot be matched by name, so the inherited ones are removed
  // first. They would otherwise appear twice.
  if (inherited && frxCollection == nullptr) collection->Clear();
  withSerializer(component, [&](TfrxXMLSerializer& serializer) {
    for (Integer i = 0; i < item->Count(); ++i) {
      TfrxXMLItem* child = item->Items(i);
      if (!SameText(child->Name(), u"item")) continue;
      if (inherited && frxCollection != nullptr && child->PropExists(u"InheritedName")) {
        TfrxCollectionItem* existing = frxCollection->FindByName(child->Prop(u"InheritedName"));
        if (existing == nullptr) continue;
        serializer.XMLToObj(child->Text(), existing);
        existing->SetIsInherited(true);
        continue;
      }
      TCollectionItem* added = frxCollection != nullptr ? frxCollection->Add() : collection->Add();
      serializer.XMLToObj(child->Text(), added);
      auto* frxItem = dynamic_cast<TfrxCollectionItem*>(added);
      // The stored index is set after the item has been created and its properties read, so it
      // replaces whatever index the item had by then.
      if (frxItem != nullptr && frxItem->IsUniqueNameStored() && child->PropExists(u"uin")) {
        frxItem->SetUniqueIndex(StrToInt(child->Prop(u"uin")));
      }
    }
  });
}

}  // namespace velmora::report
