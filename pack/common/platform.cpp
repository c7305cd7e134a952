/*
 * Lets the packer find its own executable and run helper tools. On Linux, findOnPath walks PATH
 * for an executable regular file. runProgram forks the tool, feeds its stdin from a string and
 * captures stdout and stderr together in ProgramRun.output. On Windows findOnPath finds nothing
 * and runProgram refuses, so requireTool, which turns a failed search into a message naming the
 * Debian package to install, fails there for every tool.
 */
#include "pack/common/platform.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#endif

namespace runvo::pack {

#ifdef _WIN32

Expected<std::filesystem::path> runningExecutablePath() {
  // Long paths can exceed MAX_PATH; grow until the name fits.
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    // A return equal to the buffer size means the name was cut short, so only a shorter length is
    // taken; otherwise the buffer doubles and the call repeats.
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) {
      return failure("cannot find the path of runvo-pack itself (error " +
                     std::to_string(GetLastError()) + ")");
    }
    if (length < buffer.size()) return std::filesystem::path(buffer.substr(0, length));
    buffer.resize(buffer.size() * 2);
  }
}

unsigned long currentProcessId() { return GetCurrentProcessId(); }

std::optional<std::filesystem::path> findOnPath(std::string_view) { return std::nullopt; }

Expected<ProgramRun> runProgram(const std::filesystem::path& program, const std::vector<std::string>&,
                                const std::string&) {
  return failure("runvo-pack.exe does not run " + program.filename().string() +
                 "; sign on Windows with signtool after packing (see the README)");
}

#else

Expected<std::filesystem::path> runningExecutablePath() {
  std::error_code error;
  // /proc/self/exe is the kernel's link to the running binary.
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return failure("cannot find the path of runvo-pack itself: " + error.message());
  return path;
}

unsigned long currentProcessId() { return static_cast<unsigned long>(getpid()); }

std::optional<std::filesystem::path> findOnPath(std::string_view name) {
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  const std::string folders = path;
  // start may equal the size, so a trailing colon yields one last empty entry; empty entries, as
  // from "::", a leading colon or an empty PATH, search the current folder.
  for (std::size_t start = 0; start <= folders.size();) {
    const std::size_t end = std::min(folders.find(':', start), folders.size());
    const std::filesystem::path candidate =
        std::filesystem::path(end > start ? folders.substr(start, end - start) : ".") / name;
    // access with X_OK also accepts directories, so the regular-file check is added.
    if (access(candidate.c_str(), X_OK) == 0 && std::filesystem::is_regular_file(candidate)) return candidate;
    start = end + 1;
  }
  return std::nullopt;
}

namespace {

// Owns a file descriptor; Windows handles have util/unique_handle.h, which
// this Linux-only path cannot use.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int value) : value_(value) {}
  Descriptor(Descriptor&& other) noexcept : value_(std::exchange(other.value_, -1)) {}
  // The move hands the descriptor over and leaves -1 behind, so exactly one object closes it.
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      reset();
      value_ = std::exchange(other.value_, -1);
    }
    return *this;
  }
  ~Descriptor() { reset(); }
  int get() const { return value_; }
  void reset() {
    if (value_ >= 0) close(value_);
    value_ = -1;
  }

 private:
  int value_ = -1;
};

struct Pipe {
  Descriptor read;
  Descriptor write;
};

bool openPipe(Pipe& pipeEnds) {
  int ends[2];
  // On failure errno still holds pipe's error, which the caller reports.
  if (pipe(ends) != 0) return false;
  pipeEnds.read = Descriptor(ends[0]);
  pipeEnds.write = Descriptor(ends[1]);
  return true;
}

}  // namespace

Expected<ProgramRun> runProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                const std::string& input) {
  Pipe toChild, fromChild;
  if (!openPipe(toChild) || !openPipe(fromChild)) {
    return failure(std::string("cannot make a pipe: ") + std::strerror(errno));
  }

  // argv points into program and arguments, which stay alive through fork and execv.
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  const pid_t child = fork();
  if (child < 0) return failure(std::string("cannot start a process: ") + std::strerror(errno));
  if (child == 0) {
    // stdin is toChild's read end; stdout and stderr share fromChild's write end, so the output
    // interleaves as the child writes.
    dup2(toChild.read.get(), STDIN_FILENO);
    dup2(fromChild.write.get(), STDOUT_FILENO);
    dup2(fromChild.write.get(), STDERR_FILENO);
    // Closing the child's copy of the input's write end lets it see end of input once the parent
    // closes its own.
    close(toChild.write.get());
    close(fromChild.read.get());
    execv(program.c_str(), argv.data());
    // 127 reports a failed execv as an exit code.
    _exit(127);
  }
  // The parent drops the child's ends; without closing fromChild.write here, the read loop below
  // would never see end of file.
  toChild.read.reset();
  fromChild.write.reset();
  // A program that ends without reading its input must not end runvo-pack.
  std::signal(SIGPIPE, SIG_IGN);
  for (std::size_t written = 0; written < input.size();) {
    // write may take only part of the input, so the loop resumes at written; an error or a closed
    // reader stops the feeding.
    const ssize_t count = write(toChild.write.get(), input.data() + written, input.size() - written);
    if (count <= 0) break;
    written += static_cast<std::size_t>(count);
  }
  // Closing the write end gives the child end of input.
  toChild.write.reset();

  ProgramRun run;
  char chunk[4096];
  // Reads until end of file, retrying when a signal interrupts the read.
  for (ssize_t count; (count = read(fromChild.read.get(), chunk, sizeof chunk)) != 0;) {
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) break;
    run.output.append(chunk, static_cast<std::size_t>(count));
  }
  int status = 0;
  // waitpid is retried on EINTR so the child is always reaped.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // A child that did not exit normally, as when a signal killed it, reports -1.
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

#endif

Expected<std::filesystem::path> requireTool(std::string_view name, std::string_view package, std::string_view purpose) {
  if (auto tool = findOnPath(name)) return *tool;
  // msiextract with package msitools, for example, ends in "apt-get install msitools".
  return failure(std::string(purpose) + " needs " + std::string(name) +
                 ", which is not on PATH: install it (Debian and Ubuntu: apt-get install " + std::string(package) + ")");
}

}  // namespace runvo::pack
