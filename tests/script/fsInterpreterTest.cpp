#include "script/fsInterpreter.h"

#include <gtest/gtest.h>

#include "tests/script/fsScriptFixture.h"

namespace velmora::script {
namespace {

TEST(fsInterpreterSmoke, Runs) {
  PrintingScript p;
  EXPECT_EQ(p.run(u"var s: String; i: Integer;\nbegin s := 'abc'; s[1] := 'x'; Print(s); Print(1 + 2 * 3); for i := 1 to 3 do Print(i); end."), "xbc\n7\n1\n2\n3\n");
}

}  // namespace
}  // namespace velmora::script
