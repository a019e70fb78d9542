/*
 * Expands a pattern in one pass from left to right: literal text is copied, and each directive is
 * parsed, matched with an argument, converted by its type letter and padded to its width. The
 * position in the argument list is shared state that moves on with every argument taken, including
 * those read for "*", so the parts of a directive must be parsed in the order they are written. A
 * pattern or argument that does not fit raises EConvertError.
 */
#include "platform/rtl/Format.h"

#include <algorithm>
#include <optional>

#include "platform/rtl/Numbers.h"
#include "platform/rtl/Strings.h"

namespace velmora::rtl {

namespace {

class Formatter {
 public:
  Formatter(const String& format, const Variant* args, std::size_t count, const TFormatSettings& settings)
      : format_(format), args_(args), count_(count), settings_(settings) {}

  String run() {
    String out;
    const std::size_t n = format_.size();
    std::size_t i = 0;
    while (i < n) {
      const std::size_t percent = format_.find(u'%', i);
      if (percent == String::npos) {
        out.append(format_, i, String::npos);
        break;
      }
      out.append(format_, i, percent - i);
      i = percent + 1;
      // A "%" that ends the pattern fails this test and goes to directive, which raises because no
      // type letter follows.
      if (i < n && format_[i] == u'%') {
        out.push_back(u'%');
        ++i;
        continue;
      }
      out += directive(i, percent);
    }
    return out;
  }

 private:
  [[noreturn]] void invalid() const {
    throw EConvertError(u"Format '" + format_ + u"' invalid or incompatible with argument");
  }

  Char peek(std::size_t i) const { return i < format_.size() ? format_[i] : Char(0); }

  const Variant& nextArgument(std::size_t start, std::size_t end) {
    if (argIndex_ >= count_) {
      throw EConvertError(u"No argument for format '" + format_.substr(start, end - start) + u"'");
    }
    // The index stays where it is left, so after "%1:s" a plain "%s" takes argument 2.
    const Variant* arg = &args_[argIndex_++];
    while (arg->VarType() == (varByRef | varVariant)) arg = arg->RefVariant().get();
    return *arg;
  }

  static bool isInteger(TVarType t) {
    switch (t) {
      case varSmallint: case varInteger: case varShortInt: case varByte:
      case varWord: case varLongWord: case varInt64: case varUInt64:
        return true;
      default:
        return false;
    }
  }

  // A number written in the pattern, or taken from the arguments for "*".
  std::optional<int> number(std::size_t& i, std::size_t start) {
    if (peek(i) == u'*') {
      ++i;
      const Variant& arg = nextArgument(start, i);
      if (!isInteger(arg.VarType())) invalid();
      return static_cast<int>(std::clamp<Int64>(arg.AsInt64(), -1000000, 1000000));
    }
    if (peek(i) < u'0' || peek(i) > u'9') return std::nullopt;
    Int64 value = 0;
    while (peek(i) >= u'0' && peek(i) <= u'9') {
      // Capped at each digit, so a long run of digits cannot overflow Int64.
      value = std::min<Int64>(value * 10 + (format_[i] - u'0'), 1000000);
      ++i;
    }
    return static_cast<int>(value);
  }

  String directive(std::size_t& i, std::size_t start) {
    // A leading number is an index or a width until the next character decides: "%2:-8.3f" yields
    // first = 2, which becomes the argument index, then left alignment, width 8 and precision 3,
    // while "%8d" keeps 8 as the width.
    std::optional<int> first = number(i, start);
    if (peek(i) == u':') {
      ++i;
      argIndex_ = static_cast<std::size_t>(std::max(first.value_or(0), 0));
      first.reset();
    }
    bool leftAlign = false;
    // After a width "-" is no longer accepted: in "%5-d" it is taken as the type letter and
    // rejected.
    if (!first && peek(i) == u'-') {
      leftAlign = true;
      ++i;
    }
    const std::optional<int> width = first ? first : number(i, start);
    std::optional<int> precision;
    if (peek(i) == u'.') {
      ++i;
      // A lone "." means precision 0, so "%.s" gives an empty text.
      precision = number(i, start).value_or(0);
    }
    if (i >= format_.size()) invalid();
    const Char type = format_[i++];
    // Taken last, so "%*.*f" reads width, precision and value in that order.
    const Variant& arg = nextArgument(start, i);
    String text = convert(type, arg, precision);
    // A width smaller than the text, or a negative one from "*", pads nothing and cuts nothing.
    const int pad = width.value_or(0) - static_cast<int>(text.size());
    if (pad > 0) {
      if (leftAlign) {
        text.append(static_cast<std::size_t>(pad), u' ');
      } else {
        text.insert(0, static_cast<std::size_t>(pad), u' ');
      }
    }
    return text;
  }

