#pragma once
// The order database's days for the day-report tests: forty persons with cards (7 and 8 of
// one name), Romanian diacritics, nine dishes at their prices, two time slots; in a day of
// 40 lines or more the last line is a person without a card. Each day with lines also has a
// retired line, which no report shows.

#include <string>
#include <vector>

namespace velmora::testing {

struct DayLines {
  std::string isoDay;  // "2026-12-03"
  int lines;
};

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
                {"109", "Apă plată", "2.05"}};
  std::string sql;
  for (int person = 1; person <= 40; ++person) {
    const int n = person == 8 ? 7 : person;
    sql += "INSERT INTO cards (row_id,nume) VALUES (" + std::to_string(person) + ",'" + first[n % 8] + " " +
           last[n % 5] + "');\n";
  }
  for (const DayLines& day : days) {
    for (int i = 0; i < day.lines; ++i) {
      const auto& dish = dishes[i % 9];
      const int person = day.lines >= 40 && i == day.lines - 1 ? 99 : 1 + (i * 7) % 40;
      sql += "INSERT INTO pozorder (data,ridadr,codart,denu,gest,pret,cant,seria,sters) VALUES ('" + day.isoDay +
             "'," + std::to_string(person) + ",'" + dish.codart + "','" + dish.denu + "',2," + dish.pret + "," +
             (i % 3 == 0 ? "2" : "1") + ",'" + (i % 5 == 0 ? "12:00-12:20" : "11:30-11:50") + "','N');\n";
    }
    if (day.lines > 0) {
      sql += "INSERT INTO pozorder (data,ridadr,codart,denu,gest,pret,cant,sters) VALUES ('" + day.isoDay +
             "',1,'101','Ciorbă de burtă',2,12.50,1,'D');\n";
    }
  }
  return sql;
}

}  // namespace velmora::testing
