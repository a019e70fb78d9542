// The login screen and the card screen on the demo database.

#include <gtest/gtest.h>

#include <string>

#include "tests/app/KioskFixture.h"

namespace velmora::app {
namespace {

using rtl::StringToUTF8;
using testing::KioskMariaDbTest;
using ui::TInputDriver;

// Drives the card screen and the login screen with simulated keys and taps against the demo
// database, and checks which screen opens, whose id stands in the global idcard and how often the
// program connected. whileOrdering runs the input, calls an optional second callback while the
// ordering screen is open, and returns whether that screen opened. The connection's AfterConnect
// event feeds connects_, which the tests set to zero before the input they measure. After each
// case the connection must be closed again.
class LoginMariaDbTest : public KioskMariaDbTest {
 protected:
  void SetUp() override {
    KioskMariaDbTest::SetUp();
    // A skip or a fatal failure in the base SetUp only returns from that function, so without this
    // check the next line would use a Form1 that may not be ready.
    if (IsSkipped() || HasFatalFailure()) return;
    Form1->Myc->AfterConnect = [this](rtl::TObject*) { ++connects_; };
  }
  int connects_ = 0;
};

TEST_F(LoginMariaDbTest, ABadgeCodeOpensTheOrderingScreenForItsPerson) {
  struct Case {
    const char* name;
    const char* code;
    int idcard;
    // Null when the code must identify nobody; the ordering screen must then stay closed and its
    // captions are not compared.
    const char* nume;
  };
  const Case cases[] = {
      {"code in codcard", "0001234567", 1, "Ana Popescu"},
      {"code in cod2", "0009990001", 2, "Mihai Ionescu"},
      {"a shared code picks the higher row_id", "0005550000", 5, "Ioana Marin"},
      {"unknown code", "0000000000", 0, nullptr},
      {"a retired person's card", "0006666666", 0, nullptr},
  };
  zicard->Show();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 99 is nobody's expected id, so a 0 afterwards shows that the screen reset the value and did
    // not just leave it alone.
    idcard = 99;
    connects_ = 0;
    std::string caption, chosenDay;
    const bool opened = whileOrdering(
        [&] {
          TInputDriver(*zicard).Type(rtl::UTF8ToString(c.code));
          TInputDriver(*zicard).Key(ui::VK_RETURN);
        },
        [&] {
          // Both captions are copied while the ordering screen is open, because the comparisons
          // run after it has closed.
          caption = StringToUTF8(order->Caption());
          chosenDay = StringToUTF8(order->Label6->Caption());
        });
    EXPECT_EQ(idcard, c.idcard);
    EXPECT_EQ(opened, c.nume != nullptr);
    if (c.nume != nullptr) {
      EXPECT_EQ(caption, std::string("order:  ") + c.nume);
      // The demo week is open from its Monday on.
      EXPECT_EQ(chosenDay, day(monday()));
    }
    // One connect even for an unknown code, since only the server can tell that it is unknown. The
    // box must end up empty, or the next case would type its code behind this one.
    EXPECT_EQ(connects_, 1);
    EXPECT_FALSE(Form1->Myc->Connected());
    EXPECT_EQ(zicard->Edit1->Text(), u"");
  }
  // Enter in the empty box identifies nobody and asks the server nothing.
  idcard = 5;
  connects_ = 0;
  EXPECT_FALSE(whileOrdering([&] { TInputDriver(*zicard).Key(ui::VK_RETURN); }));
  EXPECT_EQ(idcard, 0);
  EXPECT_EQ(connects_, 0);
}

TEST_F(LoginMariaDbTest, UserNameAndPasswordLogInAndTheAdministratorGetsTheAdministrationScreen) {
  enum Opens { Nothing, Ordering, Administration };
  struct Case {
    const char* name;
    const char* user;
    const char* password;
    Opens opens;
    // Compared only when opens is Ordering; in the other cases nobody's id is read.
    int idcard;
    // 0 when the click is settled without asking the server, 1 when the name and password have to
    // be looked up.
    int connects;
  };
  const Case cases[] = {
      {"both boxes empty", "", "", Nothing, 0, 0},
      {"administrator with an empty password", "vorlix", "", Administration, 0, 0},
      {"administrator's name with a password is an ordinary login", "vorlix", "x", Nothing, 0, 1},
      {"user and password", "ana", "1234", Ordering, 1, 1},
      {"wrong password", "ana", "12345", Nothing, 0, 1},
      {"an empty password matches an empty spass", "mihai", "", Ordering, 2, 1},
      {"a retired person", "vasile", "x", Nothing, 0, 1},
      // The password as stored, byte for byte; the user name in any case, as before.
      {"a password in capitals", "elena", "LAPTE", Nothing, 0, 1},
      {"a password without its accents", "serban", "tar", Nothing, 0, 1},
      {"a password in capitals without its accents", "serban", "TAR", Nothing, 0, 1},
      {"a password with a trailing blank", "ana", "1234 ", Nothing, 0, 1},
      {"a password with its accents", "serban", "țăr", Ordering, 7, 1},
      {"a user name in capitals", "ELENA", "lapte", Ordering, 3, 1},
      // A blank that ends the stored password is part of it.
      {"a stored trailing blank left out", "dana", "mere", Nothing, 0, 1},
      {"a stored trailing blank typed", "dana", "mere ", Ordering, 8, 1},
      {"two live rows with the name and password: the newer", "ion", "paine", Ordering, 10, 1},
  };
  // Ids 9 and 10 share a name and a password, so an expected 10 proves that the higher row_id
  // wins. Ids 7 and 8 carry the accented password and the one ending in a blank.
  sql("INSERT INTO cards (row_id,nume,snume,spass) VALUES "
      "(7,'Șerban Popa','serban','țăr'),(8,'Dana Pop','dana','mere '),(9,'Ion Vechi','ion','paine'),"
      "(10,'Ion Nou','ion','paine')");
  Form1->Show();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Form1->Edit1->SetText(rtl::UTF8ToString(c.user));
    Form1->Edit2->SetText(rtl::UTF8ToString(c.password));
    idcard = 99;
    connects_ = 0;
    bool administration = false;
    // The id has to be taken inside the callback, because idcard is back at 0 once the ordering
    // screen has closed.
    int identified = -1;
    // One tap is watched for both screens, so each case also proves that the screen it does not
    // expect stayed closed.
    const bool ordering = whileOrdering(
        [&] { administration = whileModal(*rapoarte, [&] { TInputDriver(*Form1).Tap(*Form1->Button1); }); },
        [&] { identified = idcard; });
    EXPECT_EQ(ordering, c.opens == Ordering);
    EXPECT_EQ(administration, c.opens == Administration);
    if (c.opens == Ordering) {
      EXPECT_EQ(identified, c.idcard);
    }
    // Back on the login screen, or after a failed login, nobody is identified.
    EXPECT_EQ(idcard, 0);
    EXPECT_EQ(connects_, c.connects);
    EXPECT_FALSE(Form1->Myc->Connected());
  }
}

TEST_F(LoginMariaDbTest, EnterMovesFromNameToPasswordToOkAndTheNextEnterPressesIt) {
  Form1->Show();
  // No control is named for the keys, so they go to the one that has the focus. The two texts
  // arriving in Edit1 and Edit2 therefore prove that Enter moved the focus.
  TInputDriver keys(*Form1);
  keys.Type(u"elena");
  keys.Key(ui::VK_RETURN);
  keys.Type(u"lapte");
  keys.Key(ui::VK_RETURN);
  EXPECT_EQ(Form1->Edit1->Text(), u"elena");
  EXPECT_EQ(Form1->Edit2->Text(), u"lapte");
  EXPECT_TRUE(Form1->Button1->Focused());
  int identified = -1;
  EXPECT_TRUE(whileOrdering([&] { keys.Key(ui::VK_RETURN); }, [&] { identified = idcard; }));
  EXPECT_EQ(identified, 3);
  // Back on the login screen nobody is identified, but the last name stays.
  EXPECT_EQ(idcard, 0);
  EXPECT_EQ(numecard, u"Elena Dumitru");
}

}  // namespace
}  // namespace velmora::app
