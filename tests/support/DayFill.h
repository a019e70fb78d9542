#pragma once
// The order database's days for the day-report tests: forty persons with cards (7 and 8 of
// one name), Romanian diacritics, nine dishes at their prices, two time slots; in a day of
// 40 lines or more the last line is a person without a card, and four more persons order
// in slots of their own: one stands last in one slot and first in the next, one is alone
// in two slots. Each day with lines also has a retired line, which no report shows.
// A day of 1,000 lines or more has about one person for seven lines, names in the
// comma-below and the cedilla forms, every fiftieth line retired, and names and a dish too
// long for their cells, which the reports cut.

#include <algorithm>
#include <string>
#include <vector>

namespace velmora::testing {

struct DayLines {
  std::string isoDay;  // "2026-12-03"
  int lines;
};

// Last in slot "12:40-13:00", first in "13:20-13:40".
inline constexpr const char* kLastInOneSlotFirstInTheNext = "Moldovan Ion";
// The only person in slots "14:00-14:20" and "14:40-15:00".
inline constexpr const char* kAloneInTwoSlots = "Vlad \u0162urcanu";

// The name of person n (1-based) of a large day.
inline std::string DayFillName(int n) {
  if (n % 97 == 0) {
    return "Constantinescu-Dumitra\u0219cu-\u0162\u0103ranu Maria-Magdalena \u015Etefania-Gheorghi\u0163a "
           "Ionu\u021B-Alexandru " + std::to_string(n);
  }
  const char* first[] = {"\u015Etefan", "\u0162ic\u0103", "Gheorghi\u0163a", "M\u0103rioara", "Ionu\u021B",
                         "\u0218erban", "Ana",           "Gheorghi\u021Ba", "Radu",           "Ioana"};
  const char* last[] = {"Popescu",        "\u0162\u0103ranu",   "Dumitra\u015Fcu", "B\u0103lan",
                        "\u021A\u0103ranu", "Mo\u015Foiu",       "C\u0103praru",     "Dumitra\u0219cu"};
  return std::string(last[n % 8]) + " " + first[(n / 8) % 10];
}

// The SQL statements (";"-separated) that add the cards and the days' lines to the tables
// of app/sql/schema.sql; whoever calls empties them first if need be.
inline std::string DayFillSql(const std::vector<DayLines>& days) {
  const char* first[] = {"Ana", "Ion", "Ștefan", "Mărioara", "Țică", "Elena", "Radu", "Ioana"};
  const char* last[] = {"Popescu", "Țăranu", "Ilie", "Dumitrașcu", "Bălan"};
  const struct {
    const char* codart;
    const char* denu;
    const char* pret;
  } dishes[] = {{"101", "Ciorbă de burtă", "12.50"}, {"102", "Sarmale cu mămăligă", "21.25"},
                {"103", "Plăcintă cu brânză", "7.00"}, {"104", "Șnițel de pui", "18.40"},
                {"105", "Pilaf", "9.95"},           {"106", "Tocăniță", "16.00"},
                {"107", "Salată de varză", "4.30"},  {"108", "Papanași", "11.10"},
                {"109", "Apă plată", "2.05"},
                {"110", "Ciulama de pui cu ciuperci și smântână, mămăliguță, ardei iute de grădină, "
                        "murături asortate și pâine de casă", "23.75"}};
  const auto personsOf = [](const DayLines& day) { return day.lines >= 1000 ? day.lines / 7 : 40; };
  int persons = 40;
  for (const DayLines& day : days) persons = std::max(persons, personsOf(day));
  // Numbers past every card of the days: the person without a card, then the slotted ones.
  const int noCard = std::max(99, persons + 1);

  std::string sql;
  // Many rows to one statement, so that a large day fills in seconds.
  std::string values;
  int pending = 0;
  const auto flush = [&](const char* insert) {
    if (pending == 0) return;
    sql += insert + values + ";\n";
    values.clear();
    pending = 0;
  };
  const auto add = [&](const char* insert, const std::string& row) {
    values += (pending == 0 ? "" : ",") + row;
    if (++pending == 500) flush(insert);
  };
  const char* const cards = "INSERT INTO cards (row_id,nume) VALUES ";
  for (int person = 1; person <= persons; ++person) {
    const int n = person == 8 ? 7 : person;
    const std::string name = person <= 40 ? std::string(first[n % 8]) + " " + last[n % 5] : DayFillName(person);
    add(cards, "(" + std::to_string(person) + ",'" + name + "')");
  }
  const struct {
    int person;
    const char* name;
  } slotted[] = {{noCard + 1, "Albu Ana"},
                 {noCard + 2, kLastInOneSlotFirstInTheNext},
                 {noCard + 3, "Rusu Dan"},
                 {noCard + 4, kAloneInTwoSlots}};
  for (const auto& card : slotted) add(cards, "(" + std::to_string(card.person) + ",'" + card.name + "')");
  flush(cards);

  const char* const lines = "INSERT INTO pozorder (data,ridadr,codart,denu,gest,pret,cant,seria,sters) VALUES ";
  const auto line = [&](const std::string& isoDay, int person, int dish, const char* cant, const char* seria,
                        const char* sters) {
    add(lines, "('" + isoDay + "'," + std::to_string(person) + ",'" + dishes[dish].codart + "','" +
                   dishes[dish].denu + "',2," + dishes[dish].pret + "," + cant + ",'" + seria + "','" + sters + "')");
  };
  for (const DayLines& day : days) {
    const bool large = day.lines >= 1000;
    for (int i = 0; i < day.lines; ++i) {
      int person = 1 + (i * 7) % 40;
      if (large) person = 1 + i % personsOf(day);
      if (day.lines >= 40 && i == day.lines - 1) person = noCard;
      line(day.isoDay, person, large && i % 997 == 0 ? 9 : i % 9, i % 3 == 0 ? "2" : "1", i % 5 == 0 ? "12:00-12:20" : "11:30-11:50",
           large && i % 50 == 49 ? "D" : "N");
    }
    if (day.lines >= 40) {
      line(day.isoDay, noCard + 1, 0, "1", "12:40-13:00", "N");
      line(day.isoDay, noCard + 2, 3, "1", "12:40-13:00", "N");
      line(day.isoDay, noCard + 2, 4, "1", "13:20-13:40", "N");
      line(day.isoDay, noCard + 2, 5, "2", "13:20-13:40", "N");
      line(day.isoDay, noCard + 3, 6, "1", "13:20-13:40", "N");
      line(day.isoDay, noCard + 4, 7, "1", "14:00-14:20", "N");
      line(day.isoDay, noCard + 4, 8, "1", "14:40-15:00", "N");
    }
    if (day.lines > 0) line(day.isoDay, 1, 0, "1", "", "D");
  }
  flush(lines);
  return sql;
}

}  // namespace velmora::testing
