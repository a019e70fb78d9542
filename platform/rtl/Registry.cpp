/*
 * Keeps registry-style keys and typed values in one text file per root. A TRegistry holds just its
 * root, open path and read-only flag; methods that look at keys or values read the file anew
 * through load and parse, so they see what other objects and processes have saved. A change takes
 * storeLock, then a FileLock, then loads, edits the Store and saves it, in that order, because a
 * copy loaded before the lock could overwrite someone else's change. Readers take just storeLock:
 * save replaces the file by a rename, so they find either the old or the new content.
 */
#include "platform/rtl/Registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <sstream>

#include "platform/rtl/OS.h"
#include "platform/rtl/Strings.h"

namespace velmora::rtl {

namespace {

// One root's file: sections in file order, entries in file order. A line that is not a
// value of ours is kept as it was, so a rewrite loses nothing someone put there by hand.
struct Entry {
  String name;   // decoded value name; empty for the default value "@"
  String value;  // encoded: "\"text\"" or "dword:0000002a", as in the file
  std::string raw;  // set for a line kept verbatim
};

struct Section {
  String path;
  std::vector<Entry> entries;
};

struct Store {
  std::vector<std::string> preamble;  // lines before the first section
  std::vector<Section> sections;
};

// Encodes text for one line of the file, since parse splits the content at line ends: C:\tmp
// becomes "C:\\tmp" with its quotes, and a line feed becomes the two characters \n. Going byte by
// byte works because the escaped characters are ASCII and do not occur inside a multi-byte UTF-8
// sequence.
std::string quote(const String& text) {
  std::string result = "\"";
  for (const char c : StringToUTF8(text)) {
    switch (c) {
      case '\\': result += "\\\\"; break;
      case '"': result += "\\\""; break;
      case '\n': result += "\\n"; break;
      case '\r': result += "\\r"; break;
      default: result += c;
    }
  }
  return result + "\"";
}

// Reads a quoted text at position; returns the position after it, or npos when malformed.
std::size_t unquote(const std::string& line, std::size_t position, String& text) {
  if (position >= line.size() || line[position] != '"') return std::string::npos;
  std::string bytes;
  for (std::size_t i = position + 1; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"') {
      text = UTF8ToString(bytes);
      return i + 1;
    }
    if (c == '\\') {
      if (++i >= line.size()) return std::string::npos;
      const char escaped = line[i];
      bytes += escaped == 'n' ? '\n' : escaped == 'r' ? '\r' : escaped;
    } else {
      bytes += c;
    }
  }
  return std::string::npos;
}

// Splits a line at the "=" after its name and leaves the value encoded and unchecked. For
// "Size"=dword:0000002a, unquote returns 6, the index of "=", and the value starts at 7. On false
// the entry may already hold a name, so raw is what marks a verbatim line.
bool parseEntry(const std::string& line, Entry& entry) {
  std::size_t position = 0;
  if (line.rfind("@=", 0) == 0) {
    entry.name.clear();
    position = 1;
  } else {
    position = unquote(line, 0, entry.name);
    if (position == std::string::npos || position >= line.size() || line[position] != '=') return false;
  }
  entry.value = UTF8ToString(line.substr(position + 1));
  return true;
}

Store parse(const std::string& content) {
  Store store;
  std::istringstream lines(content);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      store.sections.push_back({UTF8ToString(line.substr(1, line.size() - 2)), {}});
      continue;
    }
    if (store.sections.empty()) {
      if (!line.empty()) store.preamble.push_back(line);
      continue;
    }
    Entry entry;
    if (line.empty()) continue;
    if (!parseEntry(line, entry)) entry.raw = line;
    store.sections.back().entries.push_back(std::move(entry));
  }
  return store;
}

std::string render(const Store& store) {
  std::string out;
  for (const auto& line : store.preamble) out += line + "\n";
  for (const auto& section : store.sections) {
    if (!out.empty()) out += "\n";
    out += "[" + StringToUTF8(section.path) + "]\n";
    for (const auto& entry : section.entries) {
      if (!entry.raw.empty()) {
        out += entry.raw + "\n";
      } else {
        out += (entry.name.empty() ? std::string("@") : quote(entry.name)) + "=" + StringToUTF8(entry.value) + "\n";
      }
    }
  }
  return out;
}