  String convert(Char type, const Variant& arg, std::optional<int> precision) {
    const TVarType t = arg.VarType();
    switch (type) {
      case u'd': case u'D': {
        if (!isInteger(t)) invalid();
        // The sign is split off before padding, so -5 with precision 3 gives "-005". Subtracting
        // from 0 in UInt64 also gives the right magnitude for the lowest Int64, whose positive
        // value has no signed form.
        const bool negative = t != varUInt64 && arg.AsInt64() < 0;
        String digits = t == varUInt64 ? UIntToStr(arg.AsUInt64())
                                       : UIntToStr(negative ? 0 - static_cast<UInt64>(arg.AsInt64()) : arg.AsUInt64());
        return (negative ? u"-" : u"") + zeroPadded(digits, precision);
      }
      case u'u': case u'U':
        if (!isInteger(t)) invalid();
        return zeroPadded(UIntToStr(unsignedBits(arg)), precision);
      case u'x': case u'X':
        if (!isInteger(t)) invalid();
        return zeroPadded(IntToHex(unsignedBits(arg), 0), precision);
      case u'p': case u'P':
        if (!isInteger(t)) invalid();
        return IntToHex(unsignedBits(arg), 16);
      case u's': case u'S': {
        if (t != varUString && t != varOleStr && t != varString) invalid();
        String text = arg.AsString();
        // Precision is a maximum length here, and a negative one from "*" leaves nothing.
        if (precision && *precision < static_cast<int>(text.size())) text.resize(static_cast<std::size_t>(std::max(*precision, 0)));
        return text;
      }
      case u'e': case u'E':
      case u'f': case u'F':
      case u'g': case u'G':
      case u'n': case u'N':
      case u'm': case u'M':
        return floatText(type, arg, precision);
      default:
        invalid();
    }
  }

  String floatText(Char type, const Variant& arg, std::optional<int> precision) {
    const TVarType t = arg.VarType();
    if (t != varSingle && t != varDouble && t != varDate && t != varCurrency) invalid();
    const Char lower = type | 0x20;
    if (lower == u'e' || lower == u'g') {
      // For these two types precision counts significant digits; for the others below it counts
      // decimals.
      const int significant = std::clamp(precision.value_or(15), 1, 18);
      const long double value = t == varCurrency ? arg.AsCurrency().ToDouble() : arg.AsDouble();
      return lower == u'e' ? FloatToStrF(value, ffExponent, significant, 3, settings_)
                           : FloatToStrF(value, ffGeneral, significant, 0, settings_);
    }
    const TFloatFormat format = lower == u'f' ? ffFixed : lower == u'n' ? ffNumber : ffCurrency;
    const int decimals = std::clamp(precision.value_or(lower == u'm' ? settings_.CurrencyDecimals : 2), 0, 18);
    if (t == varCurrency) return CurrToStrF(arg.AsCurrency(), format, decimals, settings_);
    return FloatToStrF(arg.AsDouble(), format, 18, decimals, settings_);
  }

  // Negative values in two's complement of their own width.
  static UInt64 unsignedBits(const Variant& arg) {
    switch (arg.VarType()) {
      case varInt64: return static_cast<UInt64>(arg.AsInt64());
      case varUInt64: return arg.AsUInt64();
      // The integer kinds other than the two 64-bit ones become 32 bits wide, so -1 in a
      // varInteger gives 4294967295.
      default: return static_cast<std::uint32_t>(arg.AsInt64());
    }
  }

  static String zeroPadded(String digits, std::optional<int> precision) {
    // Precision is a minimum digit count: "7" with 3 becomes "007", and longer numbers stay whole.
    if (precision && *precision > static_cast<int>(digits.size())) {
      digits.insert(0, static_cast<std::size_t>(*precision) - digits.size(), u'0');
    }
    return digits;
  }

  // Pattern, arguments and settings are borrowed, so a Formatter must not outlive the call that
  // made it.
  const String& format_;
  const Variant* args_;
  std::size_t count_;
  const TFormatSettings& settings_;
  std::size_t argIndex_ = 0;
};

}  // namespace

String Format(const String& format, std::initializer_list<Variant> args, const TFormatSettings& settings) {
  return Formatter(format, args.begin(), args.size(), settings).run();
}

String Format(const String& format, std::initializer_list<Variant> args) {
  return Format(format, args, FormatSettings());
}

String Format(const String& format, const std::vector<Variant>& args, const TFormatSettings& settings) {
  return Formatter(format, args.data(), args.size(), settings).run();
}

String Format(const String& format, const std::vector<Variant>& args) { return Format(format, args, FormatSettings()); }

}  // namespace velmora::rtl
