/*
 * Compares the UTC offsets computed for local times with those of Python's zoneinfo, which serves
 * as the independent oracle. A script prints one line for each probe, and the test parses the
 * lines and asks UtcOffsetMinutesAt or UtcOffsetMinutesNow for the same moment under the same TZ.
 * The zone is process-wide state, so the fixture saves and restores it around each test.
 */
#include "platform/rtl/TimeZone.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <sstream>
#include <string>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"
#include "tests/support/Process.h"

namespace velmora::rtl {
namespace {

// Runs each test under a chosen TZ and puts the previous one back.
class TimeZoneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Stays empty when TZ is not set, so that TearDown can tell an unset variable from one set to
    // an empty text.
    if (const char* tz = std::getenv("TZ")) savedTz_ = tz;
  }
  void TearDown() override {
    if (savedTz_)
      setenv("TZ", savedTz_->c_str(), 1);
    else
      unsetenv("TZ");
    // The C library keeps the zone it has parsed, so a changed TZ needs tzset before it is certain
    // to count everywhere.
    tzset();
  }
  static void useZone(const std::string& zone) {
    setenv("TZ", zone.c_str(), 1);
    tzset();
  }

 private:
  std::optional<std::string> savedTz_;
};

// Every quarter hour from three hours before to three hours after each change of the
// Bucharest offset in a few years; "GAP" marks a local time that does not exist, and a
// repeated local time takes the later (standard-time) reading, fold=1.
const char* const kBucharestEdges =
    "import datetime as dt\n"
    "from zoneinfo import ZoneInfo\n"
    "z = ZoneInfo(\"Europe/Bucharest\")\n"
    "u = dt.timezone.utc\n"
    "for year in (1979, 1996, 2003, 2021, 2024, 2025, 2037):\n"
    "    t = dt.datetime(year, 1, 1, tzinfo=u)\n"
    "    prev = t.astimezone(z).utcoffset()\n"
    "    while t.year == year:\n"
    "        off = t.astimezone(z).utcoffset()\n"
    "        if off != prev:\n"
    "            edge = t.astimezone(z).replace(tzinfo=None)\n"
    "            for k in range(-12, 13):\n"
    "                local = edge + dt.timedelta(minutes=15 * k)\n"
    "                a = local.replace(tzinfo=z, fold=1)\n"
    "                back = a.astimezone(u).astimezone(z).replace(tzinfo=None)\n"
    "                res = \"GAP\" if back != local else str(int(a.utcoffset().total_seconds() // 60))\n"
    "                print(local.year, local.month, local.day, local.hour, local.minute, res)\n"
    "        prev = off\n"
    "        t += dt.timedelta(hours=1)\n";

TEST_F(TimeZoneTest, OffsetsAtBucharestDaylightSavingEdgesAgreeWithZoneinfo) {
  useZone("Europe/Bucharest");
  // If the script fails there is nothing to parse and the loop does not run; the counts after the
  // loop turn that into a failure.
  std::istringstream lines(testing::RunPython(kBucharestEdges).output);
  int year = 0, month = 0, day = 0, hour = 0, minute = 0;
  std::string expected;
  int checked = 0, gaps = 0;
  while (lines >> year >> month >> day >> hour >> minute >> expected) {
    ++checked;
    const TDateTime local = EncodeDateTime(static_cast<Word>(year), static_cast<Word>(month), static_cast<Word>(day),
                                           static_cast<Word>(hour), static_cast<Word>(minute), 0, 0);
    const std::string where = std::to_string(year) + "-" + std::to_string(month) + "-" + std::to_string(day) + " " +
                              std::to_string(hour) + ":" + std::to_string(minute);
    if (expected == "GAP") {
      ++gaps;
      // A skipped local time has no offset at all, so an exception is expected and not a guess
      // from either side of the change.
      EXPECT_THROW(UtcOffsetMinutesAt(local), ELocalTimeInvalid) << where;
    } else {
      EXPECT_EQ(UtcOffsetMinutesAt(local), std::stoi(expected)) << where;
    }
  }
  // Seven years with two changes each and 25 quarter hours around each change, from -12 to +12,
  // make 350 probes.
  EXPECT_GE(checked, 7 * 2 * 25) << "python3 did not produce the oracle";
  // The spring change skips one hour, which holds four probes: 03:00, 03:15, 03:30 and 03:45.
  EXPECT_GE(gaps, 7 * 4);
}

TEST_F(TimeZoneTest, GapAndRepeatedHourInDetail) {
  useZone("Europe/Bucharest");
  // 2024-03-31: 03:00 became 04:00. 2024-10-27: 04:00 went back to 03:00.
  EXPECT_EQ(UtcOffsetMinutesAt(EncodeDateTime(2024, 3, 31, 2, 59, 59, 999)), 120);
  EXPECT_EQ(UtcOffsetMinutesAt(EncodeDateTime(2024, 3, 31, 4, 0, 0, 0)), 180);
  // Still summer time: the first run through 03:00 to 04:00 has not begun. From 03:00 on, the
  // reading is ambiguous and the later one, standard time, is expected.
  EXPECT_EQ(UtcOffsetMinutesAt(EncodeDateTime(2024, 10, 27, 2, 59, 0, 0)), 180);
  EXPECT_EQ(UtcOffsetMinutesAt(EncodeDateTime(2024, 10, 27, 3, 30, 0, 0)), 120);  // occurs twice
  EXPECT_EQ(UtcOffsetMinutesAt(EncodeDateTime(2024, 10, 27, 4, 0, 0, 0)), 120);
  try {
    // Inside the skipped hour. The message is compared in full, including its fixed month-first
    // date with AM or PM.
    UtcOffsetMinutesAt(EncodeDateTime(2024, 3, 31, 3, 30, 0, 0));
    ADD_FAILURE() << "no ELocalTimeInvalid";
  } catch (const ELocalTimeInvalid& e) {
    EXPECT_EQ(e.Message(),
              u"The given \"3/31/2024 3:30:00 AM\" local time is invalid (situated within the missing period prior "
              u"to DST).");
  }
  // This day number lies before the first date of year 1, so it fails when it is split into a
  // date, before any zone rule applies.
  EXPECT_THROW(UtcOffsetMinutesAt(-693594.5), EConvertError);
}

TEST_F(TimeZoneTest, CurrentOffsetAgreesWithZoneinfo) {
  // The list mixes offsets east and west of UTC with two that are not whole hours, so a result
  // rounded to hours or with its sign lost would show.
  const char* const zones[] = {"Europe/Bucharest", "America/New_York", "Asia/Kolkata", "America/St_Johns", "UTC"};
  // One Python run answers for all zones. It prints in the order of the array, which lets the
  // second loop pair lines and zones by position.
  std::string script =
      "import datetime as dt\n"
      "from zoneinfo import ZoneInfo\n"
      "for name in (";
  for (const char* zone : zones) script += std::string("\"") + zone + "\", ";
  script += "):\n    print(int(dt.datetime.now(ZoneInfo(name)).utcoffset().total_seconds() // 60))\n";
  std::istringstream lines(testing::RunPython(script).output);
  for (const char* zone : zones) {
    int expected = 0;
    // Stops the test at the first missing line, since the remaining zones would have nothing to
    // compare with.
    ASSERT_TRUE(lines >> expected) << "python3 did not produce the oracle";
    useZone(zone);
    EXPECT_EQ(UtcOffsetMinutesNow(), expected) << zone;
  }
}

}  // namespace
}  // namespace velmora::rtl
