/*
 * Turns a tree of XmlElement nodes into indented UTF-8 XML and reads such text back. Writing
 * recurses through writeElement, with names, values and text passing through appendEscaped.
 * Reading runs a Parser once over the text: parseDocument skips the surrounding markup, then
 * parseElement recurses and leans on parseName and parseText, which share one forward-moving
 * cursor, pos_. Malformed input ends in fail, whose exception discards the half-built tree. Both
 * sides rely on numeric character references for UTF-16 units that XML cannot hold.
 */
#include "platform/rtl/XmlTree.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"

namespace velmora::rtl {

namespace {

// Spreads the code point over one to four bytes, six bits in each byte after the first; the first
// byte's high bits give the length. U+20AC takes the three-byte branch and becomes E2 82 AC.
void appendUtf8(std::string& out, char32_t codePoint) {
  if (codePoint < 0x80) {
    out.push_back(static_cast<char>(codePoint));
  } else if (codePoint < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  } else if (codePoint < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
    out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
    out.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  }
}

// Writes the unit in decimal: a lone 0xD800 becomes &#55296;, which appendReferenceAt turns back
// into the same unit.
void appendReference(std::string& out, unsigned unit) {
  out += "&#";
  out += std::to_string(unit);
  out += ';';
}

void appendEscaped(std::string& out, const String& text, bool inAttribute) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const Char c = text[i];
    // Pairs must be joined before the checks below, which would treat the halves as lone
    // surrogates. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      appendUtf8(out, 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
      continue;
    }
    switch (c) {
      case u'&': out += "&amp;"; continue;
      case u'<': out += "&lt;"; continue;
      case u'>': out += "&gt;"; continue;
      case u'"':
        if (inAttribute) {
          out += "&quot;";
          continue;
        }
        break;
      case u'\n':
      case u'\t':
        // XML parsers may turn a literal line break or tab in an attribute value into a blank; a
        // reference survives that.
        if (inAttribute) {
          appendReference(out, c);
          continue;
        }
        break;
      default:
        break;
    }
    const bool loneSurrogate = c >= 0xD800 && c <= 0xDFFF;
    // Carriage return counts as a control here, because XML line-end handling would turn a literal
    // one into a line feed.
    const bool control = c < 0x20 && c != u'\n' && c != u'\t';
    if (loneSurrogate || control || c == 0xFFFE || c == 0xFFFF) {
      appendReference(out, c);
    } else {
      appendUtf8(out, c);
    }
  }
}

