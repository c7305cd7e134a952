// The child's output read without a thread of the reader's own: everything
// a writer sends arrives in order, however it is cut, a burst does not keep
// the waiting thread from its turn, the end is seen once every writer has
// closed the pipe, and a pump may go while its read is still outstanding.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "service/output_pump.h"

namespace runvo {
namespace {

struct Pipe {
  UniqueHandle readEnd;
  UniqueHandle writeEnd;
};

Pipe outputPipe() {
  Pipe pipe;
  EXPECT_TRUE(createOutputPipe(pipe.readEnd, pipe.writeEnd));
  return pipe;
}

void writeAll(HANDLE pipe, const std::string& text) {
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(pipe, text.data(), static_cast<DWORD>(text.size()), &written, nullptr));
  ASSERT_EQ(written, text.size());
}

// What the pump brings until the pipe ends, and how many serves it took.
struct Pumped {
  std::string text;
  int serves = 0;
};

Pumped pumpUntilEnd(OutputPump& pump) {
  Pumped pumped;
  while (!pump.finished()) {
    if (WaitForSingleObject(pump.event(), 10000) != WAIT_OBJECT_0) {
      ADD_FAILURE() << "no read completed within 10 s";
      break;
    }
    pump.serve([&](std::string_view chunk) { pumped.text += chunk; });
    ++pumped.serves;
  }
  return pumped;
}

TEST(OutputPump, BringsWhatAWriterSendsInPiecesUntilItCloses) {
  Pipe pipe = outputPipe();
  OutputPump pump(std::move(pipe.readEnd));
  std::string sent;
  std::thread writer([&, writeEnd = std::move(pipe.writeEnd)]() mutable {
    for (int i = 0; i < 20; ++i) {
      const std::string line = "line " + std::to_string(i) + "\n";
      writeAll(writeEnd.get(), line);
      sent += line;
      Sleep(i % 5 == 0 ? 30 : 0);  // sometimes a pause, so that a read waits
    }
    writeEnd.reset();
  });
  const Pumped pumped = pumpUntilEnd(pump);
  writer.join();
  EXPECT_EQ(pumped.text, sent);
  EXPECT_TRUE(pump.finished());
}

TEST(OutputPump, ServesABurstInSlicesAndLosesNothing) {
  Pipe pipe = outputPipe();
  OutputPump pump(std::move(pipe.readEnd));
  // More than one serve takes (16 reads of 8 KiB), written before any is served.
  std::string burst;
  for (int i = 0; burst.size() < 200 * 1024; ++i) burst += "output line " + std::to_string(i) + "\n";
  writeAll(pipe.writeEnd.get(), burst);
  pipe.writeEnd.reset();
  const Pumped pumped = pumpUntilEnd(pump);
  EXPECT_EQ(pumped.text.size(), burst.size());
  EXPECT_EQ(pumped.text, burst);
  EXPECT_GT(pumped.serves, 1) << "one serve took the whole burst";
}

TEST(OutputPump, EndsAtOnceWhenNothingWasWritten) {
  Pipe pipe = outputPipe();
  OutputPump pump(std::move(pipe.readEnd));
  pipe.writeEnd.reset();
  EXPECT_EQ(pumpUntilEnd(pump).text, "");
}

TEST(OutputPump, GoesWithItsReadOutstanding) {
  Pipe pipe = outputPipe();
  {
    OutputPump pump(std::move(pipe.readEnd));
    EXPECT_FALSE(pump.finished());
    EXPECT_EQ(WaitForSingleObject(pump.event(), 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "nothing was written";
  }
  // The read end is closed: the writer's next write fails instead of blocking.
  DWORD written = 0;
  EXPECT_FALSE(WriteFile(pipe.writeEnd.get(), "x", 1, &written, nullptr));
}

TEST(OutputPump, TheWriteEndIsInheritableAndTheReadEndIsNot) {
  Pipe pipe = outputPipe();
  DWORD flags = 0;
  ASSERT_TRUE(GetHandleInformation(pipe.writeEnd.get(), &flags));
  EXPECT_TRUE(flags & HANDLE_FLAG_INHERIT);
  ASSERT_TRUE(GetHandleInformation(pipe.readEnd.get(), &flags));
  EXPECT_FALSE(flags & HANDLE_FLAG_INHERIT);
}

}  // namespace
}  // namespace runvo
