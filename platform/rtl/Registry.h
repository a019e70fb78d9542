#pragma once
// The settings store that stands where the system registry stood: one INI-style file per
// root key under the user's configuration folder ($XDG_CONFIG_HOME/velmora, by default
// ~/.config/velmora), one section per key path. Values are kept typed, the way the registry
// exported them: "name"="text" or "name"=dword:0000002a. HKEY_LOCAL_MACHINE is only read:
// the program never writes machine-wide settings.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Object.h"
#include "platform/rtl/Types.h"

namespace velmora::rtl {

VELMORA_EXCEPTION(ERegistryException, Exception);

using HKEY = std::uintptr_t;
inline constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000u;
inline constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
inline constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;
inline constexpr HKEY HKEY_USERS = 0x80000003u;

enum TRegDataType { rdUnknown, rdString, rdExpandString, rdInteger, rdBinary };

// The folder holding the store's files.
std::string RegistryFolder();

class TRegistry : public TObject {
 public:
  // Starts on HKEY_CURRENT_USER with no key open.
  TRegistry();

  HKEY RootKey() const { return rootKey_; }
  // Closes the open key.
  void SetRootKey(HKEY value);
  // The open key's path, without a leading "\"; empty for the root itself.
  const String& CurrentPath() const { return currentPath_; }

  // A key beginning with "\" is taken from the root, any other from the open key. False
  // when the key does not exist and may not be created, or the root is not kept here.
  bool OpenKey(const String& key, bool canCreate);
  bool OpenKeyReadOnly(const String& key);
  // Values are then read and written on the root itself.
  void CloseKey();
  bool KeyExists(const String& key);
  bool HasSubKeys();
  // Removes the key with every key below it.
  bool DeleteKey(const String& key);

  bool ValueExists(const String& name);
  bool DeleteValue(const String& name);
  TRegDataType GetDataType(const String& name);
  // A missing value reads as empty; a value of another type raises ERegistryException
  // "Invalid data type for '<name>'".
  String ReadString(const String& name);
  // A missing value raises ERegistryException "Failed to get data for '<name>'".
  Integer ReadInteger(const String& name);
  // Raises ERegistryException "Failed to set data for '<name>'" on a read-only key.
  void WriteString(const String& name, const String& value);
  void WriteInteger(const String& name, Integer value);

  // The names directly below the open key, and the value names of the open key.
  std::vector<String> KeyNames();
  std::vector<String> ValueNames();

 private:
  std::string storeFile() const;
  String resolve(const String& key) const;
  void writeValue(const String& name, const String& encoded);

  HKEY rootKey_ = HKEY_CURRENT_USER;
  String currentPath_;
  bool readOnly_ = false;
};

}  // namespace velmora::rtl