// Children are tested first, so Text is written just for a childless element. It goes between its
// tags without added blanks, since parseElement would read those back as part of the text.
void writeElement(std::string& out, const XmlElement& element, int depth) {
  out.append(static_cast<std::size_t>(depth) * 2, ' ');
  out += '<';
  appendEscaped(out, element.Name, true);
  for (const auto& [name, value] : element.Attributes) {
    out += ' ';
    appendEscaped(out, name, true);
    out += "=\"";
    appendEscaped(out, value, true);
    out += '"';
  }
  if (!element.Children.empty()) {
    out += ">\n";
    for (const auto& child : element.Children) writeElement(out, *child, depth + 1);
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
    out += "</";
    appendEscaped(out, element.Name, true);
    out += ">\n";
  } else if (!element.Text.empty()) {
    out += '>';
    appendEscaped(out, element.Text, false);
    out += "</";
    appendEscaped(out, element.Name, true);
    out += ">\n";
  } else {
    out += "/>\n";
  }
}

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  std::unique_ptr<XmlElement> parseDocument() {
    if (text_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
    skipMisc();
    if (atEnd() || peek() != '<') fail("an element expected");
    auto root = parseElement();
    skipMisc();
    if (!atEnd()) fail("text after the root element");
    return root;
  }

 private:
  [[noreturn]] void fail(const char* what) const {
    int line = 1;
    for (std::size_t i = 0; i < pos_ && i < text_.size(); ++i) line += text_[i] == '\n';
    throw EReadError(u"Invalid form description at line " + IntToStr(line) + u": " + UTF8ToString(what));
  }
  bool atEnd() const { return pos_ >= text_.size(); }
  char peek() const { return text_[pos_]; }
  bool startsWith(std::string_view s) const { return text_.substr(pos_, s.size()) == s; }
  static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
  void skipSpace() {
    while (!atEnd() && isSpace(peek())) ++pos_;
  }
  void skipPast(std::string_view terminator) {
    const auto end = text_.find(terminator, pos_);
    if (end == std::string_view::npos) fail("unterminated markup");
    pos_ = end + terminator.size();
  }
  // Declarations, processing instructions and comments around the root element.
  void skipMisc() {
    for (;;) {
      skipSpace();
      if (startsWith("<?")) {
        skipPast("?>");
      } else if (startsWith("<!--")) {
        skipPast("-->");
      } else {
        return;
      }
    }
  }

  String parseName() {
    const std::size_t start = pos_;
    while (!atEnd() && !isSpace(peek()) && peek() != '/' && peek() != '>' && peek() != '=') ++pos_;
    if (pos_ == start) fail("a name expected");
    return UTF8ToString(text_.substr(start, pos_ - start));
  }

  // Expects pos_ on the '&' and leaves it after the ';'. The limit allows up to 11 characters
  // between them, so a bare '&' does not pair up with a distant ';'.
  void appendReferenceAt(String& out) {
    const auto end = text_.find(';', pos_);
    if (end == std::string_view::npos || end - pos_ > 12) fail("unterminated character reference");
    const std::string_view ref = text_.substr(pos_ + 1, end - pos_ - 1);
    pos_ = end + 1;
    if (ref == "amp") {
      out += u'&';
    } else if (ref == "lt") {
      out += u'<';
    } else if (ref == "gt") {
      out += u'>';
    } else if (ref == "quot") {
      out += u'"';
    } else if (ref == "apos") {
      out += u'\'';
    } else if (ref.size() > 1 && ref[0] == '#') {
      char32_t code = 0;
      const bool hex = ref[1] == 'x';
      const std::string_view digits = ref.substr(hex ? 2 : 1);
      if (digits.empty()) fail("invalid character reference");
      for (char d : digits) {
        int digit;
        if (d >= '0' && d <= '9') {
          digit = d - '0';
        } else if (hex && d >= 'a' && d <= 'f') {
          digit = d - 'a' + 10;
        } else if (hex && d >= 'A' && d <= 'F') {
          digit = d - 'A' + 10;
        } else {
          fail("invalid character reference");
        }
        code = code * (hex ? 16 : 10) + static_cast<char32_t>(digit);
        // Checked after each digit so that code cannot wrap: 0x10FFFF * 16 + 15 still fits in 32
        // bits.
        if (code > 0x10FFFF) fail("invalid character reference");
      }
      // 0x1F600 leaves 0xF600, which splits into D83D and DE00. Smaller codes go in unchanged,
      // surrogate values included, and that is what restores the lone surrogates written by
      // appendEscaped.
      if (code >= 0x10000) {
        out += static_cast<Char>(0xD800 + ((code - 0x10000) >> 10));
        out += static_cast<Char>(0xDC00 + ((code - 0x10000) & 0x3FF));
      } else {
        out += static_cast<Char>(code);
      }
    } else {
      fail("unknown entity");
    }
  }

  // Character data up to the next '<' (or the closing quote of an attribute).
  String parseText(char stop) {
    String out;
    // Plain bytes are converted a run at a time, and a reference ends the run. Runs break at ASCII
    // characters, so a multi-byte UTF-8 sequence is not split between two conversions.
    std::size_t runStart = pos_;
    // In an attribute a raw '<' stops the loop too; the caller then misses the closing quote and
    // reports an unterminated value.
    while (!atEnd() && peek() != stop && (stop == '<' || peek() != '<')) {
      if (peek() == '&') {
        out += UTF8ToString(text_.substr(runStart, pos_ - runStart));
        appendReferenceAt(out);
        runStart = pos_;
      } else {
        ++pos_;
      }
    }
    out += UTF8ToString(text_.substr(runStart, pos_ - runStart));
    return out;
  }

  // Expects pos_ on the '<' and returns with it just past the element. Nesting uses the call
  // stack, which the limit of 200 bounds. Both returns lower depth_ again, so it counts open
  // elements, not elements seen.
  std::unique_ptr<XmlElement> parseElement() {
    if (++depth_ > 200) fail("elements nested too deeply");
    ++pos_;  // '<'
    auto element = std::make_unique<XmlElement>(parseName());
    for (;;) {
      skipSpace();
      if (atEnd()) fail("unterminated start tag");
      if (startsWith("/>")) {
        pos_ += 2;
        --depth_;
        return element;
      }
      if (peek() == '>') {
        ++pos_;
        break;
      }
      String name = parseName();
      skipSpace();
      if (atEnd() || peek() != '=') fail("'=' expected after an attribute name");
      ++pos_;
      skipSpace();
      if (atEnd() || (peek() != '"' && peek() != '\'')) fail("a quoted attribute value expected");
      const char quote = peek();
      ++pos_;
      String value = parseText(quote);
      if (atEnd() || peek() != quote) fail("unterminated attribute value");
      ++pos_;
      if (element->Attribute(name) != nullptr) fail("duplicate attribute");
      element->Attributes.emplace_back(std::move(name), std::move(value));
    }
    String text;
    bool hasText = false;
    for (;;) {
      if (atEnd()) fail("unterminated element");
      // The order of these tests matters: end tags, comments and CDATA also begin with '<' and
      // would otherwise be parsed as child elements.
      if (startsWith("</")) {
        pos_ += 2;
        if (parseName() != element->Name) fail("mismatched end tag");
        skipSpace();
        if (atEnd() || peek() != '>') fail("'>' expected");
        ++pos_;
        break;
      }
      if (startsWith("<!--")) {
        skipPast("-->");
      } else if (startsWith("<![CDATA[")) {
        pos_ += 9;
        const auto end = text_.find("]]>", pos_);
        if (end == std::string_view::npos) fail("unterminated CDATA section");
        text += UTF8ToString(text_.substr(pos_, end - pos_));
        // CDATA counts as text even when blank, so beside child elements it is an error, while
        // ordinary blank runs are accepted there.
        hasText = true;
        pos_ = end + 3;
      } else if (peek() == '<') {
        element->Children.push_back(parseElement());
      } else {
        const String run = parseText('<');
        if (run.find_first_not_of(u" \t\r\n") != String::npos) hasText = true;
        text += run;
      }
    }
    if (hasText && !element->Children.empty()) fail("text mixed with elements");
    // Beside children the collected text is just blanks, such as WriteXml's indentation, and is
    // dropped. In a childless element even blank text is kept.
    if (element->Children.empty()) element->Text = std::move(text);
    --depth_;
    return element;
  }

  // A view, not a copy: the caller's text must stay alive until parsing ends.
  std::string_view text_;
  std::size_t pos_ = 0;
  int depth_ = 0;
};

}  // namespace

// The pointer leads into Attributes and can go stale when SetAttribute adds a new name and the
// vector grows.
const String* XmlElement::Attribute(const String& name) const {
  for (const auto& attribute : Attributes) {
    if (attribute.first == name) return &attribute.second;
  }
  return nullptr;
}

void XmlElement::SetAttribute(const String& name, const String& value) {
  for (auto& attribute : Attributes) {
    if (attribute.first == name) {
      attribute.second = value;
      return;
    }
  }
  Attributes.emplace_back(name, value);
}

// The reference survives later additions, because growing the vector moves the unique_ptrs and not
// the elements they own.
XmlElement& XmlElement::AddChild(String name) {
  Children.push_back(std::make_unique<XmlElement>(std::move(name)));
  return *Children.back();
}

std::string WriteXml(const XmlElement& root) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  writeElement(out, root, 0);
  return out;
}

std::unique_ptr<XmlElement> ParseXml(std::string_view utf8) { return Parser(utf8).parseDocument(); }

}  // namespace velmora::rtl