// One mutex for the whole process, shared by all TRegistry objects. It is not recursive, so a
// method that holds it must not call another public method that takes it.
std::mutex& storeLock() {
  static std::mutex lock;
  return lock;
}

// Holds the store's file lock, so that a load-change-save of one process is not mixed with
// another's.
class FileLock {
 public:
  explicit FileLock(const std::string& file) {
    // The lock is on a separate file because save renames a new file over the store: a lock on the
    // store itself would stay with the replaced file and not keep out a process that opens the new
    // one.
    handle_ = open((file + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (handle_ >= 0) {
      while (flock(handle_, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~FileLock() {
    if (handle_ >= 0) close(handle_);
  }

 private:
  int handle_ = -1;
};

Store load(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return Store();
  return parse(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
}

bool save(const std::string& file, const Store& store) {
  // Written beside and renamed over, so a crash never leaves half a file.
  const std::string temporary = file + ".new";
  {
    // Flushed before its state is tested, so that a failed write is noticed while the old file is
    // still in place; the block closes the stream before the rename.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << render(store);
    out.flush();
    if (!out) return false;
  }
  return std::rename(temporary.c_str(), file.c_str()) == 0;
}

bool samePath(const String& a, const String& b) { return SameText(a, b); }

// Tests for the separator as well as the prefix: "A\B\C" is below "A\B", but "A\BC" is not, as its
// character at index 3 is "C". An empty parent is the root, which has every named key below it.
bool isBelow(const String& path, const String& parent) {
  if (parent.empty()) return !path.empty();
  return path.size() > parent.size() && path[parent.size()] == u'\\' && SameText(path.substr(0, parent.size()), parent);
}

Section* findSection(Store& store, const String& path) {
  for (auto& section : store.sections) {
    if (samePath(section.path, path)) return &section;
  }
  return nullptr;
}

// A key also exists when just a deeper one has a section: [Software\App] alone makes "Software"
// exist. The root exists even without a file.
bool keyExists(const Store& store, const String& path) {
  if (path.empty()) return true;
  for (const auto& section : store.sections) {
    if (samePath(section.path, path) || isBelow(section.path, path)) return true;
  }
  return false;
}

Entry* findEntry(Section* section, const String& name) {
  if (section == nullptr) return nullptr;
  for (auto& entry : section->entries) {
    // A raw line may have an empty name, which would otherwise be taken for the default value.
    if (entry.raw.empty() && SameText(entry.name, name)) return &entry;
  }
  return nullptr;
}

TRegDataType typeOf(const String& encoded) {
  if (!encoded.empty() && encoded[0] == u'"') return rdString;
  if (encoded.rfind(u"dword:", 0) == 0) return rdInteger;
  return rdUnknown;
}

// Other roots get an empty string; storeFile passes it on as an empty path, on which the methods
// that need the file fail or return nothing.
String rootName(HKEY root) {
  switch (root) {
    case HKEY_CURRENT_USER: return u"HKEY_CURRENT_USER";
    case HKEY_LOCAL_MACHINE: return u"HKEY_LOCAL_MACHINE";
    default: return String();
  }
}

String hex8(std::uint32_t value) {
  static const char digits[] = "0123456789abcdef";
  String text(8, u'0');
  // Fills from the right, four bits at a time: 42 gives "a", then "2", then six zeros, so
  // "0000002a".
  for (int i = 7; i >= 0; --i, value >>= 4) text[static_cast<std::size_t>(i)] = static_cast<Char>(digits[value & 0xF]);
  return text;
}

Integer decodeInteger(const String& encoded, const String& name) {
  if (typeOf(encoded) != rdInteger) throw ERegistryException(u"Invalid data type for '" + name + u"'");
  const std::string digits = StringToUTF8(encoded.substr(6));
  char* end = nullptr;
  errno = 0;
  const unsigned long value = std::strtoul(digits.c_str(), &end, 16);
  if (digits.empty() || digits.size() > 8 || *end != '\0' || errno != 0) {
    throw ERegistryException(u"Invalid data type for '" + name + u"'");
  }
  // Going through uint32_t keeps the bit pattern, so ffffffff reads back as the -1 that
  // WriteInteger stored.
  return static_cast<Integer>(static_cast<std::uint32_t>(value));
}

}  // namespace

std::string RegistryFolder() {
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && *config == '/') {
    return std::string(config) + "/velmora";
  }
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr && *home != '\0' ? home : "/") + "/.config/velmora";
}

TRegistry::TRegistry() = default;

std::string TRegistry::storeFile() const {
  const String name = rootName(rootKey_);
  if (name.empty()) return std::string();
  return RegistryFolder() + "/" + StringToUTF8(name) + ".ini";
}

void TRegistry::SetRootKey(HKEY value) {
  CloseKey();
  rootKey_ = value;
}

// Joins the key's parts to the base path and drops empty parts, so doubled and trailing
// backslashes do not matter. With "Software" open, "App\View\" gives "Software\App\View" and
// "\App" gives "App"; an empty key gives the open path itself.
String TRegistry::resolve(const String& key) const {
  String path = !key.empty() && key[0] == u'\\' ? String() : currentPath_;
  String part;
  auto flush = [&] {
    if (part.empty()) return;
    if (!path.empty()) path += u'\\';
    path += part;
    part.clear();
  };
  for (const Char c : key) {
    if (c == u'\\') {
      flush();
    } else {
      part += c;
    }
  }
  flush();
  return path;
}

bool TRegistry::OpenKey(const String& key, bool canCreate) {
  const std::string file = storeFile();
  if (file.empty()) return false;
  const String path = resolve(key);
  const bool machine = rootKey_ == HKEY_LOCAL_MACHINE;
  std::lock_guard guard(storeLock());
  // A first look without the file lock, so opening an existing key needs neither the folder nor a
  // lock file.
  if (!keyExists(load(file), path)) {
    if (!canCreate || machine) return false;
    if (mkdir(RegistryFolder().c_str(), 0700) != 0 && errno != EEXIST) return false;
    FileLock fileLock(file);
    // Loaded again under the file lock, as another process may have added keys since the first
    // look.
    Store store = load(file);
    if (!keyExists(store, path)) {
      store.sections.push_back({path, {}});
      if (!save(file, store)) return false;
    }
  }
  // Reached only on success: a failed open leaves the earlier key and its mode in place.
  currentPath_ = path;
  readOnly_ = machine;
  return true;
}

bool TRegistry::OpenKeyReadOnly(const String& key) {
  if (!OpenKey(key, false)) return false;
  // Set after the call, because OpenKey itself resets the flag.
  readOnly_ = true;
  return true;
}

void TRegistry::CloseKey() {
  currentPath_.clear();
  readOnly_ = rootKey_ == HKEY_LOCAL_MACHINE;
}

bool TRegistry::KeyExists(const String& key) {
  const std::string file = storeFile();
  std::lock_guard guard(storeLock());
  return !file.empty() && keyExists(load(file), resolve(key));
}

bool TRegistry::HasSubKeys() { return !KeyNames().empty(); }

// An empty key string means the open key, while the root itself is refused. The open path is not
// changed, even when its own key is among those removed.
bool TRegistry::DeleteKey(const String& key) {
  const std::string file = storeFile();
  const String path = resolve(key);
  if (file.empty() || readOnly_ || rootKey_ == HKEY_LOCAL_MACHINE || path.empty()) return false;
  std::lock_guard guard(storeLock());
  FileLock fileLock(file);
  Store store = load(file);
  const auto before = store.sections.size();
  std::erase_if(store.sections, [&](const Section& s) { return samePath(s.path, path) || isBelow(s.path, path); });
  if (store.sections.size() == before) return false;
  return save(file, store);
}

bool TRegistry::ValueExists(const String& name) {
  const std::string file = storeFile();
  if (file.empty()) return false;
  std::lock_guard guard(storeLock());
  Store store = load(file);
  return findEntry(findSection(store, currentPath_), name) != nullptr;
}

bool TRegistry::DeleteValue(const String& name) {
  const std::string file = storeFile();
  if (file.empty() || readOnly_) return false;
  std::lock_guard guard(storeLock());
  FileLock fileLock(file);
  Store store = load(file);
  Section* section = findSection(store, currentPath_);
  Entry* entry = findEntry(section, name);
  if (entry == nullptr) return false;
  // Turns the entry's address into its index. The section cannot be null here, since findEntry
  // finds nothing in a null section. It stays even when its last entry goes, so the key goes on
  // existing.
  section->entries.erase(section->entries.begin() + (entry - section->entries.data()));
  return save(file, store);
}

TRegDataType TRegistry::GetDataType(const String& name) {
  const std::string file = storeFile();
  if (file.empty()) return rdUnknown;
  std::lock_guard guard(storeLock());
  Store store = load(file);
  const Entry* entry = findEntry(findSection(store, currentPath_), name);
  return entry != nullptr ? typeOf(entry->value) : rdUnknown;
}

String TRegistry::ReadString(const String& name) {
  const std::string file = storeFile();
  if (file.empty()) return String();
  std::lock_guard guard(storeLock());
  Store store = load(file);
  const Entry* entry = findEntry(findSection(store, currentPath_), name);
  if (entry == nullptr) return String();
  String text;
  const std::string encoded = StringToUTF8(entry->value);
  // The closing quote has to be the last character: for "a"b, unquote returns 3 but the length is
  // 4, so the value is refused.
  if (typeOf(entry->value) != rdString || unquote(encoded, 0, text) != encoded.size()) {
    throw ERegistryException(u"Invalid data type for '" + name + u"'");
  }
  return text;
}

Integer TRegistry::ReadInteger(const String& name) {
  const std::string file = storeFile();
  std::optional<String> encoded;
  if (!file.empty()) {
    std::lock_guard guard(storeLock());
    Store store = load(file);
    if (const Entry* entry = findEntry(findSection(store, currentPath_), name)) encoded = entry->value;
  }
  if (!encoded) throw ERegistryException(u"Failed to get data for '" + name + u"'");
  return decodeInteger(*encoded, name);
}

void TRegistry::writeValue(const String& name, const String& encoded) {
  const std::string file = storeFile();
  if (file.empty() || readOnly_ || rootKey_ == HKEY_LOCAL_MACHINE) {
    throw ERegistryException(u"Failed to set data for '" + name + u"'");
  }
  std::lock_guard guard(storeLock());
  if (mkdir(RegistryFolder().c_str(), 0700) != 0 && errno != EEXIST) {
    throw ERegistryException(u"Failed to set data for '" + name + u"'");
  }
  FileLock fileLock(file);
  Store store = load(file);
  Section* section = findSection(store, currentPath_);
  // The root, or a key known just through deeper sections, has no section of its own until its
  // first value is written.
  if (section == nullptr) {
    store.sections.push_back({currentPath_, {}});
    section = &store.sections.back();
  }
  if (Entry* entry = findEntry(section, name)) {
    entry->value = encoded;
  } else {
    section->entries.push_back({name, encoded, {}});
  }
  if (!save(file, store)) throw ERegistryException(u"Failed to set data for '" + name + u"'");
}

void TRegistry::WriteString(const String& name, const String& value) { writeValue(name, UTF8ToString(quote(value))); }

void TRegistry::WriteInteger(const String& name, Integer value) {
  writeValue(name, u"dword:" + hex8(static_cast<std::uint32_t>(value)));
}

// Cuts the first path part below the open key out of each deeper section. With "Software" open,
// the child in "Software\App\View" starts at 9 and the next backslash is at 12, so it is "App";
// without a further backslash, substr runs to the end. Several sections can share a child, so
// repeats are dropped and the first spelling in file order stays.
std::vector<String> TRegistry::KeyNames() {
  std::vector<String> names;
  const std::string file = storeFile();
  if (file.empty()) return names;
  std::lock_guard guard(storeLock());
  const Store store = load(file);
  for (const auto& section : store.sections) {
    if (!isBelow(section.path, currentPath_)) continue;
    const std::size_t start = currentPath_.empty() ? 0 : currentPath_.size() + 1;
    const String child = section.path.substr(start, section.path.find(u'\\', start) - start);
    bool seen = false;
    for (const auto& name : names) seen = seen || SameText(name, child);
    if (!seen) names.push_back(child);
  }
  return names;
}

std::vector<String> TRegistry::ValueNames() {
  std::vector<String> names;
  const std::string file = storeFile();
  if (file.empty()) return names;
  std::lock_guard guard(storeLock());
  Store store = load(file);
  if (const Section* section = findSection(store, currentPath_)) {
    for (const auto& entry : section->entries) {
      if (entry.raw.empty()) names.push_back(entry.name);
    }
  }
  return names;
}

}  // namespace velmora::rtl
