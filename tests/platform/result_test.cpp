/*
 * Pins down the contract of the result type that the platform calls return: it holds either a
 * value or an error, and reading the absent one ends the process. Static assertions cover what
 * must and must not compile, including the function types accepted when a system call is replaced.
 * The runtime tests then cover moving, copying and misuse.
 */
#include "platform/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "platform/dynamic_library.h"
#include "platform/private_directory.h"
#include "platform/system_calls.h"

namespace {

using platform::NativeError;
using platform::Result;
using platform::SystemCall;

// Whether ReplaceSystemCall<call> takes a replacement of that function type.
template <SystemCall call, typename Function>
concept Replaceable = requires(Function* replacement) {
  // A requires expression only asks whether this call compiles. It is not evaluated, so no system
  // call is replaced here.
  platform::ReplaceSystemCall<call>(replacement);
};

using WriteLike = ssize_t(int, const void*, size_t);
using CloseLike = int(int);
using WriteWithAnIntCount = int(int, const void*, int);

static_assert(Replaceable<SystemCall::kWrite, WriteLike>);
static_assert(Replaceable<SystemCall::kClose, CloseLike>);
// Another call's type, or one parameter off, does not compile.
static_assert(!Replaceable<SystemCall::kWrite, CloseLike>);
static_assert(!Replaceable<SystemCall::kClose, WriteLike>);
// An int argument would convert to size_t in an ordinary call, but pointers to different function
// types do not convert to each other, so this one is rejected.
static_assert(!Replaceable<SystemCall::kWrite, WriteWithAnIntCount>);
static_assert(
    std::is_same_v<decltype(platform::OriginalSystemCall<SystemCall::kWrite>()), WriteLike*>);

// A result is made from a value or from an error, and from nothing else.
static_assert(!std::is_default_constructible_v<Result<int>>);
static_assert(!std::is_constructible_v<Result<int>, int, NativeError>);
// With no value to carry, a default-constructed result stands for success.
static_assert(std::is_default_constructible_v<Result<>>);

TEST(ResultTest, HoldsTheValueOrTheErrorAndNeverBoth) {
  Result<std::unique_ptr<int>> worked = std::make_unique<int>(7);
  ASSERT_TRUE(worked.ok());
  EXPECT_EQ(**worked, 7);
  // unique_ptr cannot be copied, so value() on an rvalue has to let the pointer be moved out.
  std::unique_ptr<int> taken = std::move(worked).value();
  EXPECT_EQ(*taken, 7);

  const Result<std::unique_ptr<int>> failed = NativeError{5};
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().nativeError, 5);

  // A failure the system gave no code for is still a failure.
  const Result<int> uncoded = NativeError{0};
  EXPECT_FALSE(uncoded.ok());

  const Result<> done;
  EXPECT_TRUE(done.ok());
  const Result<> refused = NativeError{13};
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().nativeError, 13);
}

TEST(ResultTest, ErrorsKeepTheirCauseThroughMovesAndCopies) {
  // The inner braces fill nativeError, here 2, and the text after them becomes the message. Both
  // must survive the move below.
  Result<platform::Library, platform::LibraryError> loaded =
      platform::LibraryError{{2}, "libnothing.so: cannot open shared object file"};
  Result<platform::Library, platform::LibraryError> moved = std::move(loaded);
  ASSERT_FALSE(moved.ok());
  EXPECT_EQ(moved.error().nativeError, 2);
  EXPECT_EQ(moved.error().message, "libnothing.so: cannot open shared object file");

  const Result<int, platform::DirectoryError> refused = platform::DirectoryError{{13}, true};
  const Result<int, platform::DirectoryError> copy = refused;
  ASSERT_FALSE(copy.ok());
  EXPECT_TRUE(copy.error().refused);
  EXPECT_EQ(copy.error().nativeError, 13);
}

TEST(ResultDeathTest, ReadingWhatTheResultDoesNotHoldEndsTheProcess) {
  // The threadsafe style runs the test binary afresh for each death check instead of continuing in
  // a bare fork, which matters when other threads may exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const Result<int> failed = NativeError{5};
  EXPECT_DEATH(static_cast<void>(failed.value()), "the value of a failed call was read");
  EXPECT_DEATH(static_cast<void>(*failed), "the value of a failed call was read");
  Result<std::string> failedText = NativeError{5};
  // The arrow operator needs the same check as value() and the star, since it reaches into the
  // value too.
  EXPECT_DEATH(static_cast<void>(failedText->size()), "the value of a failed call was read");

  const Result<int> worked = 3;
  EXPECT_DEATH(static_cast<void>(worked.error()), "the error of a call that worked was read");
  const Result<> done;
  EXPECT_DEATH(static_cast<void>(done.error()), "the error of a call that worked was read");
}

}  // namespace
