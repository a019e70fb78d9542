#pragma once
// The report engine's UTF-16 string list, which holds memo texts, laid-out lines and the
// resource table's texts, and the conversions between UTF-16 and 8-bit text by font
// character set.

#include <string_view>
#include <vector>

#include "platform/rtl/Collation.h"
#include "platform/rtl/StringList.h"

namespace velmora::rtl {
class TReader;
}

namespace velmora::report {

using rtl::AnsiString;
using rtl::Cardinal;
using rtl::Integer;
using rtl::String;

// Out-of-range reads give empty values; an out-of-range Insert or Put raises Exception
// "Wide String Out of Bounds"; Delete with a bad index raises EListError.
class TfrxWideStrings : public rtl::TStrings {
  VELMORA_CLASS(TfrxWideStrings, rtl::TStrings)

 public:
  TfrxWideStrings() = default;
  ~TfrxWideStrings() override;

  Integer Add(const String& s) override;
  Integer AddObject(const String& s, rtl::TObject* object) override;
  void AddStrings(const rtl::TStrings* strings) override;
  // Inside the list the string at index is replaced (its reference kept); at Count the
  // string is appended.
  void InsertObject(Integer index, const String& s, rtl::TObject* object) override;
  void Delete(Integer index) override;
  void Clear() override;
  // Case-sensitive.
  Integer IndexOf(const String& s) const override;
  void Assign(rtl::TPersistent* source) override;
  // The line at index, 0 <= index < Count(), read in place: drawing reads every line of
  // every text on a page, and Strings copies each.
  const String& Line(Integer index) const { return entry(static_cast<std::size_t>(index)).text; }

  // The bytes from the stream's position on: UTF-16 LE after an FF FE mark, else 8-bit
  // text in the system code page.
  void LoadFromStream(rtl::TStream* stream) override;
  // UTF-16 LE without a mark (wide memo fields of datasets).
  void LoadFromWStream(rtl::TStream* stream);
  // UTF-16 LE behind an FF FE mark, so that LoadFromStream reads it back.
  void SaveToStream(rtl::TStream* stream) const override;
  void LoadFromFile(const String& fileName) override;
  void SaveToFile(const String& fileName) const override;
  // The text GetTextStr gives, written over `text` so that its room is used again.
  void TextInto(String& text) const;
  // As SetText, from text that need not be a String of its own.
  void SetTextView(std::u16string_view text);

 protected:
  String Get(Integer index) const override;
  Integer GetCount() const override { return static_cast<Integer>(lineCount()); }
  rtl::TObject* GetObject(Integer index) const override;
  void Put(Integer index, const String& s) override;
  void PutObject(Integer index, rtl::TObject* object) override;
  String GetTextStr() const override;
  // Lines end at CR, LF or U+2028; one CR, one LF and one U+2028 are skipped after each
  // line. A NUL is dropped and the text after it kept.
  void SetTextStr(const String& text) override;
  void AssignTo(rtl::TPersistent* dest) override;
  // "Strings" and "UTF8" are read; "UTF8W" is read and written.
  void DefineProperties(rtl::TFiler& filer) override;
  bool StoresItself() const override { return true; }

 private:
  struct Entry {
    String text;
    rtl::TObject* object = nullptr;
  };
  void readStrings(rtl::TReader& reader, bool utf8Bytes);
  std::size_t lineCount() const { return hasFirstLine_ ? 1 + moreLines_.size() : 0; }
  Entry& entry(std::size_t index) { return index == 0 ? firstLine_ : moreLines_[index - 1]; }
  const Entry& entry(std::size_t index) const { return index == 0 ? firstLine_ : moreLines_[index - 1]; }
  Entry& appendLine();
  // Keeps the first count lines.
  void truncateLines(std::size_t count);

  // Most texts are one line (a memo's value on a rebuilt page): it lives in the object, so
  // that setting it allocates no list; the lines after it are kept in moreLines_.
  Entry firstLine_;
  bool hasFirstLine_ = false;
  std::vector<Entry> moreLines_;
};

// The code page of a font character set: 1 the ANSI page, 77 the Macintosh page (2), 255
// the OEM page (1), others by TranslateCharsetInfo; an unknown set raises EOSError.
Cardinal CharsetToCodePage(Cardinal charset);
// CodePage 0 means CharsetToCodePage(Charset); text that does not convert gives "".
String AnsiToWideByCharset(const AnsiString& text, Cardinal charset, Cardinal codePage = 0);
AnsiString WideToAnsiByCharset(const String& text, Cardinal charset, Cardinal codePage = 0);
// A locale identifier for a font character set; the thread's locale for other sets.
rtl::LCID CharsetToLocale(Cardinal charset);

}  // namespace velmora::report
