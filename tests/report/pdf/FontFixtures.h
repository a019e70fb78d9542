#pragma once
// Font files for the font tests: the installed faces, fixtures that fontTools builds
// (tests/report/pdf/data/fontoracle.py) and the oracle's answers about packed files.

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/graphics/Graphics.h"
#include "report/pdf/frxTrueTypeCollection.h"
#include "tests/support/Process.h"

namespace velmora::report::testing {

inline const std::string kLiberationRegular = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
inline const std::string kLiberationBold = "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf";
inline const std::string kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The glyphs of the day reports: dishes, names, totals, plus the Romanian letters.
inline const char* const kDayReportText =
    "Raport comenzi 14.12.2026 Total porții: 125 Ciorbă de perișoare, Mămăligă cu brânză, Friptură (porc) / "
    "Nume: Ștefan Țurcanu, Ioana Bălan - 1234567890 ăâîșț ĂÂÎȘȚ";

// Runs a command of the oracle script; its output, or the failure.
inline velmora::testing::CommandResult Oracle(const std::string& arguments) {
  return velmora::testing::RunCommand("/usr/bin/python3 '" VELMORA_TEST_DATA_DIR "/fontoracle.py' " + arguments);
}

inline std::vector<Byte> ReadFont(const std::string& path) {
  const std::string bytes = velmora::testing::ReadFileBytes(path);
  return std::vector<Byte>(bytes.begin(), bytes.end());
}

inline std::vector<int> ParseNumbers(const std::string& text) {
  std::istringstream in(text);
  std::vector<int> numbers;
  for (int value = 0; in >> value;) numbers.push_back(value);
  return numbers;
}

// A file's bytes with a collection over them and its first face prepared.
struct TLoadedFont {
  std::vector<Byte> bytes;
  TrueTypeCollection collection;
  TrueTypeFont* face = nullptr;

  explicit TLoadedFont(std::vector<Byte> data, const String& fontName = u"Liberation Sans") : bytes(std::move(data)) {
    collection.Initialize(bytes);
    graphics::TFont font;
    font.SetName(fontName);
    face = collection.LoadFont(font);
  }
};

// A temporary file the oracle writes a fixture into.
struct TFixture {
  velmora::testing::TempFile file;
  velmora::testing::CommandResult made;
  TFixture(const std::string& command, const std::string& suffix = ".ttf") : file("", suffix), made(Oracle(command + " '" + file.Path() + "'")) {}
  std::vector<Byte> Bytes() const { return ReadFont(file.Path()); }
};

}  // namespace velmora::report::testing
