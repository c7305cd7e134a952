/*
 * Reads and writes whole files for the packer, and every message names the path through
 * quotedPath. Reads first pass regularFileSize, which refuses anything but regular files and
 * anything over kLargestFile before a byte is read. mapWholeFile maps on Linux and otherwise falls
 * back to readWholeFile, showing either through one ByteView. Writes fill a temporary beside the
 * target, suffixed with the process ID, which a rename then puts in the target's place. WorkFolder
 * makes a fresh directory beside an output or in the temporary folder, and removes it with its
 * contents when it is destroyed.
 */
#include "pack/common/file_io.h"

#include <fstream>
#include <utility>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "pack/common/platform.h"
#include "pack/common/text_encoding.h"

namespace runvo::pack {

namespace fs = std::filesystem;

namespace {

// 2^31 - 1 bytes; any larger file gets the "2 GiB or larger" message.
constexpr std::uintmax_t kLargestFile = 0x7FFFFFFF;

// Errors are ignored, since this runs only on failure paths where the earlier error is the one
// reported.
void removeQuietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

Status writeWholeFile(const fs::path& path, const StreamWriter& write) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return failure("cannot create " + quotedPath(path));
  // The writer's own failure is returned before the close, so its message wins over the generic
  // one.
  if (auto written = write(out); !written) return written;
  // close flushes the buffer, so checking the stream afterwards also catches errors that only show
  // on the flush.
  out.close();
  if (!out) return failure("cannot write " + quotedPath(path));
  return Done{};
}

// The size of a regular file the launcher could address, without opening it.
Expected<std::uint64_t> regularFileSize(const fs::path& path) {
  std::error_code error;
  // fs::status follows symbolic links, so a link to a regular file is accepted with the target's
  // size.
  const fs::file_status status = fs::status(path, error);
  if (error) return failure("cannot read " + quotedPath(path) + ": " + error.message());
  if (!fs::is_regular_file(status)) return failure(quotedPath(path) + " is not a regular file");
  const std::uintmax_t size = fs::file_size(path, error);
  if (error) return failure("cannot read " + quotedPath(path) + ": " + error.message());
  if (size > kLargestFile) return failure(quotedPath(path) + " is 2 GiB or larger");
  return size;
}

}  // namespace

fs::path pathFromUtf8(std::string_view utf8) {
  // The bytes are taken as UTF-8 through u8string rather than as the local code page.
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string displayPath(const fs::path& path) {
  const std::u8string utf8 = path.u8string();
  return std::string(utf8.begin(), utf8.end());
}

std::string quotedPath(const fs::path& path) { return quotedForMessage(displayPath(path)); }

Expected<std::uint64_t> readableFileSize(const fs::path& path) {
  auto size = regularFileSize(path);
  // Opening the file checks that it can be read without reading it; a size error passes through
  // unchanged.
  if (size && !std::ifstream(path, std::ios::binary)) return failure("cannot open " + quotedPath(path));
  return size;
}

Bytes readFileHead(const fs::path& path, std::size_t size) {
  std::ifstream in(path, std::ios::binary);
  Bytes head(size);
  in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(size));
  // gcount trims the buffer to what was read, so a short or unreadable file gives fewer or no
  // bytes instead of an error.
  head.resize(static_cast<std::size_t>(in.gcount()));
  return head;
}

Expected<Bytes> readWholeFile(const fs::path& path) {
  const auto size = regularFileSize(path);
  if (!size) return size.error();
  std::ifstream in(path, std::ios::binary);
  if (!in) return failure("cannot open " + quotedPath(path));
  Bytes bytes(static_cast<std::size_t>(*size));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A file that shrank after the size check gives a short count and an error, not trailing zero
  // bytes.
  if (static_cast<std::uint64_t>(in.gcount()) != *size) {
    return failure("cannot read " + quotedPath(path) + " completely");
  }
  return bytes;
}

FileBytes::FileBytes(FileBytes&& other) noexcept
    : read_(std::move(other.read_)),  // a moved vector keeps its storage, so the view stays valid
      mapping_(std::exchange(other.mapping_, nullptr)),
      view_(std::exchange(other.view_, {})) {}

