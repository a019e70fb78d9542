// A tokenizer just large enough to find the table after FROM.
#include "platform/db/DBSQLTable.h"

#include "platform/rtl/Strings.h"

namespace velmora::db {

namespace {

using rtl::Char;
using rtl::String;

enum class TokenKind { End, Word, QuotedName, Symbol, Other };

// End is the default kind, so the empty token that next() returns at the end of the text also
// stops the callers' loops.
struct Token {
  TokenKind kind = TokenKind::End;
  String text;
};

// Everything above 0x7F counts, which keeps names in other alphabets whole. Digits count too, so
// numbers come out as words.
bool isWordChar(Char c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' ||
         c == u'$' || c == u'#' || c == u'@' || c > 0x7F;
}

// Zero means that c opens no quoted name; next() uses the result as its test.
Char closingQuote(Char c) {
  switch (c) {
    case u'"': return u'"';
    case u'`': return u'`';
    case u'[': return u']';
    default: return 0;
  }
}

class Scanner {
 public:
  // Only a reference is kept, so the text must outlive the scanner.
  explicit Scanner(const String& text) : text_(text) {}

  // token := word | quoted-name | string | symbol; blanks and comments between tokens.
  Token next() {
    skipBlanksAndComments();
    if (pos_ >= text_.size()) return {};
    const std::size_t start = pos_;
    const Char c = text_[pos_];
    if (isWordChar(c)) {
      while (pos_ < text_.size() && isWordChar(text_[pos_])) ++pos_;
      return {TokenKind::Word, text_.substr(start, pos_ - start)};
    }
    if (const Char close = closingQuote(c)) {
      skipQuoted(close);
      return {TokenKind::QuotedName, text_.substr(start, pos_ - start)};
    }
    // A literal comes out without its text, so 'from' can be taken neither for the keyword nor for
    // a name.
    if (c == u'\'') {
      skipQuoted(u'\'');
      return {TokenKind::Other, String()};
    }
    ++pos_;
    return {TokenKind::Symbol, String(1, c)};
  }

 private:
  void skipBlanksAndComments() {
    while (pos_ < text_.size()) {
      const Char c = text_[pos_];
      if (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n') {
        ++pos_;
      } else if (c == u'-' && at(pos_ + 1) == u'-') {
        while (pos_ < text_.size() && text_[pos_] != u'\n') ++pos_;
      } else if (c == u'/' && at(pos_ + 1) == u'*') {
        const std::size_t end = text_.find(u"*/", pos_ + 2);
        pos_ = end == String::npos ? text_.size() : end + 2;
      } else {
        return;
      }
    }
  }

  // Past the closing quote; a doubled one stands for itself. An unclosed quote runs to the end.
  void skipQuoted(Char close) {
    ++pos_;
    while (pos_ < text_.size()) {
      if (text_[pos_++] != close) continue;
      if (at(pos_) != close) return;
      ++pos_;
    }
  }

  // Gives 0 past the end, which lets callers look one character ahead without a check.
  Char at(std::size_t index) const { return index < text_.size() ? text_[index] : Char(0); }

  const String& text_;
  std::size_t pos_ = 0;
};

bool isName(const Token& token) { return token.kind == TokenKind::Word || token.kind == TokenKind::QuotedName; }

}  // namespace

String GetTableNameFromSQL(const String& SQL) {
  Scanner scanner(SQL);
  int depth = 0;
  Token token = scanner.next();
  for (; token.kind != TokenKind::End; token = scanner.next()) {
    if (token.kind == TokenKind::Symbol && token.text == u"(") ++depth;
    if (token.kind == TokenKind::Symbol && token.text == u")") --depth;
    // In SELECT EXTRACT(YEAR FROM d) FROM orders the first FROM is at depth 1 and is passed over.
    // A quoted "FROM" is a name, not the keyword.
    if (depth == 0 && token.kind == TokenKind::Word && rtl::SameText(token.text, u"FROM")) break;
  }
  // name := part { "." part }
  String name;
  // After each part only a dot continues the name, so main . t x gives "main.t" and the alias ends
  // it. Without a FROM, next() returns End again and the name stays empty.
  for (token = scanner.next(); isName(token); token = scanner.next()) {
    name += token.text;
    token = scanner.next();
    if (token.kind != TokenKind::Symbol || token.text != u".") break;
    name += u".";
  }
  // A dot with nothing after it names no part.
  if (!name.empty() && name.back() == u'.') name.pop_back();
  return name;
}

}  // namespace velmora::db
