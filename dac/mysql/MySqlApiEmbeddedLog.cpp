/*
 * Finds the marked log files among the server parameters and passes on what is appended to them. A
 * thread polls the files, remembers a byte offset for each one and hands new text to the back
 * end's dispatchLog. Destruction stops the thread, which reads one last time, and then deletes the
 * files.
 */
#include "dac/mysql/MySqlApiEmbeddedLog.h"

#include <filesystem>
#include <fstream>

#include "dac/mysql/MySqlApiEmbedded.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {

namespace {

constexpr rtl::Cardinal kFollowInterval = 50;

}  // namespace

std::vector<TEmbeddedLogFollower::TFollowedFile> TEmbeddedLogFollower::MarkedFiles(const std::vector<String>& Params,
                                                                                   const String& DataDir) {
  std::vector<TFollowedFile> files;
  for (const String& line : Params) {
    const std::size_t equals = line.find(u'=');
    if (equals == String::npos) continue;
    const String name = rtl::Trim(line.substr(equals + 1));
    // Only the value after the first "=" is searched. A name holding both marks counts as an error
    // log.
    const bool log = name.find(kEmbeddedLogMark) != String::npos;
    const bool errorLog = name.find(kEmbeddedErrorLogMark) != String::npos;
    if (!log && !errorLog) continue;
    std::filesystem::path path(rtl::StringToUTF8(name));
    if (path.is_relative() && !DataDir.empty()) path = std::filesystem::path(rtl::StringToUTF8(DataDir)) / path;
    files.push_back({path.string(), errorLog, 0});
  }
  return files;
}

// Offsets start at 0, so text left in an old file would otherwise be handed on as new.
TEmbeddedLogFollower::TEmbeddedLogFollower(TMySQLAPIEmbedded& Api, std::vector<TFollowedFile> Files)
    : api_(Api), files_(std::move(Files)) {
  std::error_code ignored;
  for (const TFollowedFile& file : files_) std::filesystem::remove(file.Path, ignored);
}

TEmbeddedLogFollower::~TEmbeddedLogFollower() {
  // The thread uses files_ and wake_, so it must have ended before they are destroyed.
  TerminateAndWait();
  // The files live only as long as the server that wrote them, as files deleted on close do.
  std::error_code ignored;
  for (const TFollowedFile& file : files_) std::filesystem::remove(file.Path, ignored);
}

void TEmbeddedLogFollower::Execute() {
  while (!Terminated()) {
    readAppended();
    // TerminatedSet signals the event, so a stop does not wait out the interval.
    wake_.WaitFor(kFollowInterval);
  }
  readAppended();
}

void TEmbeddedLogFollower::readAppended() {
  for (TFollowedFile& file : files_) {
    // A file the server has not created yet is skipped and tried again on the next pass.
    std::ifstream in(file.Path, std::ios::binary);
    if (!in) continue;
    in.seekg(static_cast<std::streamoff>(file.Offset));
    const std::string appended((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (appended.empty()) continue;
    // With Offset 100 and a file of 130 bytes, 30 bytes are handed on and Offset becomes 130. A
    // piece ends wherever the file ended at that moment, which can be inside a line.
    file.Offset += appended.size();
    api_.dispatchLog(file.ErrorLog, rtl::AnsiToString(appended));
  }
}

}  // namespace velmora::dac
