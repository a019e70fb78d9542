/*
 * Stores settings as text under a section and a key, either in an ini file or in the registry.
 * TCustomIniFile turns numbers, dates and binary data into text and back on top of ReadString and
 * WriteString, which the derived classes supply. The two file classes share the parsed IniContent
 * and the free functions that work on it: TMemIniFile loads once and writes only in UpdateFile,
 * while TIniFile reloads before each operation and saves after each change. TRegistryIniFile maps
 * a section to a registry key and a setting to a value in it.
 */
#include "platform/rtl/IniFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/rtl/Collation.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"

namespace velmora::rtl {

namespace detail {

struct IniLine {
  String name;
  String value;
  // A line that is not a key (a comment, or text without "="), kept as it was.
  String raw;
  // addLine drops blank lines, so raw is never empty for a kept comment.
  bool isKey() const { return raw.empty(); }
};

struct IniSection {
  String name;
  // Keys and comments stay mixed in file order, so that saving puts each comment back in its
  // place.
  std::vector<IniLine> lines;
};

struct IniContent {
  std::vector<String> preamble;  // lines before the first section
  std::vector<IniSection> sections;
  bool caseSensitive = false;

  bool same(const String& a, const String& b) const { return caseSensitive ? a == b : AnsiSameText(a, b); }

  IniSection* findSection(const String& name) {
    // Stored names are already trimmed by addLine and writeString, so trimming the wanted one is
    // enough. The pointer returned is valid only until sections gains or loses an element.
    const String wanted = Trim(name);
    for (auto& section : sections) {
      if (same(section.name, wanted)) return &section;
    }
    return nullptr;
  }

  IniLine* findKey(IniSection* section, const String& ident) {
    // Accepting null lets callers pass the result of findSection straight on. With "a=1" and "a=2"
    // in one section, the first line is the one found.
    if (section == nullptr) return nullptr;
    const String wanted = Trim(ident);
    for (auto& line : section->lines) {
      if (line.isKey() && same(line.name, wanted)) return &line;
    }
    return nullptr;
  }

  void clear() {
    preamble.clear();
    sections.clear();
  }

  void addLine(const String& text) {
    const String line = Trim(text);
    if (line.empty()) return;
    if (line.size() >= 2 && line.front() == u'[' && line.back() == u']') {
      const String name = Trim(line.substr(1, line.size() - 2));
      // A repeated section continues the first, so that no name is ever written twice.
      if (findSection(name) == nullptr) sections.push_back({name, {}});
      // Looked up again after push_back, which may move the sections and make older pointers
      // invalid.
      current = findSection(name);
      return;
    }
    if (current == nullptr) {
      // Even "a=1" lands here when no section has started; it is written back but no lookup finds
      // it.
      preamble.push_back(line);
      return;
    }
    const std::size_t equals = line.find(u'=');
    // The comment marks are tested before the split, so ";a=1" stays a comment. Only the first "="
    // splits: "path=a=b" gives the name "path" and the value "a=b".
    if (line[0] == u';' || line[0] == u'#' || equals == String::npos) {
      current->lines.push_back({String(), String(), line});
    } else {
      current->lines.push_back({Trim(line.substr(0, equals)), Trim(line.substr(equals + 1)), String()});
    }
  }

  void load(const std::vector<String>& lines) {
    clear();
    current = nullptr;
    for (const auto& line : lines) addLine(line);
    current = nullptr;
  }

  // With false a blank line separates sections and none ends the text; with true one follows each
  // section. For [A] and [B] without keys, false gives "[A]", "", "[B]", and true adds a further
  // "" at the end.
  std::vector<String> lines(bool blankAfterSection) const {
    std::vector<String> result(preamble);
    for (const auto& section : sections) {
      if (!blankAfterSection && !result.empty()) result.emplace_back();
      result.push_back(u"[" + section.name + u"]");
      for (const auto& line : section.lines) result.push_back(line.isKey() ? line.name + u"=" + line.value : line.raw);
      if (blankAfterSection) result.emplace_back();
    }
    return result;
  }

