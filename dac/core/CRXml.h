#pragma once
// A forward-only XML writer over a small text writer that encodes to a stream.

#include <memory>
#include <vector>

#include "dac/core/CLRClasses.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Types.h"

namespace velmora::dac {

using rtl::String;
using rtl::WideString;

VELMORA_EXCEPTION(XmlException, Exception);

enum XmlFormatting { fmtNone, fmtIndented };
enum XmlWriteState { wsAttribute, wsClosed, wsContent, wsElement, wsStart };

// Encodes text and writes it to a stream. Writes no byte-order mark.
class StreamWriter : public rtl::TObject {
 public:
  // Opens the file at its end with Append when it exists; otherwise creates or empties it.
  // Encodes with Encoding.Default.
  StreamWriter(const String& path, bool Append);
  // Writes to a stream it does not own.
  StreamWriter(rtl::TStream* output, Encoding* aEncoding);
  ~StreamWriter() override;

  void Write(const WideString& value);
  void WriteLine(const WideString& value);
  void Close() {}
  void Flush() {}

 private:
  rtl::TStream* FStream;
  bool FReleaseStream;
  Encoding* FEncoding;
};

class XmlTextWriter : public rtl::TObject {
 public:
  explicit XmlTextWriter(StreamWriter* w);
  ~XmlTextWriter() override;

  void WriteStartElement(const String& LocalName);
  void WriteStartElement(const String& LocalName, const String& ns);
  void WriteStartElement(const String& Prefix, const String& LocalName, const String& ns);
  void WriteAttributeString(const String& LocalName, const String& Value);
  void WriteAttributeString(const String& Prefix, const String& LocalName, const String& ns, const String& Value);
  // Ends the innermost element; as an empty-element tag when it has only attributes.
  void WriteEndElement();
  void WriteFullEndElement();
  // Appends text content unchanged: the caller escapes it.
  void WriteString(const WideString& Text);
  void WriteElementString(const String& LocalName, const String& Value);
  void WriteElementString(const String& LocalName, const String& ns, const String& Value);
  // Hands the pending text to the writer.
  void Close();

  XmlFormatting Formatting() const { return FFormatting; }
  void SetFormatting(XmlFormatting v) { FFormatting = v; }
  rtl::Integer Indentation() const { return FIndentation; }
  void SetIndentation(rtl::Integer v) { FIndentation = v; }
  rtl::Char IndentChar() const { return FIndentChar; }
  void SetIndentChar(rtl::Char v) { FIndentChar = v; }
  rtl::Char QuoteChar() const { return FQuoteChar; }
  void SetQuoteChar(rtl::Char v) { FQuoteChar = v; }
  XmlWriteState WriteState() const { return FWriteState; }

 private:
  void closeStartTag();
  void flush();
  String indent(rtl::Integer depth) const;
  String quoted(const String& value) const;
  String namespaceDeclaration(const String& prefix, const String& ns) const;
  String popTag();

  std::unique_ptr<WideStringBuilder> FText;
  XmlFormatting FFormatting = fmtNone;
  rtl::Integer FIndentation = 2;
  rtl::Char FIndentChar = u' ';
  rtl::Char FQuoteChar = u'"';
  XmlWriteState FWriteState = wsStart;
  rtl::Integer FDepth = 0;
  std::vector<rtl::Integer> FPosStack;
  std::vector<String> FTagStack;
  StreamWriter* FWriter;
};

}  // namespace velmora::dac
