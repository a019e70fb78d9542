/*
 * Implements locks, events, a mutex shared between processes, and a thread class on top of the
 * standard library and Linux file locks. The waiting methods turn a relative timeout into one
 * fixed deadline and then wait on a condition variable for state guarded by a mutex. The named
 * mutex adds a second stage: a thread first wins its turn inside the process, then polls a lock
 * file that other processes also lock. A thread object goes through Start, Execute, OnTerminate
 * and the finished state, and one state lock decides whether its owner or the thread itself frees
 * it.
 */
#include "platform/rtl/Threads.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>

#include "platform/rtl/OS.h"
#include "platform/rtl/Strings.h"

namespace velmora::rtl {

namespace {

using Clock = std::chrono::steady_clock;

// No value means waiting without limit. A fixed point on the steady clock keeps early wake-ups and
// retries from extending the wait, and clock changes from affecting it; a timeout of 0 gives a
// deadline already reached, so the state is only tested.
std::optional<Clock::time_point> deadlineAfter(Cardinal timeout) {
  if (timeout == INFINITE) return std::nullopt;
  return Clock::now() + std::chrono::milliseconds(timeout);
}

// Where named mutexes keep their lock files: private to the user, as the names are.
std::string lockFolder() {
  // Processes exclude each other only if they arrive at the same folder, so this choice must give
  // one result for all of them.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != '\0') {
    struct stat info {};
    if (stat(runtime, &info) == 0 && S_ISDIR(info.st_mode)) return std::string(runtime) + "/velmora-locks";
  }
  return "/tmp/velmora-locks-" + std::to_string(getuid());
}

// Replacing the separators keeps the name a single file name: "Global\App" becomes "global app".
// Trimming comes first, so a space made from a leading separator stays.
String mutexName(const String& name) {
  String result = LowerCase(Trim(name));
  for (auto& c : result) {
    if (c == u'/' || c == u':' || c == u'\\') c = u' ';
  }
  return result;
}

// The lock file holds "1" while a holder has the mutex, so that the next holder can tell
// when the previous one died without releasing it.
bool readHeldMark(int handle) {
  // A newly created file is empty, so the read returns 0 bytes and counts as not held.
  char mark = '0';
  return pread(handle, &mark, 1, 0) == 1 && mark == '1';
}

void writeHeldMark(int handle, bool held) {
  const char mark = held ? '1' : '0';
  if (pwrite(handle, &mark, 1, 0) != 1) RaiseLastOSError(static_cast<Cardinal>(errno));
}

constexpr Cardinal kWaitFailed = 0xFFFFFFFFu;

}  // namespace

// --- TCriticalSection ----------------------------------------------------------------

TWaitResult TCriticalSection::WaitFor(Cardinal timeout) {
  const auto self = std::this_thread::get_id();
  std::unique_lock guard(mutex_);
  // Re-entry is settled before any waiting; otherwise the owner would wait for its own release.
  if (depth_ > 0 && owner_ == self) {
    ++depth_;
    return wrSignaled;
  }
  const auto isFree = [this] { return depth_ == 0; };
  if (const auto deadline = deadlineAfter(timeout)) {
    if (!released_.wait_until(guard, *deadline, isFree)) return wrTimeout;
  } else {
    released_.wait(guard, isFree);
  }
  owner_ = self;
  depth_ = 1;
  return wrSignaled;
}

void TCriticalSection::Release() {
  std::lock_guard guard(mutex_);
  VELMORA_ASSERT(depth_ > 0 && owner_ == std::this_thread::get_id(), u"Leaving a critical section not entered");
  // Only the outermost Release frees the lock. Waking one waiter is enough, as only one can take
  // it.
  if (--depth_ == 0) {
    owner_ = std::thread::id();
    released_.notify_one();
  }
}

// --- TEvent --------------------------------------------------------------------------

TEvent::TEvent(bool manualReset, bool initialState, const String&)
    : manualReset_(manualReset), signalled_(initialState) {}

// The signal is stored, so it is kept when nobody is waiting yet. Setting an auto-reset event
// twice before a wait still lets only one waiter through.
void TEvent::SetEvent() {
  std::lock_guard guard(mutex_);
  signalled_ = true;
  if (manualReset_) {
    changed_.notify_all();
  } else {
    changed_.notify_one();
  }
}

void TEvent::ResetEvent() {
  std::lock_guard guard(mutex_);
  signalled_ = false;
}

