/*
 * Builds a repeatable report input from fixed word tables and arithmetic, without random values.
 * orderLines makes the sorted rows; DayReport's constructor sums them per dish, puts lines, totals
 * and the person count into three memory datasets, binds these to the report and loads its layout.
 * Prepare then runs the report, so a benchmark can time it apart from the setup.
 */
#pragma once
// The who-ordered-what day report over 10,000 order lines of about 300 persons in memory
// datasets, as the report benchmarks prepare it.

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "dac/core/MemDS.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Strings.h"
#include "report/core/frxClass.h"
#include "report/core/frxDBSet.h"
#include "report/engine/ReportEngine.h"
#include "tests/dac/core/RecordStoreFixture.h"

namespace velmora::bench {

using rtl::Integer;
using rtl::String;
using rtl::Variant;
using report::TfrxDBDataset;
using report::TfrxReport;

// orderLines yields exactly kLines rows only while kLines lies between 33 and 34 times kPersons,
// here 9,900 to 10,200.
inline constexpr int kLines = 10000;
inline constexpr int kPersons = 300;

// Fractional milliseconds from a monotonic clock, so a change of the system time does not distort
// them.
inline double millisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// q4's rows for one day: each person orders 33 or 34 different dishes, in one or two time
// slots, sorted as q4 sorts them (slot, name, person, dish).
inline std::vector<std::vector<Variant>> orderLines() {
  const char16_t* first[] = {u"Ana",   u"Ion",    u"Ștefan", u"Mărioara", u"Țică",  u"Elena", u"Radu", u"Ioana",
                             u"Vlad",  u"Irina",  u"Cătălin", u"Bianca",  u"Sorin", u"Oana",  u"Tudor"};
  const char16_t* last[] = {u"Popescu", u"Țăranu",   u"Ilie",    u"Dumitrașcu", u"Bălan",   u"Mureșan", u"Stănescu",
                            u"Roșu",    u"Munteanu", u"Căpraru", u"Șerban",     u"Lazăr",   u"Neagu",   u"Vâlcu",
                            u"Pîrvu",   u"Ionescu",  u"Tănase",  u"Grădinaru",  u"Florea",  u"Olteanu"};
  const char16_t* bases[] = {u"Ciorbă de burtă", u"Sarmale cu mămăligă", u"Plăcintă cu brânză", u"Șnițel de pui",
                             u"Tocăniță",        u"Salată de varză",     u"Papanași",           u"Pilaf"};
  const char16_t* sides[] = {u"", u" cu smântână", u" și pâine", u" (porție mică)", u" de casă"};
  const char16_t* slots[] = {u"11:00-11:20", u"11:30-11:50", u"12:00-12:20", u"12:30-12:50"};
  const Variant day = Variant::FromDate(rtl::EncodeDate(2026, 12, 4));
  struct Line {
    String slot, name;
    int person;
    String dish;
    int code;
    int count;
  };
  std::vector<Line> lines;
  for (int p = 0; p < kPersons; ++p) {
    // 15 first and 20 last names give 300 different pairs, one per person; with more persons,
    // names would repeat.
    const String name = String(first[p % 15]) + u" " + last[(p / 15) % 20];
    // The first 100 persons (10,000 - 9,900) take 34 dishes and the other 200 take 33: 3,400 +
    // 6,600 = 10,000.
    const int dishes = p < kLines - 33 * kPersons ? 34 : 33;
    for (int k = 0; k < dishes; ++k) {
      // k stays below 40, so no person gets the same code twice. The 40 codes match the 8 bases
      // times 5 sides, one dish name each.
      const int code = (p * 7 + k) % 40;
      // Every third dish moves to the next slot, wrapping round: for p = 3, k = 0 and 1 use
      // slots[3] and k = 2 uses slots[0].
      const int slot = k % 3 == 2 ? (p + 1) % 4 : p % 4;
      lines.push_back({slots[slot], name, p + 1, String(bases[code % 8]) + sides[code / 8], 101 + code, 1 + k % 3});
    }
  }
  std::sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) {
    return std::tie(a.slot, a.name, a.person, a.dish) < std::tie(b.slot, b.name, b.person, b.dish);
  });
  std::vector<std::vector<Variant>> rows;
  for (const Line& l : lines) {
    const double price = 4.5 + (l.code % 17) * 1.25;
    rows.push_back({Variant(l.name), Variant(l.person), day, Variant(rtl::IntToStr(l.code)), Variant(l.dish),
                    Variant(price), Variant(l.count), Variant(price * l.count), Variant(l.slot)});
  }
  return rows;
}

