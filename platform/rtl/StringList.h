#pragma once
// String lists: TStrings is the abstract list of lines with an object per line and its
// text forms; TStringList keeps them in memory, optionally sorted.

#include <vector>

#include "platform/rtl/CodePages.h"
#include "platform/rtl/Events.h"
#include "platform/rtl/Object.h"
#include "platform/rtl/Persistent.h"
#include "platform/rtl/Types.h"

namespace velmora::rtl {

class TStream;

// A line's object slot also carries plain integers (flags, counters).
inline TObject* ObjectFromInt(NativeInt value) { return reinterpret_cast<TObject*>(value); }
inline NativeInt IntFromObject(const TObject* object) { return reinterpret_cast<NativeInt>(object); }

class TStrings : public TPersistent {
  VELMORA_CLASS(TStrings, TPersistent)

 public:
  ~TStrings() override = default;

  Integer Count() const { return GetCount(); }
  // Out-of-range indexes raise EStringListError "List index out of bounds (%d)".
  String Strings(Integer index) const { return Get(index); }
  void SetStrings(Integer index, const String& s) { Put(index, s); }
  TObject* Objects(Integer index) const { return GetObject(index); }
  void SetObjects(Integer index, TObject* object) { PutObject(index, object); }

  virtual Integer Add(const String& s);
  virtual Integer AddObject(const String& s, TObject* object);
  virtual void AddStrings(const TStrings* strings);
  void Insert(Integer index, const String& s) { InsertObject(index, s, nullptr); }
  virtual void InsertObject(Integer index, const String& s, TObject* object) = 0;
  virtual void Delete(Integer index) = 0;
  virtual void Clear() = 0;
  virtual void Move(Integer curIndex, Integer newIndex);
  virtual void Exchange(Integer index1, Integer index2);
  // The index of the first line equal to s by the list's comparison, or -1.
  virtual Integer IndexOf(const String& s) const;
  Integer IndexOfName(const String& name) const;
  Integer IndexOfObject(const TObject* object) const;
  // From another list: copies its lines, objects and text settings.
  void Assign(TPersistent* source) override;

  // "name=value" lines: the part before the first "=" ("" without one), and the value
  // of the first line with that name. Setting an empty value deletes the line.
  String Names(Integer index) const;
  String Values(const String& name) const;
  void SetValues(const String& name, const String& value);

  // Every line followed by CR LF. Setting splits at CR, LF or CR LF; a break at the end
  // adds no empty line.
  String Text() const { return GetTextStr(); }
  void SetText(const String& text) { SetTextStr(text); }
  // Lines joined by Delimiter; a line holding the delimiter or the quote character (or,
  // unless StrictDelimiter, a character up to space) is quoted with QuoteChar, inner
  // quotes doubled. A single empty line is written as two quote characters.
  String DelimitedText() const;
  void SetDelimitedText(const String& text);
  // DelimitedText with "," and '"', not strict.
  String CommaText() const;
  void SetCommaText(const String& text);
  Char Delimiter() const { return delimiter_; }
  void SetDelimiter(Char value) { delimiter_ = value; }
  Char QuoteChar() const { return quoteChar_; }
  void SetQuoteChar(Char value) { quoteChar_ = value; }
  bool StrictDelimiter() const { return strictDelimiter_; }
  void SetStrictDelimiter(bool value) { strictDelimiter_ = value; }

  // Change notifications are held back until the outermost EndUpdate.
  void BeginUpdate();
  void EndUpdate();

  // A byte-order mark chooses the encoding; without one the bytes are in the ANSI code
  // page. Saving writes the encoding (and mark) the list was last loaded with, else the
  // ANSI code page without a mark.
  virtual void LoadFromStream(TStream* stream);
  virtual void SaveToStream(TStream* stream) const;
  virtual void LoadFromFile(const String& fileName);
  virtual void SaveToFile(const String& fileName) const;

