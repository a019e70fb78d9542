#pragma once
// The PDF standard security handler at revision 3 (RC4 with a 128-bit key, MD5 digests):
// the permission word, the /O and /U values, the document key and the per-object keys,
// and the encryption of strings and streams. The document writer holds one
// TfrxPDFSecurity per export and calls PrepareSecurity once the file identifier exists.

#include <array>
#include <cstddef>

#include "platform/rtl/Numbers.h"
#include "platform/rtl/Types.h"

namespace velmora::rtl {
class TStream;
}

namespace velmora::report {

enum TfrxPDFEncBit { ePrint, eModify, eCopy, eAnnot };
using TfrxPDFEncBits = rtl::EnumSet<TfrxPDFEncBit, eAnnot>;

using TfrxPDFKey = std::array<rtl::Byte, 16>;
using TfrxPDFPassword = std::array<rtl::Byte, 32>;

// The password's bytes in PDFDocEncoding, which readers use for passwords of this
// revision. Raises "The PDF password holds “c”, which a PDF password cannot hold: only
// Latin letters, digits and signs of PDFDocEncoding" for a character it has no byte for.
rtl::AnsiString PasswordBytes(const rtl::String& password);
// The password's first 32 bytes, completed with the leading bytes of the standard's
// padding string.
TfrxPDFPassword PadPassword(const rtl::AnsiString& password);
// The bytes with 0A as "\n", 0D as "\r" and "(", ")", "\" escaped by a backslash; every
// other byte as it is. The caller adds the parentheses.
rtl::AnsiString EscapeString(const rtl::AnsiString& bytes);
// The RC4 key of one object (generation 0): MD5 of the document key, the object number's
// three low bytes low byte first, and two zero bytes.
TfrxPDFKey ObjectKey(const TfrxPDFKey& documentKey, rtl::Integer objectNumber);
// "(" + the bytes encrypted with the object's key and escaped + ")". A text string's bytes
// are FE FF and its UTF-16 code units, high byte first.
rtl::AnsiString CryptString(const rtl::AnsiString& bytes, const TfrxPDFKey& documentKey, rtl::Integer objectNumber);
// Appends the whole of source (from position 0), encrypted with the object's key, to target.
void CryptStream(rtl::TStream* source, rtl::TStream* target, const TfrxPDFKey& documentKey,
                 rtl::Integer objectNumber);

class TfrxPDFSecurity {
 public:
  // All four permissions.
  TfrxPDFSecurity();

  TfrxPDFEncBits ProtectionFlags() const { return FProtectionFlags; }
  // Also sets the permission word: -64 + 4 x the set as a number (all four give -4).
  void SetProtectionFlags(TfrxPDFEncBits value);

  // Computes /O, the document key and /U for the file identifier (32 hexadecimal
  // digits). An empty owner password takes the user password's value.
  void PrepareSecurity(const rtl::AnsiString& ownerPassword, const rtl::AnsiString& userPassword,
                       const rtl::AnsiString& fileID);

  rtl::Integer EncBits() const { return FEncBits; }
  const TfrxPDFPassword& OPass() const { return FOPass; }
  const TfrxPDFPassword& UPass() const { return FUPass; }
  const TfrxPDFKey& EncKey() const { return FEncKey; }

 private:
  TfrxPDFEncBits FProtectionFlags;
  rtl::Integer FEncBits = 0;
  TfrxPDFPassword FOPass{};
  TfrxPDFPassword FUPass{};
  TfrxPDFKey FEncKey{};
};

}  // namespace velmora::report