// The report with its three datasets over memory datasets.
struct DayReport {
  DayReport() {
    // The field order must match the value order in orderLines, since rows are filled and read by
    // position.
    auto lines = std::make_unique<dac::testing::TFetchedStore>(std::vector<dac::testing::FieldSpec>{
        {u"nume", dac::dtWStr, 60},
        {u"ridadr", dac::dtInt32},
        {u"data", dac::dtDate},
        {u"codart", dac::dtWStr, 10},
        {u"denu", dac::dtWStr, 60},
        {u"pret", dac::dtFloat},
        {u"scant", dac::dtInt32},
        {u"sval", dac::dtFloat},
        {u"seria", dac::dtWStr, 20}});
    lines->rows = orderLines();
    // The totals per dish, which the report lists among its datasets.
    std::map<String, std::vector<Variant>> dishes;
    for (const auto& row : lines->rows) {
      // The first row of a code creates its entry with zero sums; later rows find it. Both then
      // add their count and value below.
      auto [at, added] = dishes.try_emplace(row[3].AsString(), std::vector<Variant>{row[3], row[4], row[5], Variant(0),
                                                                                   Variant(0.0)});
      at->second[3] = Variant(at->second[3].AsInteger() + row[6].AsInteger());
      at->second[4] = Variant(at->second[4].AsDouble() + row[7].AsDouble());
    }
    auto totals = std::make_unique<dac::testing::TFetchedStore>(std::vector<dac::testing::FieldSpec>{
        {u"codart", dac::dtWStr, 10}, {u"denu", dac::dtWStr, 60}, {u"pret", dac::dtFloat}, {u"scant", dac::dtInt32},
        {u"sval", dac::dtFloat}});
    for (auto& [code, row] : dishes) totals->rows.push_back(row);
    q2.SetData(std::move(totals));
    q2.Open();
    auto persons = std::make_unique<dac::testing::TFetchedStore>(
        std::vector<dac::testing::FieldSpec>{{u"data", dac::dtDate}, {u"COUNT(DISTINCT ridadr)", dac::dtInt32}});
    persons->rows = {{Variant::FromDate(rtl::EncodeDate(2026, 12, 4)), Variant(kPersons)}};
    q3.SetData(std::move(persons));
    // Hands the rows over, so the totals above must be summed before this.
    q4.SetData(std::move(lines));
    q3.Open();
    q4.Open();
    const std::pair<TfrxDBDataset*, dac::TMemDataSet*> sets[] = {{&ds1, &q2}, {&ds2, &q3}, {&ds3, &q4}};
    Integer n = 1;
    for (auto [dataSet, query] : sets) {
      dataSet->SetName(u"frxDBDataset" + rtl::IntToStr(n++));
      dataSet->SetUserName(dataSet->Name());
      dataSet->SetDataSet(query);
      report.DataSets()->Add(dataSet);
    }
    report.EngineOptions()->SetNewSilentMode(report::simSilent);
    // VELMORA_SOURCE_DIR is fixed at build time, so the source tree must still be there when the
    // benchmark runs.
    if (!report.LoadFromFile(rtl::UTF8ToString(VELMORA_SOURCE_DIR "/tests/report/engine/data/cinecetarsk.fr3"), true))
      throw std::runtime_error("the report file did not load");
  }
  // Throws on failure, so a failed run cannot pass for a timing.
  void Prepare() {
    if (!report.PrepareReport())
      throw std::runtime_error("the report did not prepare: " + rtl::StringToUTF8(report.Errors().Text()));
  }
  // The report classes are registered before the first member is made.
  struct Started {
    Started() {
      report::StartReportEngine();
    }
  } started;
  // Members are destroyed in reverse order: the report first, then the report datasets, then the
  // queries they point to.
  dac::TMemDataSet q2{nullptr}, q3{nullptr}, q4{nullptr};
  TfrxDBDataset ds1{nullptr}, ds2{nullptr}, ds3{nullptr};
  TfrxReport report{nullptr};
};

}  // namespace velmora::bench
