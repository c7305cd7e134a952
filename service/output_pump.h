// The child's output read on the thread that waits for the child: a read is
// always outstanding on the overlapped pipe, and whoever waits includes the
// pump's event, so that the host needs no thread of its own for the output.
#pragma once
#include <functional>
#include <string_view>

#include "util/outcome.h"
#include "util/unique_handle.h"
#include "util/win.h"

namespace runvo {

// A pipe for a program's output: `writeEnd` inheritable, for the program;
// `readEnd` overlapped, for an OutputPump. Fails with the system's error.
Status createOutputPipe(UniqueHandle& readEnd, UniqueHandle& writeEnd);

class OutputPump {
 public:
  using Sink = std::function<void(std::string_view chunk)>;

  // `readEnd`: the overlapped end of the child's output pipe.
  explicit OutputPump(UniqueHandle readEnd);
  OutputPump(const OutputPump&) = delete;
  OutputPump& operator=(const OutputPump&) = delete;
  // Cancels a read still outstanding: the buffer it fills goes with the pump.
  ~OutputPump();

  // Signalled when a read has completed; not waited on once finished().
  HANDLE event() const { return event_.get(); }
  // The pipe has ended (every writer closed it) or failed.
  bool finished() const { return finished_; }
  // Hands what the completed reads brought to `sink` and starts the next
  // read; a burst is served in slices, so that a child that writes without
  // a pause cannot keep the waiting thread from its other work.
  void serve(const Sink& sink);
  // Serves until the pipe has ended, or for at most `timeoutMs` when
  // something still holds it open.
  void drain(DWORD timeoutMs, const Sink& sink);

 private:
  void startRead();
  void finish();

  static constexpr DWORD kBufferSize = 8192;
  UniqueHandle pipe_;
  UniqueHandle event_;
  OVERLAPPED overlapped_{};
  char buffer_[kBufferSize];
  bool pending_ = false;
  bool finished_ = false;
};

}  // namespace runvo