 protected:
  virtual String Get(Integer index) const = 0;
  virtual Integer GetCount() const = 0;
  virtual TObject* GetObject(Integer index) const;
  virtual void Put(Integer index, const String& s);
  virtual void PutObject(Integer index, TObject* object);
  virtual String GetTextStr() const;
  virtual void SetTextStr(const String& text);
  virtual void SetUpdateState(bool updating);
  // Negative, zero or positive; locale order ignoring case unless a list says otherwise.
  virtual int CompareStrings(const String& s1, const String& s2) const;
  // A list that stores its lines through its own DefineProperties is not written as
  // "<name>.Strings" by the component writer.
  virtual bool StoresItself() const { return false; }
  Integer UpdateCount() const { return updateCount_; }
  [[noreturn]] void Error(const String& message) const;
  [[noreturn]] void IndexError(Integer index) const;

 private:
  String joinDelimited(Char delimiter, Char quote, bool strict) const;
  void splitDelimited(const String& text, Char delimiter, Char quote, bool strict);

  Char delimiter_ = u',';
  Char quoteChar_ = u'"';
  bool strictDelimiter_ = false;
  Integer updateCount_ = 0;
  TBomKind encoding_ = TBomKind::None;

  friend class TWriter;
};

// The wide list is the same list: text is UTF-16 throughout.
using TWideStrings = TStrings;

enum TDuplicates { dupIgnore, dupAccept, dupError };

// Which comparison a list sorts and searches by: the locale's (the default) or plain ASCII
// case folding over code units, for lists of identifiers and keywords.
enum class TStringCompare { Locale, Ascii };

class TStringList : public TStrings {
  VELMORA_CLASS(TStringList, TStrings)

 public:
  TStringList() = default;
  ~TStringList() override;

  Integer AddObject(const String& s, TObject* object) override;
  void InsertObject(Integer index, const String& s, TObject* object) override;
  void Delete(Integer index) override;
  void Clear() override;
  void Move(Integer curIndex, Integer newIndex) override;
  void Exchange(Integer index1, Integer index2) override;
  Integer IndexOf(const String& s) const override;

  // Bisection over a sorted list: true when found, index at the lowest equal line, or
  // where s would be inserted.
  bool Find(const String& s, Integer& index) const;
  void Sort();
  // Orders the lines by compare(list, index1, index2); equal lines keep their order.
  using TStringListSortCompare = int (*)(TStringList* list, Integer index1, Integer index2);
  void CustomSort(TStringListSortCompare compare);

  bool Sorted() const { return sorted_; }
  void SetSorted(bool value);
  TDuplicates Duplicates() const { return duplicates_; }
  void SetDuplicates(TDuplicates value) { duplicates_ = value; }
  bool CaseSensitive() const { return caseSensitive_; }
  void SetCaseSensitive(bool value);
  TStringCompare CompareMode() const { return compareMode_; }
  void SetCompareMode(TStringCompare value);

  TNotifyEvent OnChange;
  TNotifyEvent OnChanging;

 protected:
  String Get(Integer index) const override;
  Integer GetCount() const override { return static_cast<Integer>(items_.size()); }
  TObject* GetObject(Integer index) const override;
  void Put(Integer index, const String& s) override;
  void PutObject(Integer index, TObject* object) override;
  void SetUpdateState(bool updating) override;
  int CompareStrings(const String& s1, const String& s2) const override;
  virtual void Changed();
  virtual void Changing();

 private:
  struct Item {
    String text;
    TObject* object;
  };
  void checkIndex(Integer index) const;
  void insertItem(Integer index, const String& s, TObject* object);
  void resort();

  std::vector<Item> items_;
  bool sorted_ = false;
  TDuplicates duplicates_ = dupIgnore;
  bool caseSensitive_ = false;
  TStringCompare compareMode_ = TStringCompare::Locale;
};

using TWideStringList = TStringList;

}  // namespace velmora::rtl