  IniSection* current = nullptr;
};

}  // namespace detail

namespace {

using detail::IniContent;

bool hasLineBreak(const String& text) { return text.find_first_of(u"\r\n") != String::npos; }

// Refuses a key that addLine would read back as something else: a line break would split it, "="
// would end the name early, and a leading "[", ";" or "#" could turn it into a header or a
// comment.
void checkWritable(const String& section, const String& ident, const String& value) {
  const String name = Trim(ident);
  if (hasLineBreak(section) || hasLineBreak(ident) || hasLineBreak(value) || name.empty() ||
      name.find(u'=') != String::npos || name[0] == u'[' || name[0] == u';' || name[0] == u'#') {
    throw EIniFileException(u"Cannot store key '" + ident + u"' in section '" + section + u"' of an ini file");
  }
}

std::vector<String> splitLines(const String& text) {
  std::vector<String> lines;
  String line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const Char c = text[i];
    if (c == u'\r' || c == u'\n') {
      lines.push_back(line);
      line.clear();
      // Skips the second half of CR LF, which would otherwise yield an extra blank line.
      if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// A missing file reads as empty.
void loadFile(const String& fileName, IniContent& content) {
  const std::string path = ToSystemPath(fileName);
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // The file exists but cannot be opened. Treating it as empty would let the next save replace
    // its contents.
    if (access(path.c_str(), F_OK) == 0) throw EIniFileException(u"Unable to read " + fileName);
    content.clear();
    return;
  }
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The UTF-8 byte order mark has to go, or it would sit in front of the first header and hide its
  // "[".
  if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) bytes.erase(0, 3);
  content.load(splitLines(UTF8ToString(bytes)));
}

// Written beside the file and renamed over it, keeping its permissions, so that a failure
// halfway never leaves a damaged settings file.
void saveFile(const String& fileName, const IniContent& content) {
  std::string text;
  for (const auto& line : content.lines(false)) text += StringToUTF8(line) + "\n";
  const std::string path = ToSystemPath(fileName);
  // In the same directory, so that rename stays within one file system and replaces the old file
  // in a single step.
  const std::string temporary = path + ".new";
  struct stat info {};
  const mode_t mode = stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0666;
  const int handle = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  bool written = handle >= 0;
  if (written) {
    fchmod(handle, mode);
    std::size_t done = 0;
    while (written && done < text.size()) {
      // write may take only part of the data, so done counts what has gone out. An interrupted
      // call is repeated; any other error, or a count of 0, ends the loop as a failure.
      const ssize_t count = write(handle, text.data() + done, text.size() - done);
      if (count < 0 && errno == EINTR) continue;
      written = count > 0;
      if (written) done += static_cast<std::size_t>(count);
    }
    // close comes first in the condition so that the handle is released even after a failed write,
    // and its own error counts too, since some file systems report a lost write only here.
    written = close(handle) == 0 && written;
  }
  if (!written || std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    throw EIniFileException(u"Unable to write to " + fileName);
  }
}

void readSection(IniContent& content, const String& section, TStrings* strings) {
  VELMORA_ASSERT(strings != nullptr, u"No list to read into");
  strings->BeginUpdate();
  strings->Clear();
  if (auto* found = content.findSection(section)) {
    for (const auto& line : found->lines) {
      if (line.isKey()) strings->Add(line.name);
    }
  }
  strings->EndUpdate();
}

void readSections(const IniContent& content, TStrings* strings) {
  VELMORA_ASSERT(strings != nullptr, u"No list to read into");
  strings->BeginUpdate();
  strings->Clear();
  for (const auto& section : content.sections) strings->Add(section.name);
  strings->EndUpdate();
}

void readSectionValues(IniContent& content, const String& section, TStrings* strings) {
  VELMORA_ASSERT(strings != nullptr, u"No list to read into");
  strings->BeginUpdate();
  strings->Clear();
  if (auto* found = content.findSection(section)) {
    for (const auto& line : found->lines) {
      if (line.isKey()) strings->Add(line.name + u"=" + line.value);
    }
  }
  strings->EndUpdate();
}

String readString(IniContent& content, const String& section, const String& ident, const String& defaultValue) {
  const auto* line = content.findKey(content.findSection(section), ident);
  // A key that exists with an empty value returns that empty text, not the default.
  return line != nullptr ? line->value : defaultValue;
}

void writeString(IniContent& content, const String& section, const String& ident, const String& value) {
  // Checked before anything changes, so a refused key leaves no empty section behind.
  checkWritable(section, ident, value);
  auto* found = content.findSection(section);
  if (found == nullptr) {
    content.sections.push_back({Trim(section), {}});
    found = &content.sections.back();
  }
  if (auto* line = content.findKey(found, ident)) {
    // An existing key keeps its place and spelling; a new one goes to the section's end.
    line->value = value;
  } else {
    found->lines.push_back({Trim(ident), value, String()});
  }
}

bool eraseSection(IniContent& content, const String& section) {
  const auto before = content.sections.size();
  std::erase_if(content.sections, [&](const detail::IniSection& s) { return content.same(s.name, Trim(section)); });
  return content.sections.size() != before;
}

bool deleteKey(IniContent& content, const String& section, const String& ident) {
  auto* found = content.findSection(section);
  auto* line = content.findKey(found, ident);
  if (line == nullptr) return false;
  // found cannot be null here, since findKey returns null for a null section. The distance from
  // data() turns the pointer into an index for erase.
  found->lines.erase(found->lines.begin() + (line - found->lines.data()));
  return true;
}

int hexValue(Char c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

}  // namespace

// --- TCustomIniFile ------------------------------------------------------------------

Integer TCustomIniFile::ReadInteger(const String& section, const String& ident, Integer defaultValue) {
  String text = ReadString(section, ident, String());
  // StrToIntDef is given the Pascal form of hex, so "0x1F" becomes "$1F". A missing key or text
  // that is no number ends in the default.
  if (text.size() > 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) text = u"$" + text.substr(2);
  return StrToIntDef(text, defaultValue);
}

void TCustomIniFile::WriteInteger(const String& section, const String& ident, Integer value) {
  WriteString(section, ident, IntToStr(value));
}

bool TCustomIniFile::ReadBool(const String& section, const String& ident, bool defaultValue) {
  // Any number but 0 is true; text such as "yes" is no number and gives the default.
  return ReadInteger(section, ident, defaultValue ? 1 : 0) != 0;
}

void TCustomIniFile::WriteBool(const String& section, const String& ident, bool value) {
  WriteString(section, ident, value ? u"1" : u"0");
}

TDateTime TCustomIniFile::ReadDate(const String& section, const String& name, TDateTime defaultValue) {
  TDateTime value = 0;
  // The text is parsed with the process-wide formats, so it has to be written under the same ones
  // to read back.
  return TryStrToDate(ReadString(section, name, String()), value) ? value : defaultValue;
}

void TCustomIniFile::WriteDate(const String& section, const String& name, TDateTime value) {
  WriteString(section, name, DateToStr(value));
}

TDateTime TCustomIniFile::ReadDateTime(const String& section, const String& name, TDateTime defaultValue) {
  TDateTime value = 0;
  return TryStrToDateTime(ReadString(section, name, String()), value) ? value : defaultValue;
}

void TCustomIniFile::WriteDateTime(const String& section, const String& name, TDateTime value) {
  WriteString(section, name, DateTimeToStr(value));
}

TDateTime TCustomIniFile::ReadTime(const String& section, const String& name, TDateTime defaultValue) {
  TDateTime value = 0;
  return TryStrToTime(ReadString(section, name, String()), value) ? value : defaultValue;
}

void TCustomIniFile::WriteTime(const String& section, const String& name, TDateTime value) {
  WriteString(section, name, TimeToStr(value));
}

double TCustomIniFile::ReadFloat(const String& section, const String& name, double defaultValue) {
  double value = 0;
  return TryStrToFloat(ReadString(section, name, String()), value) ? value : defaultValue;
}

void TCustomIniFile::WriteFloat(const String& section, const String& name, double value) {
  WriteString(section, name, FloatToStr(value));
}

Integer TCustomIniFile::ReadBinaryStream(const String& section, const String& name, TStream* value) {
  VELMORA_ASSERT(value != nullptr, u"No stream to read into");
  const String text = ReadString(section, name, String());
  TBytes bytes;
  // Each byte is two hex digits. Reading stops at the first pair that is not hex, and an odd digit
  // at the end is ignored: "0AFFx1" gives the bytes 10 and 255 and returns 2.
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    const int high = hexValue(text[i]);
    const int low = hexValue(text[i + 1]);
    if (high < 0 || low < 0) break;
    bytes.push_back(static_cast<Byte>(high * 16 + low));
  }
  if (!bytes.empty()) value->WriteBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
  return static_cast<Integer>(bytes.size());
}

void TCustomIniFile::WriteBinaryStream(const String& section, const String& name, TStream* value) {
  VELMORA_ASSERT(value != nullptr, u"No stream to write from");
  // Only the part from the current position to the end is stored, so a caller who wants all of it
  // must rewind first. At the end an empty value is written.
  const Int64 count = value->Size() - value->Position();
  TBytes bytes(static_cast<std::size_t>(count > 0 ? count : 0));
  if (!bytes.empty()) value->ReadBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
  static const char16_t digits[] = u"0123456789ABCDEF";
  String text;
  text.reserve(bytes.size() * 2);
  for (const Byte b : bytes) {
    text += digits[b >> 4];
    text += digits[b & 0xF];
  }
  WriteString(section, name, text);
}

bool TCustomIniFile::SectionExists(const String& section) {
  TStringList keys;
  ReadSection(section, &keys);
  // A section that holds only comments counts as missing.
  return keys.Count() > 0;
}

bool TCustomIniFile::ValueExists(const String& section, const String& ident) {
  TStringList keys;
  ReadSection(section, &keys);
  return keys.IndexOf(ident) >= 0;
}

// --- TMemIniFile ---------------------------------------------------------------------

TMemIniFile::TMemIniFile(const String& fileName)
    : TCustomIniFile(fileName), content_(std::make_unique<IniContent>()) {
  // The file is read once here; later edits by others go unseen and UpdateFile overwrites them.
  loadFile(fileName, *content_);
}

// Defined here because IniContent is a complete type only in this file. Changes not written by
// UpdateFile are lost.
TMemIniFile::~TMemIniFile() = default;

String TMemIniFile::ReadString(const String& section, const String& ident, const String& defaultValue) {
  return readString(*content_, section, ident, defaultValue);
}

void TMemIniFile::WriteString(const String& section, const String& ident, const String& value) {
  writeString(*content_, section, ident, value);
}

void TMemIniFile::ReadSection(const String& section, TStrings* strings) { readSection(*content_, section, strings); }

void TMemIniFile::ReadSections(TStrings* strings) { readSections(*content_, strings); }

void TMemIniFile::ReadSectionValues(const String& section, TStrings* strings) {
  readSectionValues(*content_, section, strings);
}

void TMemIniFile::EraseSection(const String& section) { eraseSection(*content_, section); }

void TMemIniFile::DeleteKey(const String& section, const String& ident) { deleteKey(*content_, section, ident); }

void TMemIniFile::UpdateFile() { saveFile(FileName(), *content_); }

void TMemIniFile::Clear() { content_->clear(); }

void TMemIniFile::GetStrings(TStrings* list) {
  VELMORA_ASSERT(list != nullptr, u"No list to read into");
  list->BeginUpdate();
  list->Clear();
  for (const auto& line : content_->lines(true)) list->Add(line);
  list->EndUpdate();
}

void TMemIniFile::SetStrings(const TStrings* list) {
  VELMORA_ASSERT(list != nullptr, u"No list to read from");
  std::vector<String> lines;
  for (Integer i = 0; i < list->Count(); ++i) lines.push_back(list->Strings(i));
  content_->load(lines);
}

bool TMemIniFile::CaseSensitive() const { return content_->caseSensitive; }

// Affects lookups from now on; sections that differ only in case were already merged by the
// constructor's load and stay merged.
void TMemIniFile::SetCaseSensitive(bool value) { content_->caseSensitive = value; }

// --- TIniFile ------------------------------------------------------------------------

TIniFile::TIniFile(const String& fileName) : TCustomIniFile(fileName), content_(std::make_unique<IniContent>()) {}

TIniFile::~TIniFile() = default;

detail::IniContent& TIniFile::reload() {
  loadFile(FileName(), *content_);
  return *content_;
}

void TIniFile::save() { saveFile(FileName(), *content_); }

String TIniFile::ReadString(const String& section, const String& ident, const String& defaultValue) {
  return readString(reload(), section, ident, defaultValue);
}

void TIniFile::WriteString(const String& section, const String& ident, const String& value) {
  checkWritable(section, ident, value);
  writeString(reload(), section, ident, value);
  save();
}

void TIniFile::ReadSection(const String& section, TStrings* strings) { readSection(reload(), section, strings); }

void TIniFile::ReadSections(TStrings* strings) { readSections(reload(), strings); }

void TIniFile::ReadSectionValues(const String& section, TStrings* strings) {
  readSectionValues(reload(), section, strings);
}

void TIniFile::EraseSection(const String& section) {
  // Saves only after a real change, so erasing an unknown section does not create or rewrite the
  // file.
  if (eraseSection(reload(), section)) save();
}

void TIniFile::DeleteKey(const String& section, const String& ident) {
  if (deleteKey(reload(), section, ident)) save();
}

// --- TRegistryIniFile ----------------------------------------------------------------

TRegistryIniFile::TRegistryIniFile(const String& fileName) : TCustomIniFile(fileName) {}

// With the file name "Soft\App" and section "Main" this gives "\Soft\App\Main"; the leading
// backslash starts the path at the root key, whatever key an earlier call left open.
String TRegistryIniFile::keyPath(const String& section) const { return u"\\" + FileName() + u"\\" + section; }

String TRegistryIniFile::ReadString(const String& section, const String& ident, const String& defaultValue) {
  if (!registry_.OpenKeyReadOnly(keyPath(section))) return defaultValue;
  switch (registry_.GetDataType(ident)) {
    case rdString: return registry_.ReadString(ident);
    case rdInteger: return IntToStr(registry_.ReadInteger(ident));
    default: return defaultValue;
  }
}

void TRegistryIniFile::WriteString(const String& section, const String& ident, const String& value) {
  // true creates the key when missing. Reads fall back to a default, but a failed write must not
  // pass unnoticed.
  if (!registry_.OpenKey(keyPath(section), true)) {
    throw ERegistryException(u"Failed to set data for '" + ident + u"'");
  }
  registry_.WriteString(ident, value);
}

Integer TRegistryIniFile::ReadInteger(const String& section, const String& ident, Integer defaultValue) {
  if (!registry_.OpenKeyReadOnly(keyPath(section))) return defaultValue;
  switch (registry_.GetDataType(ident)) {
    case rdInteger: return registry_.ReadInteger(ident);
    case rdString: return StrToIntDef(registry_.ReadString(ident), defaultValue);
    default: return defaultValue;
  }
}

void TRegistryIniFile::WriteInteger(const String& section, const String& ident, Integer value) {
  if (!registry_.OpenKey(keyPath(section), true)) {
    throw ERegistryException(u"Failed to set data for '" + ident + u"'");
  }
  // A value already stored as a string stays one and keeps its kind; a new value becomes an
  // integer.
  if (registry_.GetDataType(ident) == rdString) {
    registry_.WriteString(ident, IntToStr(value));
  } else {
    registry_.WriteInteger(ident, value);
  }
}

void TRegistryIniFile::ReadSection(const String& section, TStrings* strings) {
  VELMORA_ASSERT(strings != nullptr, u"No list to read into");
  strings->BeginUpdate();
  strings->Clear();
  if (registry_.OpenKeyReadOnly(keyPath(section))) {
    for (const auto& name : registry_.ValueNames()) strings->Add(name);
  }
  strings->EndUpdate();
}

void TRegistryIniFile::ReadSections(TStrings* strings) {
  VELMORA_ASSERT(strings != nullptr, u"No list to read into");
  strings->BeginUpdate();
  strings->Clear();
  if (registry_.OpenKeyReadOnly(u"\\" + FileName())) {
    for (const auto& name : registry_.KeyNames()) strings->Add(name);
  }
  strings->EndUpdate();
}

void TRegistryIniFile::ReadSectionValues(const String& section, TStrings* strings) {
  TStringList names;
  ReadSection(section, &names);
  strings->BeginUpdate();
  strings->Clear();
  for (Integer i = 0; i < names.Count(); ++i) {
    // Values of a kind that ReadString does not convert appear as a name with empty text.
    strings->Add(names.Strings(i) + u"=" + ReadString(section, names.Strings(i), String()));
  }
  strings->EndUpdate();
}

void TRegistryIniFile::EraseSection(const String& section) {
  // An earlier call may have left this very key open, so it is closed before being deleted.
  registry_.CloseKey();
  registry_.DeleteKey(keyPath(section));
}

void TRegistryIniFile::DeleteKey(const String& section, const String& ident) {
  // false keeps the deletion from creating a section that is not there.
  if (registry_.OpenKey(keyPath(section), false)) registry_.DeleteValue(ident);
}

}  // namespace velmora::rtl
