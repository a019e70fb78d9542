// Streams a transport hands out in bulk: a list of names loaded at once, streams that were
// freed opened again, and the internal transport that follows the tree.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/rtl/StringList.h"
#include "report/core/frxIOTransports.h"
#include "tests/report/core/frxClassFixture.h"
#include "tests/support/ScopedEnv.h"

namespace velmora::report {
namespace {

using namespace rtl;
namespace fs = std::filesystem;

// The position is set back to 0 because a stream that was already read may stand at its end. The
// string is sized first, so Read fills it in place.
std::string readAll(TStream* stream) {
  std::string text(static_cast<std::size_t>(stream->Size()), '\0');
  stream->SetPosition(0);
  stream->Read(text.data(), static_cast<Integer>(text.size()));
  return text;
}

// Two files under a fresh folder that stands for "c:\velmora", read through a file transport.
class frxTransportStreams : public ::testing::Test {
 protected:
  void SetUp() override {
    test::RegisterTestClasses();
    // mkdtemp replaces the X's in place, so the pattern must be a writable string and not a
    // literal.
    std::string pattern = "/tmp/velmora-streams-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    home_ = pattern;
    env_.emplace("VELMORA_HOME", home_.string());
    fs::create_directories(home_ / "sub");
    std::ofstream(home_ / "a.txt") << "first";
    std::ofstream(home_ / "sub" / "b.txt") << "second";
    reader_.reset(TfrxCustomIOTransport::CreateNoRegister(TfrxIOTransportFile::StaticClass()));
    reader_->SetBasePath(u"c:\\velmora");
    reader_->SetFilterAccess(faRead);
  }
  // The reader goes first, while the folder and the variable its paths depend on are still there.
  void TearDown() override {
    reader_.reset();
    env_.reset();
    fs::remove_all(home_);
  }
  fs::path home_;
  std::optional<velmora::test::ScopedEnv> env_;
  std::unique_ptr<TfrxCustomIOTransport> reader_;
};

TEST_F(frxTransportStreams, AListOfNamesGetsTheirStreams) {
  TStringList names;
  names.Add(u"a.txt");
  names.Add(u"sub\\b.txt");
  // The streams come back in the list's Objects, at the index of their name.
  reader_->LoadStreamsList(&names);
  ASSERT_NE(names.Objects(0), nullptr);
  ASSERT_NE(names.Objects(1), nullptr);
  EXPECT_EQ(names.Objects(0), reader_->GetStream(u"a.txt")) << "the same stream GetStream hands out";
  EXPECT_EQ(readAll(static_cast<TStream*>(names.Objects(1))), "second");

  // The new name climbs out of the base path. It makes the whole call raise, although the two
  // names before it are valid and already loaded.
  names.Add(u"..\\outside.txt");
  EXPECT_THROW(reader_->LoadStreamsList(&names), Exception);
}

TEST_F(frxTransportStreams, FreedStreamsAreOpenedAgain) {
  TStream* first = reader_->GetStream(u"a.txt");
  TStream* second = reader_->GetStream(u"sub\\b.txt");
  reader_->FreeStream(first);
  // Freeing a stream keeps the file's node in the tree and clears its data. An empty node is what
  // LoadClosedStreams fills again, while nodes that still hold a stream are left alone.
  TfrxNode* node = reader_->RootNode()->Find(u"a.txt");
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->ObjectData(), nullptr);

  reader_->LoadClosedStreams();
  ASSERT_NE(node->ObjectData(), nullptr);
  EXPECT_EQ(readAll(static_cast<TStream*>(node->ObjectData())), "first");
  EXPECT_EQ(reader_->GetStream(u"sub\\b.txt"), second) << "an open stream stays as it is";
}

TEST_F(frxTransportStreams, TheInternalTransportFollowsTheTreeUntilTheFilterCloses) {
  TfrxCustomIOTransport* internal = reader_->InternalFilter();
  ASSERT_NE(internal, nullptr);
  EXPECT_EQ(reader_->InternalFilter(), internal) << "made once";
  EXPECT_EQ(internal->FilterAccess(), faRead);
  // Opening a file on the reader also adds its folder and name to the internal transport's tree,
  // though the internal transport itself was asked for nothing.
  reader_->GetStream(u"sub\\b.txt");
  TfrxNode* sub = internal->RootNode()->Find(u"sub");
  ASSERT_NE(sub, nullptr);
  EXPECT_NE(sub->Find(u"b.txt"), nullptr);
  // The file lies under "sub", so Find needs its second argument to look below the root's own
  // entries.
  EXPECT_EQ(reader_->GetFileNode(), reader_->RootNode()->Find(u"b.txt", true))
      << "the internal tree holds no file of its own";
  // Closing drops the internal transport together with its tree. The pointer taken above must not
  // be used after this, so the check asks for the transport again.
  reader_->CloseFilter();
  EXPECT_EQ(reader_->InternalFilter()->RootNode()->Find(u"sub"), nullptr) << "a new one after closing";
}

}  // namespace
}  // namespace velmora::report