FileBytes::~FileBytes() {
#ifndef _WIN32
  // view_ holds the mapped length, since both come from the same size.
  if (mapping_) munmap(mapping_, view_.size());
#endif
}

Expected<FileBytes> mapWholeFile(const fs::path& path) {
  const auto size = regularFileSize(path);
  if (!size) return size.error();
  FileBytes file;
#ifndef _WIN32
  // An empty file cannot be mapped; it is read like one that cannot for other reasons.
  if (*size > 0) {
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return failure("cannot open " + quotedPath(path));
    // MAP_POPULATE faults the pages in at once; PROT_READ with MAP_PRIVATE keeps the view
    // read-only.
    void* mapped = mmap(nullptr, static_cast<std::size_t>(*size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, descriptor, 0);
    // A mapping stays valid after its descriptor closes, so the descriptor is closed straight
    // away.
    close(descriptor);
    // When mmap fails, the code falls through to an ordinary read instead of failing.
    if (mapped != MAP_FAILED) {
      file.mapping_ = mapped;
      file.view_ = ByteView(static_cast<const std::uint8_t*>(mapped), static_cast<std::size_t>(*size));
      return file;
    }
  }
#endif
  auto bytes = readWholeFile(path);
  if (!bytes) return bytes.error();
  file.read_ = std::move(*bytes);
  // The view points into read_, whose storage the move constructor keeps.
  file.view_ = file.read_;
  return file;
}

Status writeFileAtomically(const fs::path& target, const Bytes& bytes) {
  return writeFileAtomically(target, [&bytes](std::ostream& out) -> Status {
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return Done{};
  });
}

Status writeFileAtomically(const fs::path& target, const StreamWriter& write) {
  // A bare file name is written in the current directory.
  const fs::path directory = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  if (!fs::is_directory(directory)) {
    return failure("cannot write " + quotedPath(target) + ": the directory " + quotedPath(directory) +
                   " does not exist");
  }
  fs::path temporary = target;
  // The process ID keeps two processes writing the same target from sharing one temporary file.
  temporary += ".tmp" + std::to_string(currentProcessId());

  if (auto written = writeWholeFile(temporary, write); !written) {
    removeQuietly(temporary);
    return written;
  }
  std::error_code error;
  // rename replaces an existing target, so only a failed rename leaves the temporary to remove.
  fs::rename(temporary, target, error);
  if (error) {
    removeQuietly(temporary);
    return failure("cannot replace " + quotedPath(target) + ": " + error.message());
  }
  return Done{};
}

Expected<WorkFolder> WorkFolder::besideOf(const std::filesystem::path& output) {
  std::filesystem::path path = output;
  path += ".work-" + std::to_string(currentProcessId());
  std::error_code error;
  // create_directory returns false without an error when the path exists; that case is refused, so
  // a folder that was already there is never taken over and later removed.
  if (!std::filesystem::create_directory(path, error)) {
    return failure("cannot make the work folder " + quotedPath(path) + ": " +
                   (error ? error.message() : "it exists already"));
  }
  return WorkFolder(std::move(path));
}

Expected<WorkFolder> WorkFolder::inTemporaryFolder(std::string_view prefix) {
  std::error_code error;
  const std::filesystem::path base = std::filesystem::temp_directory_path(error);
  if (error) return failure("cannot find the temporary folder: " + error.message());
  constexpr unsigned kNamesTried = 1000;
  // An existing name returns false without an error and the next N is tried; any real error ends
  // the search.
  for (unsigned attempt = 0; attempt < kNamesTried; ++attempt) {
    std::filesystem::path path =
        base / (std::string(prefix) + "-" + std::to_string(currentProcessId()) + "-" + std::to_string(attempt));
    if (std::filesystem::create_directory(path, error)) return WorkFolder(std::move(path));
    if (error) return failure("cannot make the work folder " + quotedPath(path) + ": " + error.message());
  }
  return failure("cannot make a work folder in " + quotedPath(base) + ": every name is taken");
}

WorkFolder::~WorkFolder() {
  std::error_code ignored;
  // A moved-from folder has an empty path, so only the last owner removes the directory.
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

}  // namespace runvo::pack
