/*
 * Forks a child that answers requests over two pipes, one for each direction. The parent keeps the
 * write end of one and the read end of the other: Ask sends a line and reads until the end mark,
 * so requests and answers take turns. The destructor sends "end", which stops the child's loop,
 * and then collects its exit status.
 */
#include "support/line_worker.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <exception>

namespace vortaq::testing {

namespace {

// Answers end with this line, which no answer holds.
constexpr char kEndMark[] = "\x1f";

bool ReadLine(int From, std::string& Line) {
  Line.clear();
  char c = 0;
  // Reads one byte at a time because no buffer lives between calls: bytes read past the newline
  // would be lost to the next call.
  while (read(From, &c, 1) == 1) {
    if (c == '\n') return true;
    Line += c;
  }
  return false;
}

}  // namespace

TLineWorker::TLineWorker(const std::string& Folder, const std::string& Private, const TAnswer& Answer) {
  int toChild[2];
  int toParent[2];
  EXPECT_EQ(pipe(toChild), 0);
  EXPECT_EQ(pipe(toParent), 0);
  // Text still buffered at the fork would be printed by both processes.
  std::fflush(nullptr);
  FPid = fork();
  if (FPid == 0) {
    close(toChild[1]);
    close(toParent[0]);
    int code = 0;
    for (std::string line; ReadLine(toChild[0], line) && line != "end";) {
      std::string answer;
      try {
        TProcessDatabase db(Folder, Private, {});
        answer = Answer(db, line);
      } catch (const std::exception& e) {
        answer = std::string("failed: ") + e.what() + "\n";
        code = 1;
      }
      // The mark counts only as a whole line, so a nonempty answer must itself end in a newline.
      answer += std::string(kEndMark) + "\n";
      if (write(toParent[1], answer.data(), answer.size()) != static_cast<ssize_t>(answer.size())) code = 2;
    }
    std::fflush(nullptr);
    _exit(code);
  }
  close(toChild[0]);
  close(toParent[1]);
  FTo = toChild[1];
  FFrom = toParent[0];
}

TLineWorker::~TLineWorker() {
  Tell("end");
  close(FTo);
  close(FFrom);
  int status = 0;
  waitpid(FPid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

std::string TLineWorker::Ask(const std::string& Line) {
  Tell(Line);
  std::string answer;
  for (std::string line; ReadLine(FFrom, line) && line != kEndMark;) answer += line + "\n";
  return answer;
}

void TLineWorker::Tell(const std::string& Line) {
  const std::string text = Line + "\n";
  EXPECT_EQ(write(FTo, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

}  // namespace vortaq::testing
