/*
 * Builds XML text in a wide string buffer and passes it in pieces through an encoding text writer
 * to a stream. A start tag stays open in the buffer so that attributes can still be inserted at a
 * remembered position; the next child, text or end tag closes it. FWriteState tells whether such a
 * tag is open, FPosStack holds its insertion point, and FTagStack with FDepth tracks the elements
 * still to be ended. Text leaves the buffer only in a flush, so Close has to follow the last
 * write.
 */
#include "dac/core/CRXml.h"

#include "platform/rtl/Files.h"

namespace velmora::dac {

using rtl::Char;
using rtl::Integer;

namespace {

const char16_t kPrefixWithoutNamespace[] = u"Cannot use a prefix with an empty namespace";
const char16_t kAttributeAfterContent[] =
    u"Token WriteAttributeString in state Content would result in an invalid XML document";
const char16_t kNoStartTag[] = u"There was no XML start tag open";

// Markup characters become references. Tab, line feed and carriage return become
// references too, since a reader would turn them into blanks inside an attribute; other
// control characters cannot appear in XML at all and become U+FFFD.
String escaped(const String& text) {
  String out;
  out.reserve(text.size());
  for (Char c : text) {
    switch (c) {
      case u'&': out += u"&#x26;"; break;
      case u'\'': out += u"&#x27;"; break;
      case u'"': out += u"&#x22;"; break;
      case u'<': out += u"&#x3c;"; break;
      case u'>': out += u"&#x3e;"; break;
      case u'\t': out += u"&#x9;"; break;
      case u'\n': out += u"&#xa;"; break;
      case u'\r': out += u"&#xd;"; break;
      default: out.push_back(c < 0x20 ? Char(0xFFFD) : c); break;
    }
  }
  return out;
}

String qualified(const String& prefix, const String& localName) {
  return prefix.empty() ? localName : prefix + u":" + localName;
}

}  // namespace

// ---- StreamWriter ----

StreamWriter::StreamWriter(const String& path, bool Append) : FReleaseStream(true), FEncoding(Encoding::Default()) {
  if (Append && rtl::FileExists(path)) {
    // The unique_ptr frees the file stream should the seek throw, since the destructor does not
    // run for an object whose constructor failed.
    auto stream = std::make_unique<rtl::TFileStream>(path, rtl::fmOpenWrite);
    stream->Seek(rtl::Int64{0}, rtl::TSeekOrigin::soEnd);
    FStream = stream.release();
  } else {
    FStream = new rtl::TFileStream(path, rtl::fmCreate);
  }
}

StreamWriter::StreamWriter(rtl::TStream* output, Encoding* aEncoding)
    : FStream(output), FReleaseStream(false), FEncoding(aEncoding) {}

StreamWriter::~StreamWriter() {
  // A stream passed in by the caller stays the caller's; only one opened from a path is freed. The
  // encoding is freed in neither case.
  if (FReleaseStream) rtl::TObject::Free(FStream);
}

void StreamWriter::Write(const WideString& value) {
  const TBytes bytes = FEncoding->GetBytes(value);
  if (!bytes.empty()) FStream->WriteBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
}

void StreamWriter::WriteLine(const WideString& value) { Write(value + u"\r\n"); }

// ---- XmlTextWriter ----

XmlTextWriter::XmlTextWriter(StreamWriter* w) : FText(std::make_unique<WideStringBuilder>(8192)), FWriter(w) {}

// Nothing is flushed here: text still in FText is dropped unless Close ran first, and FWriter is
// left to its owner.
XmlTextWriter::~XmlTextWriter() = default;

String XmlTextWriter::indent(Integer depth) const {
  // Depth 2 with the default indentation of 2 gives four indent characters. Without fmtIndented
  // the result is empty, though callers still write their line breaks.
  if (FFormatting != fmtIndented || depth <= 0) return String();
  return String(static_cast<std::size_t>(depth * FIndentation), FIndentChar);
}

String XmlTextWriter::quoted(const String& value) const { return FQuoteChar + value + FQuoteChar; }

String XmlTextWriter::namespaceDeclaration(const String& prefix, const String& ns) const {
  return (prefix.empty() ? String(u" xmlns=") : u" xmlns:" + prefix + u"=") + quoted(ns);
}

// Does nothing unless a start tag is open, so callers need not test for one. Dropping the
// insertion point here keeps FPosStack at one entry while a tag is open and at none otherwise. The
// state is left as it was: the caller sets the new one.
void XmlTextWriter::closeStartTag() {
  if (FWriteState != wsAttribute && FWriteState != wsElement) return;
  FPosStack.pop_back();
  // Trailing blanks are cut before the bracket is added: "<a" followed by two blanks has length 4,
  // is set back to 2 and becomes "<a>".
  Integer last = FText->Length() - 1;
  while (last >= 0 && FText->GetChar(last) <= 32) --last;
  if (last == FText->Length() - 1) {
    FText->Append(u'>');
  } else {
    FText->SetLength(last + 1);
    FText->Append(u'>');
  }
}

void XmlTextWriter::flush() {
  FWriter->Write(FText->ToString());
  // Positions count from 0 again after this, so an insertion point saved before a flush no longer
  // fits the buffer.
  FText->SetLength(0);
}

String XmlTextWriter::popTag() {
  if (FTagStack.empty()) throw XmlException(kNoStartTag);
  String name = FTagStack.back();
  FTagStack.pop_back();
  return name;
}

void XmlTextWriter::WriteStartElement(const String& LocalName) { WriteStartElement(String(), LocalName, String()); }

void XmlTextWriter::WriteStartElement(const String& LocalName, const String& ns) {
  WriteStartElement(String(), LocalName, ns);
}

void XmlTextWriter::WriteStartElement(const String& Prefix, const String& LocalName, const String& ns) {
  // Checked before anything is written, so a refused call leaves the buffer and both stacks
  // unchanged.
  if (!Prefix.empty() && ns.empty()) throw XmlException(kPrefixWithoutNamespace);
  closeStartTag();
  if (FWriteState == wsContent) flush();
  if (FDepth > 0) FText->Append(u"\r\n");
  FText->Append(indent(FDepth) + u"<" + qualified(Prefix, LocalName));
  if (!ns.empty()) FText->Append(namespaceDeclaration(Prefix, ns));
  // Attributes go in after the name and the namespace declaration; for a bare "<a" at the start of
  // the buffer the point is 2.
  FPosStack.push_back(FText->Length());
  ++FDepth;
  FTagStack.push_back(qualified(Prefix, LocalName));
  FWriteState = wsElement;
}

void XmlTextWriter::WriteAttributeString(const String& LocalName, const String& Value) {
  WriteAttributeString(String(), LocalName, String(), Value);
}

void XmlTextWriter::WriteAttributeString(const String& Prefix, const String& LocalName, const String& ns,
                                         const String& Value) {
  if (FWriteState != wsAttribute && FWriteState != wsElement) throw XmlException(kAttributeAfterContent);
  if (!Prefix.empty() && ns.empty()) throw XmlException(kPrefixWithoutNamespace);
  const Integer at = FPosStack.back();
  FPosStack.pop_back();
  String text(1, u' ');
  text += qualified(Prefix, LocalName);
  text += u'=';
  text += quoted(escaped(Value));
  if (!ns.empty()) text += namespaceDeclaration(Prefix, ns);
  // Inserting x="1" with its leading blank, six characters, at point 2 moves the point to 8, so
  // attributes keep the order of the calls.
  FText->Insert(at, text);
  FPosStack.push_back(at + static_cast<Integer>(text.size()));
  FWriteState = wsAttribute;
}

void XmlTextWriter::WriteEndElement() {
  if (FTagStack.empty()) throw XmlException(kNoStartTag);
  // An element without attributes is still in wsElement here and gets a separate end tag, just as
  // one with content does.
  if (FWriteState != wsAttribute) {
    WriteFullEndElement();
    return;
  }
  --FDepth;
  FPosStack.pop_back();
  FText->Append(u" />");
  popTag();
  FWriteState = wsContent;
  flush();
}

void XmlTextWriter::WriteFullEndElement() {
  if (FTagStack.empty()) throw XmlException(kNoStartTag);
  // Lowered before the indent is computed, so the end tag lines up with its start tag, which was
  // written before the depth was raised.
  --FDepth;
  closeStartTag();
  const String name = popTag();
  const Integer n = FText->Length();
  // An empty buffer means the markup before was already flushed, so the end tag brings its own
  // line break; a buffer ending in CR LF already has one.
  if (n == 0 || (n >= 2 && FText->GetChar(n - 1) != u'\n' && FText->GetChar(n - 2) != u'\r')) {
    FText->Append(u"\r\n" + indent(FDepth) + u"</" + name + u">");
  } else {
    FText->Append(u"</" + name + u">");
  }
  FWriteState = wsContent;
  flush();
}

void XmlTextWriter::WriteString(const WideString& Text) {
  closeStartTag();
  FText->Append(Text);
  FWriteState = wsContent;
}

void XmlTextWriter::WriteElementString(const String& LocalName, const String& Value) {
  WriteElementString(LocalName, String(), Value);
}

// The element is opened and closed within one call, so FTagStack and FDepth stay untouched. The
// value is escaped here, unlike text given to WriteString.
void XmlTextWriter::WriteElementString(const String& LocalName, const String& ns, const String& Value) {
  const Integer depth = FWriteState == wsElement ? FDepth + 1 : FDepth;
  closeStartTag();
  FText->Append(u"\r\n" + indent(depth) + u"<" + LocalName);
  FText->Append(ns.empty() ? String(u">") : namespaceDeclaration(String(), ns) + u">");
  if (!Value.empty()) FText->Append(escaped(Value));
  FText->Append(u"</" + LocalName + u">");
  flush();
  FWriteState = wsContent;
}

void XmlTextWriter::Close() { flush(); }

}  // namespace velmora::dac
