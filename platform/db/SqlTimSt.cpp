/*
 * Converts between TDateTime, text, Variants and two time-stamp records, one plain and one with a
 * zone offset. Text is parsed to a TDateTime and then split into fields; fields are encoded back
 * to a TDateTime before they are formatted. The offset travels beside the local date and time and
 * never shifts them. In a Variant both records use one packed form, in which the plain kind has a
 * zero offset, and the custom Variant type casts by calling the same public conversions.
 */
#include "platform/db/SqlTimSt.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <span>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Strings.h"

namespace velmora::db {

// Record slots are sized from these layouts; a change here would silently move every
// field that follows a time stamp in a record buffer.
static_assert(sizeof(TSQLTimeStamp) == 16);
// Six two-byte fields fill bytes 0 to 11, so Fractions falls on its natural alignment without
// padding. pack and unpack use the same offsets for the Variant form.
static_assert(offsetof(TSQLTimeStamp, Fractions) == 12);
static_assert(sizeof(TSQLTimeStampOffset) == 20);
static_assert(offsetof(TSQLTimeStampOffset, TimeZoneHour) == 16);
static_assert(offsetof(TSQLTimeStampOffset, TimeZoneMinute) == 18);

using namespace velmora::rtl;

const TSQLTimeStamp& NullSQLTimeStamp() {
  static const TSQLTimeStamp null{};
  return null;
}

const TSQLTimeStampOffset& NullSQLTimeStampOffset() {
  static const TSQLTimeStampOffset null{};
  return null;
}

TSQLTimeStamp DateTimeToSQLTimeStamp(TDateTime value) {
  Word year, month, day, hour, minute, second, msec;
  DecodeDateTime(value, year, month, day, hour, minute, second, msec);
  TSQLTimeStamp stamp;
  stamp.Year = static_cast<std::int16_t>(year);
  stamp.Month = month;
  stamp.Day = day;
  stamp.Hour = hour;
  stamp.Minute = minute;
  stamp.Second = second;
  stamp.Fractions = msec;
  return stamp;
}

namespace {

bool isNull(const TSQLTimeStamp& value) {
  return value.Year == 0 && value.Month == 0 && value.Day == 0 && value.Hour == 0 && value.Minute == 0 &&
         value.Second == 0 && value.Fractions == 0;
}

// Raises for the null stamp as well, since its year 0 fails the first test. That is why
// SQLTimeStampToDateTime asks isNull before coming here.
TDateTime toDateTime(const TSQLTimeStamp& value) {
  TDateTime date;
  TDateTime time;
  // The year is tested while still signed: cast to Word, a year of -1 would turn into 65535.
  if (value.Year < 1 || !TryEncodeDate(static_cast<Word>(value.Year), value.Month, value.Day, date))
    throw EConvertError(u"Invalid argument to date encode");
  // The range test must come before the cast to Word, which would cut 65536 down to 0 and let it
  // pass as a valid millisecond count.
  if (value.Fractions > 999 || !TryEncodeTime(value.Hour, value.Minute, value.Second, static_cast<Word>(value.Fractions), time))
    throw EConvertError(u"Invalid argument to time encode");
  // In a TDateTime before day zero the fraction still counts forward through the day, although the
  // number is negative. Day -1 at 06:00 is therefore -1 - 0.25 = -1.25; adding would give -0.75,
  // which is another day and time.
  return date >= 0 ? date + time : date - time;
}

String twoDigits(int value) { return (value < 10 ? u"0" : u"") + IntToStr(value); }

String offsetText(int hour, int minute) {
  // Either part can carry the sign, because an offset under one hour has hour 0: hour 0 with
  // minute -30 gives " -00:30".
  bool negative = hour < 0 || minute < 0;
  return String(negative ? u" -" : u" +") + twoDigits(std::abs(hour)) + u":" + twoDigits(std::abs(minute));
}

}  // namespace

TDateTime SQLTimeStampToDateTime(const TSQLTimeStamp& value) { return isNull(value) ? 0.0 : toDateTime(value); }

// On failure value keeps what it held, as it is assigned only after the text has parsed.
bool TryStrToSQLTimeStamp(const String& text, TSQLTimeStamp& value) {
  TDateTime dateTime;
  if (!TryStrToDateTime(Trim(text), dateTime)) return false;
  value = DateTimeToSQLTimeStamp(dateTime);
  return true;
}

TSQLTimeStamp StrToSQLTimeStamp(const String& text) {
  TSQLTimeStamp value;
  if (!TryStrToSQLTimeStamp(text, value)) throw EConvertError(u"'" + text + u"' is not a valid date and time");
  return value;
}

String SQLTimeStampToStr(const String& format, const TSQLTimeStamp& value) {
  const TFormatSettings& settings = FormatSettings();
  return FormatDateTime(format.empty() ? settings.ShortDateFormat + u" " + settings.LongTimeFormat : format,
                        toDateTime(value));
}

TSQLTimeStampOffset DateTimeToSQLTimeStampOffset(TDateTime value, int zoneHour, int zoneMinute) {
  // Both parts must point the same way, so -3 with 30 is refused while -3 with -30 and 0 with -30
  // pass. The minute may reach 59 even at hour 14.
  if (zoneHour < -14 || zoneHour > 14 || zoneMinute < -59 || zoneMinute > 59 || (zoneHour < 0 && zoneMinute > 0) ||
      (zoneHour > 0 && zoneMinute < 0))
    throw EConvertError(u"Invalid time zone offset");
  TSQLTimeStamp stamp = DateTimeToSQLTimeStamp(value);
  TSQLTimeStampOffset result;
  result.Year = stamp.Year;
  result.Month = stamp.Month;
  result.Day = stamp.Day;
  result.Hour = stamp.Hour;
  result.Minute = stamp.Minute;
  result.Second = stamp.Second;
  result.Fractions = stamp.Fractions;
  result.TimeZoneHour = static_cast<std::int16_t>(zoneHour);
  result.TimeZoneMinute = static_cast<std::int16_t>(zoneMinute);
  return result;
}

TSQLTimeStamp SQLTimeStampOffsetToSQLTimeStamp(const TSQLTimeStampOffset& value) {
  // The initialisers are matched by position, so they must follow the declaration order of
  // TSQLTimeStamp.
  return TSQLTimeStamp{value.Year, value.Month, value.Day, value.Hour, value.Minute, value.Second, value.Fractions};
}

TDateTime SQLTimeStampOffsetToDateTime(const TSQLTimeStampOffset& value) {
  return SQLTimeStampToDateTime(SQLTimeStampOffsetToSQLTimeStamp(value));
}

bool TryStrToSQLTimeStampOffset(const String& text, TSQLTimeStampOffset& value) {
  String trimmed = Trim(text);
  int zoneHour = 0;
  int zoneMinute = 0;
  // A trailing "+hh:mm" or "-hh:mm" after a blank is the zone.
  std::size_t blank = trimmed.rfind(u' ');
  // The length test comes first and keeps the indexing inside the text: a zone is exactly six
  // characters after the last blank. In "2024-05-01 10:00 -03:30" the blank is at 16 and the size
  // is 23, which is 16 + 7. Text without this shape goes whole to the date parser and gets a zero
  // offset.
  if (blank != String::npos && blank + 7 == trimmed.size() && (trimmed[blank + 1] == u'+' || trimmed[blank + 1] == u'-') &&
      trimmed[blank + 4] == u':') {
    Integer hours;
    Integer minutes;
    // Once the suffix has the shape of a zone, a bad number in it fails the whole text instead of
    // being offered to the date parser.
    if (!TryStrToInt(trimmed.substr(blank + 2, 2), hours) || !TryStrToInt(trimmed.substr(blank + 5, 2), minutes) ||
        hours > 14 || minutes > 59)
      return false;
    // The sign goes to both parts, as DateTimeToSQLTimeStampOffset requires: "-03:30" becomes -3
    // and -30.
    int sign = trimmed[blank + 1] == u'-' ? -1 : 1;
    zoneHour = sign * hours;
    zoneMinute = sign * minutes;
    trimmed.resize(blank);
  }
  TDateTime dateTime;
  // Trimmed a second time because cutting off the zone can leave further blanks at the end.
  if (!TryStrToDateTime(Trim(trimmed), dateTime)) return false;
  value = DateTimeToSQLTimeStampOffset(dateTime, zoneHour, zoneMinute);
  return true;
}

TSQLTimeStampOffset StrToSQLTimeStampOffset(const String& text) {
  TSQLTimeStampOffset value;
  if (!TryStrToSQLTimeStampOffset(text, value)) throw EConvertError(u"'" + text + u"' is not a valid date and time");
  return value;
}

// The zone is appended whatever the format says; the format governs only the date and time in
// front of it.
String SQLTimeStampOffsetToStr(const String& format, const TSQLTimeStampOffset& value) {
  return SQLTimeStampToStr(format, SQLTimeStampOffsetToSQLTimeStamp(value)) +
         offsetText(value.TimeZoneHour, value.TimeZoneMinute);
}

namespace {

using Data = TCustomVariantType::Data;

// Fields are copied one at a time to fixed offsets, and the bytes not covered stay zero from the
// initialiser. Any change here has to be mirrored in unpack.
Data pack(const TSQLTimeStampOffset& value) {
  Data data{};
  std::span<std::uint8_t> bytes(data);
  auto put = [&](std::size_t offset, auto field) { std::memcpy(bytes.data() + offset, &field, sizeof field); };
  put(0, value.Year);
  put(2, value.Month);
  put(4, value.Day);
  put(6, value.Hour);
  put(8, value.Minute);
  put(10, value.Second);
  put(12, value.Fractions);
  put(16, value.TimeZoneHour);
  put(18, value.TimeZoneMinute);
  return data;
}

TSQLTimeStampOffset unpack(const Data& data) {
  TSQLTimeStampOffset value;
  auto get = [&](std::size_t offset, auto& field) { std::memcpy(&field, data.data() + offset, sizeof field); };
  get(0, value.Year);
  get(2, value.Month);
  get(4, value.Day);
  get(6, value.Hour);
  get(8, value.Minute);
  get(10, value.Second);
  get(12, value.Fractions);
  get(16, value.TimeZoneHour);
  get(18, value.TimeZoneMinute);
  return value;
}

// The zone fields keep their default of zero, so a plain stamp packs into the same form as one
// with an offset.
TSQLTimeStampOffset withoutZone(const TSQLTimeStamp& value) {
  TSQLTimeStampOffset result;
  result.Year = value.Year;
  result.Month = value.Month;
  result.Day = value.Day;
  result.Hour = value.Hour;
  result.Minute = value.Minute;
  result.Second = value.Second;
  result.Fractions = value.Fractions;
  return result;
}

// Serves both registered types; the flag given at construction selects between them. The data is
// unpacked the same way for either, and only names, text and the conversion used by CastFrom
// differ.
class TSQLTimeStampVariantType : public TCustomVariantType {
 public:
  explicit TSQLTimeStampVariantType(bool withOffset) : withOffset_(withOffset) {}
  String Name() const override { return withOffset_ ? u"SQLTimeStampOffsetVariantType" : u"SQLTimeStampVariantType"; }
  Variant CastTo(const Data& data, TVarType target) const override {
    TSQLTimeStampOffset value = unpack(data);
    // Strings are made from the fields so that the offset can appear in the text. Other targets go
    // through a date Variant, where the offset is lost.
    if (target == varString || target == varUString || target == varOleStr) {
      String text = withOffset_ ? SQLTimeStampOffsetToStr(u"", value)
                                : SQLTimeStampToStr(u"", SQLTimeStampOffsetToSQLTimeStamp(value));
      return VarAsType(Variant(text), target);
    }
    return VarAsType(Variant::FromDate(SQLTimeStampOffsetToDateTime(value)), target);
  }
  Data CastFrom(const Variant& source) const override {
    if (withOffset_) return pack(VarToSQLTimeStampOffset(source));
    return pack(withoutZone(VarToSQLTimeStamp(source)));
  }
  TVarType OperationType() const override { return varDate; }

