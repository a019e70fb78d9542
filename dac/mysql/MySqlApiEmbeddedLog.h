#pragma once
// Following the log files of the embedded server (see MySqlApiEmbedded.h): what the server
// appends to a marked file is read and handed to the back end's log handlers.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/rtl/Threads.h"

namespace velmora::dac {

class TMySQLAPIEmbedded;

// Reads the files every 50 ms while it runs and once more when it is freed; then removes them.
class TEmbeddedLogFollower : public rtl::TThread {
 public:
  struct TFollowedFile {
    std::string Path;
    bool ErrorLog = false;
    std::uintmax_t Offset = 0;
  };
  // The marked log files named by the server parameters; a relative name lies in DataDir.
  static std::vector<TFollowedFile> MarkedFiles(const std::vector<rtl::String>& Params,
                                                const rtl::String& DataDir);

  // Removes what an earlier server left under the same names.
  TEmbeddedLogFollower(TMySQLAPIEmbedded& Api, std::vector<TFollowedFile> Files);
  ~TEmbeddedLogFollower() override;

 protected:
  void Execute() override;
  void TerminatedSet() override { wake_.SetEvent(); }

 private:
  void readAppended();

  TMySQLAPIEmbedded& api_;
  std::vector<TFollowedFile> files_;
  rtl::TEvent wake_{false, false};
};

}  // namespace velmora::dac
