// The console writer: lines never wait for the reader, a full buffer drops and counts, errors
// beyond their budget are summarised once per second.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "server/host/LogSink.h"

namespace kv::test {
namespace {

// A pipe of `size` bytes. Linux counts a pipe's room in pages: each write takes at least one,
// and poll calls the pipe writable only while a page is free, so a pipe of two pages takes at
// least two writes of whatever size before it looks full.
struct Pipe {
  int fds[2] = {-1, -1};
  explicit Pipe(int size = 8192) {
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    ::fcntl(fds[1], F_SETPIPE_SZ, size);  // a small pipe: it fills at once
  }
  ~Pipe() {
    for (int fd : fds)
      if (fd >= 0) ::close(fd);
  }
  // Everything written so far (the writer must be done).
  std::string ReadAvailable() {
    ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
      out.append(buf, static_cast<std::size_t>(n));
    return out;
  }
};

TEST(LogSinkTest, APipeNobodyReadsNeverHoldsTheWriterUp) {
  Pipe pipe;
  const std::string line(1000, 'x');
  std::uint64_t dropped = 0;
  {
    TLogSink sink(pipe.fds[1], 8192);
    // Far more than the pipe and the buffer hold: every call returns, the rest is counted.
    for (int i = 0; i < 2000; ++i) sink.Line(line);
    dropped = sink.Dropped();
    EXPECT_GT(dropped, 1900u);
  }  // and the sink goes away even though nobody ever reads
  const std::string got = pipe.ReadAvailable();
  ASSERT_GE(got.size(), 2 * (line.size() + 1));
  EXPECT_EQ(got.substr(0, 2 * (line.size() + 1)), line + "\n" + line + "\n");
}

TEST(LogSinkTest, DroppedLinesAreToldWhenTheReaderCatchesUp) {
  Pipe pipe;
  {
    TLogSink sink(pipe.fds[1], 16);
    // The buffer holds 16 bytes: whatever the thread has not taken yet turns the rest away.
    for (int i = 0; i < 50; ++i) sink.Line("0123456789");
    const std::uint64_t dropped = sink.Dropped();
    ASSERT_GT(dropped, 0u);
    sink.Line("end");
    // Wait until the thread has written "end" (the pipe has room for all of it).
    std::string got;
    for (int i = 0; i < 500 && got.find("end\n") == std::string::npos; ++i) {
      ::usleep(2000);
      got += pipe.ReadAvailable();
    }
    EXPECT_NE(got.find(" log lines dropped, the console did not keep up\n"), std::string::npos)
        << got;
    EXPECT_NE(got.find("end\n"), std::string::npos);
  }
}

TEST(LogSinkTest, ErrorsBeyondTheirBudgetAreSummarisedOncePerSecond) {
  Pipe pipe(65536);  // room for every line, however many writes the thread makes of them
  {
    TLogSink sink(pipe.fds[1]);
    sink.errorsPerSecond = 3;
    for (int i = 0; i < 7; ++i) sink.Error("e" + std::to_string(i), 10'000 + i);
    sink.Tick(10'500);  // the second is not over: nothing yet
    sink.Tick(11'000);  // now it is
    sink.Tick(12'000);  // and nothing more to say
    sink.Error("e7", 12'100);
    sink.Error("e8", 12'200);
    EXPECT_EQ(sink.Summarised(), 4u);
  }
  EXPECT_EQ(pipe.ReadAvailable(),
            "e0\ne1\ne2\nsrvKV: 4 more errors in that second, not shown\ne7\ne8\n");
}

TEST(LogSinkTest, AReaderThatLeftCostsNothingButTheLines) {
  std::signal(SIGPIPE, SIG_IGN);  // as srvKV does
  Pipe pipe;
  ::close(pipe.fds[0]);
  pipe.fds[0] = -1;
  TLogSink sink(pipe.fds[1], 64);
  // Still here after each write failed: the broken pipe ended nothing, and the buffer keeps
  // emptying into it (a line is taken again and again).
  int taken = 0;
  for (int i = 0; i < 200; ++i) {
    taken += sink.Line("nobody hears this") ? 1 : 0;
    ::usleep(500);
  }
  EXPECT_GT(taken, 4);
}

}  // namespace
}  // namespace kv::test