TWaitResult TEvent::WaitFor(Cardinal timeout) {
  std::unique_lock guard(mutex_);
  const auto deadline = deadlineAfter(timeout);
  const auto isSignalled = [this] { return signalled_; };
  if (deadline) {
    if (!changed_.wait_until(guard, *deadline, isSignalled)) return wrTimeout;
  } else {
    changed_.wait(guard, isSignalled);
  }
  // Cleared under the same lock that saw the signal, so no second waiter can use it.
  if (!manualReset_) signalled_ = false;
  return wrSignaled;
}

// --- TMutex --------------------------------------------------------------------------

TMutex::TMutex(const String& name, Cardinal timeout) : name_(mutexName(name)), timeout_(timeout) {
  // Checked after normalising, so a name of blanks alone fails too.
  VELMORA_ASSERT(!name_.empty(), u"A named mutex needs a name");
  const std::string folder = lockFolder();
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) RaiseLastOSError(static_cast<Cardinal>(errno));
  const std::string path = folder + "/" + StringToUTF8(name_) + ".lock";
  // The file is opened without truncation, as its mark must outlast the process that wrote it.
  // O_CLOEXEC matters because the lock belongs to the open file: a program started by exec would
  // otherwise inherit the descriptor and keep the lock alive.
  handle_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (handle_ < 0) RaiseLastOSError(static_cast<Cardinal>(errno));
}

TMutex::~TMutex() {
  // Closing while holding leaves the held mark behind: the next holder sees an abandoned
  // mutex, as with the original system object.
  close(handle_);
}

// Takes the turn within the process first and the file lock second, both against one deadline. The
// last error is set on failure, for Acquire to report.
TWaitResult TMutex::WaitFor(Cardinal timeout) {
  const auto self = std::this_thread::get_id();
  const auto deadline = deadlineAfter(timeout);
  {
    // Threads of this process queue here; the file lock only tells processes apart.
    std::unique_lock guard(ownerLock_);
    if (depth_ > 0 && owner_ == self) {
      ++depth_;
      return wrSignaled;
    }
    const auto isFree = [this] { return !busy_; };
    if (deadline) {
      if (!released_.wait_until(guard, *deadline, isFree)) {
        SetLastError(EWOULDBLOCK);
        return wrTimeout;
      }
    } else {
      released_.wait(guard, isFree);
    }
    // Reserves the turn while the file is polled without ownerLock_. The depth is still 0, so the
    // mutex does not count as held yet.
    busy_ = true;
  }
  // Hands the turn to another thread of this process when the file lock could not be had.
  const auto giveUp = [this](TWaitResult result, int code) {
    SetLastError(static_cast<Cardinal>(code));
    std::lock_guard guard(ownerLock_);
    busy_ = false;
    released_.notify_one();
    return result;
  };
  // flock has no timed form, so it is tried repeatedly with pauses of 1, 2, 4, 8, 16 and then 32
  // ms. The deadline is tested after an attempt, so a timeout of 0 still tries once, and a timed
  // wait may end about one pause late.
  auto pause = std::chrono::milliseconds(1);
  while (flock(handle_, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) return giveUp(wrError, errno);
    if (deadline && Clock::now() >= *deadline) return giveUp(wrTimeout, EWOULDBLOCK);
    std::this_thread::sleep_for(pause);
    if (pause < std::chrono::milliseconds(20)) pause *= 2;
  }
  // The old mark must be read before it is overwritten, and both steps need the file lock.
  const bool abandoned = readHeldMark(handle_);
  writeHeldMark(handle_, true);
  std::lock_guard guard(ownerLock_);
  owner_ = self;
  depth_ = 1;
  return abandoned ? wrAbandoned : wrSignaled;
}

void TMutex::Acquire() {
  const TWaitResult result = WaitFor(timeout_);
  // An abandoned mutex has been taken over by this wait: it is held now, once, and one
  // Release frees it again. (A second wait would only count it twice.)
  if (result == wrSignaled || result == wrAbandoned) return;
  // WaitFor stored this code before returning its failure.
  const Cardinal code = GetLastError();
  const String outcome = result == wrTimeout ? String(u"WAIT_TIMEOUT") : IntToStr(kWaitFailed);
  throw EOSError(name_ + u".Acquire = " + outcome + u"\r\n" + SysErrorMessage(code), static_cast<int>(code));
}

void TMutex::Release() {
  std::lock_guard guard(ownerLock_);
  if (depth_ == 0 || owner_ != std::this_thread::get_id()) RaiseLastOSError(EPERM);
  if (--depth_ > 0) return;
  // The mark is cleared while the file is still locked. After unlocking, another process could
  // read the stale mark as abandonment, or have its own mark overwritten.
  writeHeldMark(handle_, false);
  flock(handle_, LOCK_UN);
  owner_ = std::thread::id();
  busy_ = false;
  released_.notify_one();
}

