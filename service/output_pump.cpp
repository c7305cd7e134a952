#include "service/output_pump.h"

#include <cwchar>

#include "diag/log.h"

namespace runvo {

namespace {
// Reads served by one call before the waiting thread gets its turn again.
constexpr int kReadsPerServe = 16;
}  // namespace

// An anonymous pipe cannot be read overlapped, so this is a named one that
// only this process opens: one instance, the first of its name, never
// reachable from another machine.
Status createOutputPipe(UniqueHandle& readEnd, UniqueHandle& writeEnd) {
  static LONG made = 0;
  wchar_t name[80];
  swprintf(name, sizeof name / sizeof name[0], L"\\\\.\\pipe\\runvo-output-%lu-%lu-%ld", GetCurrentProcessId(),
           GetTickCount(), InterlockedIncrement(&made));
  // Room for what the program writes while its reader does other work.
  constexpr DWORD kBufferSize = 256 * 1024;
  readEnd.reset(CreateNamedPipeW(name, PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                 PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, kBufferSize, 0,
                                 nullptr));
  if (!readEnd) {
    const DWORD error = GetLastError();
    writeLog("CreateNamedPipe error (%d)", static_cast<int>(error));
    return textFailure("", "creating a pipe for the child", error);
  }
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  writeEnd.reset(CreateFileW(name, GENERIC_WRITE, 0, &inheritable, OPEN_EXISTING, 0, nullptr));
  if (!writeEnd) {
    const DWORD error = GetLastError();
    writeLog("opening the output pipe failed (%d)", static_cast<int>(error));
    readEnd.reset();
    return textFailure("", "creating a pipe for the child", error);
  }
  return done();
}

OutputPump::OutputPump(UniqueHandle readEnd)
    : pipe_(std::move(readEnd)), event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
  if (!pipe_ || !event_) {
    finish();
    return;
  }
  overlapped_.hEvent = event_.get();
  startRead();
}

OutputPump::~OutputPump() {
  if (!pending_) return;
  DWORD got = 0;
  CancelIo(pipe_.get());
  GetOverlappedResult(pipe_.get(), &overlapped_, &got, TRUE);
}

// Unread, the pipe would fill and stop the writer: closed, its writes fail instead.
void OutputPump::finish() {
  finished_ = true;
  pipe_.reset();
}

void OutputPump::startRead() {
  // A read that completes at once still signals the event and is collected
  // by the next serve, like one that completes later.
  if (ReadFile(pipe_.get(), buffer_, kBufferSize, nullptr, &overlapped_) || GetLastError() == ERROR_IO_PENDING) {
    pending_ = true;
  } else {
    finish();  // the pipe ended (ERROR_BROKEN_PIPE) or cannot be read
  }
}

void OutputPump::serve(const Sink& sink) {
  for (int reads = 0; reads < kReadsPerServe && pending_; ++reads) {
    DWORD got = 0;
    if (!GetOverlappedResult(pipe_.get(), &overlapped_, &got, FALSE)) {
      if (GetLastError() == ERROR_IO_INCOMPLETE) return;
      pending_ = false;
      finish();
      return;
    }
    pending_ = false;
    if (got > 0) sink(std::string_view(buffer_, got));
    startRead();
  }
}

void OutputPump::drain(DWORD timeoutMs, const Sink& sink) {
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  while (!finished_) {
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline || WaitForSingleObject(event_.get(), static_cast<DWORD>(deadline - now)) != WAIT_OBJECT_0) {
      return;
    }
    serve(sink);
  }
}

}  // namespace runvo
