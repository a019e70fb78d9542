/*
 * Keeps byte blocks and numbered texts in one process-wide table behind a single mutex.
 * RegisterResource and RegisterString fill it, FindResource and LoadStr look things up, and
 * LoadResource turns a missing block into an exception, which the stream's constructor passes on.
 * The table stores spans, not bytes, and hands them out past the lock, so a registered block has
 * to stay valid and unchanged for as long as it can be found or read.
 */
#include "platform/rtl/Resources.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "platform/rtl/Strings.h"

namespace velmora::rtl {

namespace {

struct ResourceTable {
  std::mutex lock;
  std::map<std::pair<String, String>, std::span<const Byte>> blocks;  // keys upper-cased
  std::map<Integer, String> strings;
};

// The login dialog's label sets: base + 0 caption, 1 user name, 2 password, 3 server,
// 4 connect button, 5 cancel button.
void addLoginLabels(std::map<Integer, String>& strings) {
  struct LabelSet {
    Integer base;
    const Char* texts[6];
  };
  static const LabelSet sets[] = {
      {100, {u"Connect", u"User Name", u"Password", u"Server", u"Connect", u"Cancel"}},
      {200, {u"Ouverture de session", u"Nom utilisateur", u"Mot de passe", u"Serveur", u"Ok", u"Annuler"}},
      {300, {u"Anmeldung", u"Benutzername", u"Kennwort", u"Host-Zeichenfolge", u"Ok", u"Abbrechen"}},
      {400, {u"Connessione", u"Nome Utente", u"Parola d'ordine", u"Stringa Conn.Host", u"Ok", u"Elimina"}},
      {500, {u"Rejestracja", u"U\u017Cytkownik", u"Has\u0142o", u"Opis hosta", u"Ok", u"Anuluj"}},
      {600, {u"Iniciar Sess\u00E3o", u"Nome do Usu\u00E1rio", u"Senha", u"Servidor", u"Ok", u"Cancelar"}},
      {0,
       {u"\u0421\u043E\u0435\u0434\u0438\u043D\u0435\u043D\u0438\u0435", u"\u0418\u043C\u044F",
        u"\u041F\u0430\u0440\u043E\u043B\u044C", u"\u0421\u0435\u0440\u0432\u0435\u0440",
        u"\u0421\u043E\u0435\u0434\u0438\u043D\u0438\u0442\u044C", u"\u041E\u0442\u043C\u0435\u043D\u0430"}},
      {700, {u"Conectar", u"Usuario", u"Clave", u"Cadena Conexiyn", u"Ok", u"Cancelar"}},
  };
  // Each set fills six numbers from its base, so the password label of the set at 200 is text 202.
  for (const auto& set : sets) {
    for (Integer i = 0; i < 6; ++i) strings[set.base + i] = set.texts[i];
  }
}

// Built on first use, so registrations made while static objects are being initialized find it
// ready. The labels go in before a caller can see the table, which is why no lock is taken here,
// and a later RegisterString can replace them.
ResourceTable& table() {
  // Never destroyed: units may look texts up while they shut down.
  static auto* resources = [] {
    auto* created = new ResourceTable;
    addLoginLabels(created->strings);
    return created;
  }();
  return *resources;
}

std::pair<String, String> keyOf(const String& type, const String& name) { return {UpperCase(type), UpperCase(name)}; }

}  // namespace

void RegisterResource(const String& type, const String& name, std::span<const Byte> bytes) {
  auto& resources = table();
  std::lock_guard guard(resources.lock);
  resources.blocks[keyOf(type, name)] = bytes;
}

std::optional<std::span<const Byte>> FindResource(const String& type, const String& name) {
  auto& resources = table();
  std::lock_guard guard(resources.lock);
  const auto found = resources.blocks.find(keyOf(type, name));
  if (found == resources.blocks.end()) return std::nullopt;
  return found->second;
}

std::span<const Byte> LoadResource(const String& type, const String& name) {
  const auto block = FindResource(type, name);
  if (!block) throw EResNotFound(u"Resource " + name + u" not found");
  return *block;
}

// Takes the name first, while LoadResource takes the type first.
TResourceStream::TResourceStream(const String& resName, const String& resType)
    : bytes_(LoadResource(resType, resName)) {}

// Gives what is left when less than count remains: at position 8 of a 10-byte block, a count of 5
// copies 2. A position outside the block, which Seek allows, reads as 0 bytes.
Integer TResourceStream::Read(void* buffer, Integer count) {
  if (count <= 0 || position_ < 0 || position_ >= Size()) return 0;
  const Int64 available = std::min<Int64>(count, Size() - position_);
  std::memcpy(buffer, bytes_.data() + position_, static_cast<std::size_t>(available));
  position_ += available;
  return static_cast<Integer>(available);
}

Integer TResourceStream::Write(const void*, Integer) {
  throw EStreamError(u"Can't write to a read-only resource stream");
}

void TResourceStream::SetSize(Int64) { throw EStreamError(u"Can't write to a read-only resource stream"); }

Int64 TResourceStream::Seek(Int64 offset, TSeekOrigin origin) {
  switch (origin) {
    case TSeekOrigin::soBeginning: position_ = offset; break;
    case TSeekOrigin::soCurrent: position_ += offset; break;
    case TSeekOrigin::soEnd: position_ = Size() + offset; break;
  }
  return position_;
}

String LoadStr(Integer id) {
  auto& resources = table();
  std::lock_guard guard(resources.lock);
  const auto found = resources.strings.find(id);
  // The text is copied while the lock is held, so a later RegisterString does not affect the
  // caller's string.
  return found != resources.strings.end() ? found->second : String();
}

void RegisterString(Integer id, const String& text) {
  auto& resources = table();
  std::lock_guard guard(resources.lock);
  resources.strings[id] = text;
}

}  // namespace velmora::rtl
