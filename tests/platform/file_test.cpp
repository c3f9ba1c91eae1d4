/*
 * Tests file creation, writing, closing and deletion, and the table of replaceable system calls
 * beneath them. Faults are produced by swapping write or close for ScriptedWrite or FailingClose,
 * which read their orders from globals and reach the real call through OriginalSystemCall. A test
 * sets the global first, then replaces the call, runs the operation and checks the result. The
 * fixture puts the real calls back at the end.
 */
#include "platform/file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/private_directory.h"
#include "platform/system_calls.h"
#include "platform/system_calls_posix.h"
#include "support/temp_folder.h"

namespace {

using testing_support::TempFolder;

// What the replaced write does: at most maxBytes a call, and on call failOnCall (counting from 1)
// fails with failError instead.
struct WriteScript {
  // Zero means no limit here, and a failOnCall of zero never fires because the count is already 1
  // on the first call.
  size_t maxBytes = 0;
  int failOnCall = 0;
  int failError = 0;
  int calls = 0;
};
WriteScript gWriteScript;

// The replacement is a plain function pointer and can carry no state, hence the global script.
// With {3, 2, ENOSPC}, the first call writes three bytes and the second fails.
ssize_t ScriptedWrite(int fd, const void* data, size_t bytes) {
  if (++gWriteScript.calls == gWriteScript.failOnCall) {
    errno = gWriteScript.failError;
    return -1;
  }
  if (gWriteScript.maxBytes != 0 && bytes > gWriteScript.maxBytes) bytes = gWriteScript.maxBytes;
  return platform::OriginalSystemCall<platform::SystemCall::kWrite>()(fd, data, bytes);
}

int gCloseError = 0;

int FailingClose(int fd) {
  // The descriptor is really closed, so the test leaks none; errno is set afterwards because this
  // call may change it.
  platform::OriginalSystemCall<platform::SystemCall::kClose>()(fd);
  errno = gCloseError;
  return -1;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class FileTest : public ::testing::Test {
protected:
  // Runs even when an ASSERT leaves a test early, so a replaced call cannot reach the next test.
  void TearDown() override { platform::ResetSystemCalls(); }

  platform::File NewFile(const std::string& name) {
    platform::Result<platform::File, platform::CreateFileError> created =
        platform::CreateNewFileInDirectory(directory_->get(), name);
    if (!created.ok()) {
      // ASSERT cannot be used in a function that returns a value, so the failure is recorded and a
      // null file handed back.
      ADD_FAILURE() << "cannot create " << name << ": " << created.error().nativeError;
      return nullptr;
    }
    return std::move(created).value();
  }

  std::string PathOf(const std::string& name) const { return temp_.Join("files/" + name); }

private:
  // Declared before directory_, whose initializer uses it; destruction runs the other way, so
  // directory_ goes first.
  TempFolder temp_;
  platform::Result<platform::Directory, platform::DirectoryError> directory_ =
      platform::OpenPrivateDirectory(temp_.Join("files"));
};

TEST_F(FileTest, SystemCallsAreReplacedAndRestoredByIndex) {
  EXPECT_FALSE(platform::RestoreSystemCallAt(platform::SystemCallCount()));
  EXPECT_EQ(platform::OriginalSystemCallAt(platform::SystemCallCount()), nullptr);
  EXPECT_EQ(platform::SystemCallName(platform::SystemCallCount()), nullptr);
  for (size_t i = 0; i < platform::SystemCallCount(); ++i) {
    const char* name = platform::SystemCallName(i);
    ASSERT_NE(name, nullptr) << i;
    SCOPED_TRACE(name);
    EXPECT_NE(platform::OriginalSystemCallAt(i), nullptr);
    EXPECT_TRUE(platform::RestoreSystemCallAt(i));
  }
  EXPECT_STREQ(platform::SystemCallName(static_cast<size_t>(platform::SystemCall::kWrite)),
               "write");
  EXPECT_EQ(platform::OriginalSystemCallAt(static_cast<size_t>(platform::SystemCall::kWrite)),
            reinterpret_cast<platform::SystemCallPointer>(&::write));

  gWriteScript = WriteScript{0, 1, EIO};
  platform::ReplaceSystemCall<platform::SystemCall::kWrite>(&ScriptedWrite);
  platform::File file = NewFile("restored");
  const platform::Result<size_t, platform::WriteError> failed =
      platform::WriteFile(file.get(), "abc", 3);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().nativeError, EIO);
  platform::RestoreSystemCall<platform::SystemCall::kWrite>();
  EXPECT_TRUE(platform::WriteFile(file.get(), "abc", 3).ok());
  // Still one call: the second write went to the real function and not through the script.
  EXPECT_EQ(gWriteScript.calls, 1);
  EXPECT_TRUE(platform::CloseFile(std::move(file)).ok());
  EXPECT_EQ(ReadAll(PathOf("restored")), "abc");
}

TEST_F(FileTest, WriteFileCompletesShortWritesAndReportsTheFailingOne) {
  struct Case {
    const char* what;
    WriteScript script;
    bool ok;
    size_t written;
    int nativeError;
  };
  const std::string data = "0123456789";
  // Ten bytes at three a call take four calls, 3 + 3 + 3 + 1. An EINTR before any byte is written
  // is retried, while ENOSPC ends the write and reports the three bytes already stored.
  const Case cases[] = {
      {"three bytes a call", {3, 0, 0}, true, 10, 0},
      {"interrupted first", {0, 1, EINTR}, true, 10, 0},
      {"disk full on the second call", {3, 2, ENOSPC}, false, 3, ENOSPC},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "case" + std::to_string(&c - cases);
    platform::File file = NewFile(name);
    ASSERT_TRUE(file);
    // Copying the script also sets its call count back to zero.
    gWriteScript = c.script;
    platform::ReplaceSystemCall<platform::SystemCall::kWrite>(&ScriptedWrite);
    platform::Result<size_t, platform::WriteError> wrote =
        platform::WriteFile(file.get(), data.data(), data.size());
    platform::RestoreSystemCall<platform::SystemCall::kWrite>();
    ASSERT_EQ(wrote.ok(), c.ok);
    if (wrote.ok()) {
      EXPECT_EQ(*wrote, c.written);
    } else {
      EXPECT_EQ(wrote.error().written, c.written);
      EXPECT_EQ(wrote.error().nativeError, c.nativeError);
    }
    EXPECT_TRUE(platform::CloseFile(std::move(file)).ok());
    EXPECT_EQ(ReadAll(PathOf(name)), data.substr(0, c.written));
  }
}

TEST_F(FileTest, CloseFileReportsTheErrorOfClose) {
  platform::File file = NewFile("closing");
  ASSERT_TRUE(file);
  gCloseError = EIO;
  platform::ReplaceSystemCall<platform::SystemCall::kClose>(&FailingClose);
  platform::Result<> closed = platform::CloseFile(std::move(file));
  ASSERT_FALSE(closed.ok());
  EXPECT_EQ(closed.error().nativeError, EIO);
}

TEST_F(FileTest, ExistsAndDeleteTreatLinksAsThemselves) {
  ASSERT_EQ(symlink(PathOf("nowhere").c_str(), PathOf("dangling").c_str()), 0);
  // A link whose target is missing counts as existing, so the link itself is looked at and not
  // what it points to.
  EXPECT_TRUE(platform::PathExists(PathOf("dangling")));
  EXPECT_FALSE(platform::PathExists(PathOf("nowhere")));
  EXPECT_TRUE(platform::DeleteFile(PathOf("dangling")).ok());
  EXPECT_FALSE(platform::PathExists(PathOf("dangling")));
  platform::Result<> again = platform::DeleteFile(PathOf("dangling"));
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().nativeError, ENOENT);
}

}  // namespace