// --- TThread -------------------------------------------------------------------------

TThreadID GetCurrentThreadId() { return std::this_thread::get_id(); }

TThread::TThread() = default;

TThread::~TThread() {
  if (!started_) return;
  if (IsCurrentThread()) {
    // Freed by its own thread (FreeOnTerminate): nobody is left to join it.
    thread_.detach();
    return;
  }
  // In this destructor the virtual TerminatedSet resolves to the base version, so a derived
  // override that wakes the thread does not run here. Such a class has to call TerminateAndWait in
  // its own destructor.
  Terminate();
  if (thread_.joinable()) thread_.join();
}

void TThread::Start() {
  if (started_) throw EThread(u"Cannot call Start on a running or suspended thread");
  // Set before the thread exists, because IsCurrentThread depends on it and may be called from
  // Execute.
  started_ = true;
  thread_ = std::thread([this] { run(); });
  threadId_.store(thread_.get_id());
}

void TThread::run() {
  // Stored here as well, so that Execute sees its own id even if Start has not stored it yet.
  threadId_.store(std::this_thread::get_id());
  std::exception_ptr error;
  try {
    Execute();
  } catch (...) {
    // An exception leaving the thread function would end the whole process, so it is kept for
    // FatalException.
    error = std::current_exception();
  }
  if (OnTerminate) {
    try {
      OnTerminate(this);
    } catch (...) {
      // The first error wins; one from OnTerminate is kept only if Execute raised none.
      if (!error) error = std::current_exception();
    }
  }
  bool freeSelf = false;
  {
    // Finishing and reading the free flag form one step under the lock, so Detach sees either a
    // finished thread or one that will still notice its flag.
    std::lock_guard guard(stateLock_);
    fatalException_ = error;
    finished_ = true;
    freeSelf = freeOnTerminate_;
    finishedChanged_.notify_all();
  }
  // Must stay the last statement, as no member may be touched afterwards. The destructor detaches
  // here instead of joining itself.
  if (freeSelf) delete this;
}

void TThread::Terminate() {
  // The flag comes first, so a thread woken by TerminatedSet already finds Terminated() true.
  terminated_.store(true);
  TerminatedSet();
}

bool TThread::Finished() const {
  std::lock_guard guard(stateLock_);
  return finished_;
}

// Waits for the finished flag, not for the system thread to exit; joining is left to the
// destructor or TerminateAndWait.
TWaitResult TThread::WaitFor(Cardinal timeout) {
  if (!started_) throw EThread(u"Cannot wait for a thread that was never started");
  if (IsCurrentThread()) throw EThread(u"A thread cannot wait for itself");
  std::unique_lock guard(stateLock_);
  const auto deadline = deadlineAfter(timeout);
  const auto hasFinished = [this] { return finished_; };
  if (deadline) return finishedChanged_.wait_until(guard, *deadline, hasFinished) ? wrSignaled : wrTimeout;
  finishedChanged_.wait(guard, hasFinished);
  return wrSignaled;
}

Integer TThread::WaitFor() {
  WaitFor(INFINITE);
  return ReturnValue();
}

// Joins, so on return the thread function has ended and no longer uses the object. On a thread
// never started, or when called from the thread itself, it only requests the end.
void TThread::TerminateAndWait() {
  Terminate();
  if (started_ && !IsCurrentThread() && thread_.joinable()) thread_.join();
}

void TThread::Detach(std::unique_ptr<TThread> thread) {
  if (!thread) return;
  bool freeNow = !thread->started_;
  if (!freeNow) {
    std::lock_guard guard(thread->stateLock_);
    freeNow = thread->finished_;
    thread->freeOnTerminate_ = !freeNow;
  }
  // The state lock was left with the block above, as the object must not be destroyed while its
  // mutex is held.
  if (freeNow) return;  // the unique_ptr frees it
  // The thread may have freed itself already; release only drops the pointer without touching the
  // object.
  thread.release();
}

bool TThread::FreeOnTerminate() const {
  std::lock_guard guard(stateLock_);
  return freeOnTerminate_;
}

// The flag is read once, as the thread finishes; setting it later frees nothing.
void TThread::SetFreeOnTerminate(bool value) {
  std::lock_guard guard(stateLock_);
  freeOnTerminate_ = value;
}

// Null until the thread has finished, and afterwards too if nothing was raised.
std::exception_ptr TThread::FatalException() const {
  std::lock_guard guard(stateLock_);
  return fatalException_;
}

}  // namespace velmora::rtl