 private:
  bool withOffset_;
};

}  // namespace

// The static registers the type once, on the first call, and later calls return the same number.
// The type tests below call this too, so merely asking about a Variant can register it.
TVarType VarSQLTimeStamp() {
  static const TVarType type = RegisterCustomVariantType(std::make_unique<TSQLTimeStampVariantType>(false));
  return type;
}

TVarType VarSQLTimeStampOffset() {
  static const TVarType type = RegisterCustomVariantType(std::make_unique<TSQLTimeStampVariantType>(true));
  return type;
}

Variant VarSQLTimeStampCreate(const TSQLTimeStamp& value) {
  return Variant::FromCustom(VarSQLTimeStamp(), pack(withoutZone(value)));
}

Variant VarSQLTimeStampOffsetCreate(const TSQLTimeStampOffset& value) {
  return Variant::FromCustom(VarSQLTimeStampOffset(), pack(value));
}

bool VarIsSQLTimeStamp(const Variant& value) { return value.VarType() == VarSQLTimeStamp(); }

bool VarIsSQLTimeStampOffset(const Variant& value) { return value.VarType() == VarSQLTimeStampOffset(); }

// The type is tested before the text and date routes. A stamp with an offset is accepted and loses
// its offset, keeping the local time unchanged.
TSQLTimeStamp VarToSQLTimeStamp(const Variant& value) {
  if (VarIsSQLTimeStamp(value) || VarIsSQLTimeStampOffset(value))
    return SQLTimeStampOffsetToSQLTimeStamp(unpack(*value.CustomData()));
  if (VarIsStr(value)) return StrToSQLTimeStamp(value.AsString());
  return DateTimeToSQLTimeStamp(VarToDateTime(value));
}

TSQLTimeStampOffset VarToSQLTimeStampOffset(const Variant& value) {
  if (VarIsSQLTimeStampOffset(value)) return unpack(*value.CustomData());
  // A plain stamp needs no conversion, since its packed form already holds a zero offset.
  if (VarIsSQLTimeStamp(value)) return unpack(*value.CustomData());
  if (VarIsStr(value)) return StrToSQLTimeStampOffset(value.AsString());
  return DateTimeToSQLTimeStampOffset(VarToDateTime(value), 0, 0);
}

}  // namespace velmora::db
