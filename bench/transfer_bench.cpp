// Image download through the simulated camera against a plain read-and-write copy of the same
// bytes, and the thumbnail bitmap against a memcpy of its pixels.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "modules/simcam/simcam_control.h"
#include "platform/global_memory.h"
#include "plugin/camera_account_service.h"
#include "ratio_reporter.h"
#include "transfer/thumbnail_acquisition.h"
#include "transfer/thumbnail_dib.h"

namespace {

constexpr size_t kImageBytes = size_t{256} << 20;

// The first call makes the folder and points TMP at it for the whole process; later calls return
// the same path. Download and WaitingTransfer call it for that effect alone, before they create
// their service.
std::string BenchFolder() {
  static const std::string folder = [] {
    // A writable array, because mkdtemp replaces the X's in place.
    char pattern[] = "/tmp/camera-bench-XXXXXX";
    std::string made = mkdtemp(pattern);
    setenv("TMP", made.c_str(), 1);
    return made;
  }();
  return folder;
}

// Built on first use and shared by every benchmark, so the filling falls in untimed setup. Each
// byte is the low eight bits of i * 131 / 8: i = 100 gives 13100 >> 3 = 1637, stored as 101.
const std::vector<unsigned char>& Image() {
  static const std::vector<unsigned char> image = [] {
    std::vector<unsigned char> bytes(kImageBytes);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 131 >> 3);
    return bytes;
  }();
  return image;
}

// The argument is the piece size given to the simulated camera. Google Benchmark may call this
// function several times while it settles the iteration count, so each call starts from a reset
// card.
void Download(benchmark::State& state) {
  BenchFolder();
  SimcamReset();
  SimcamSetPieceSize(static_cast<size_t>(state.range(0)));
  SimcamSetPiecesPerIdle(16);
  SimcamAddPicture(1, "BIG.JPG", nullptr, Image().data(), Image().size());
  plugin::CameraAccountService service(0, 0);
  std::unique_ptr<Account> account(service.CreateAccount(0));
  AccountItem* picture = account->GetItemAt(0);
  char path[1024];
  for (auto _ : state) {
    if (picture->GetImageFile(path, sizeof path, 1, nullptr, 0, 0) != 0) {
      state.SkipWithError("download failed");
      break;
    }
    state.PauseTiming();
    unlink(path);  // so the next round downloads again
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kImageBytes));
  // The account is dropped before the card it was made from is reset.
  account.reset();
  SimcamReset();
}

// The baseline for Download: same bytes, same piece size, with opening and closing inside the
// timed part. The source file is written once and reused by later calls.
void PlainCopy(benchmark::State& state) {
  const std::string source = BenchFolder() + "/source.bin";
  const std::string target = BenchFolder() + "/target.bin";
  if (!std::filesystem::exists(source)) {
    int out = open(source.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    benchmark::DoNotOptimize(write(out, Image().data(), Image().size()));
    close(out);
  }
  const size_t piece = static_cast<size_t>(state.range(0));
  std::vector<unsigned char> buffer(piece);
  for (auto _ : state) {
    int in = open(source.c_str(), O_RDONLY);
    // O_EXCL makes the open fail on an existing file, so the target has to be unlinked after each
    // round.
    int out = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ssize_t got;
    while ((got = read(in, buffer.data(), piece)) > 0) {
      if (write(out, buffer.data(), static_cast<size_t>(got)) != got) state.SkipWithError("write");
    }
    close(out);
    close(in);
    state.PauseTiming();
    unlink(target.c_str());
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kImageBytes));
}

// Building and freeing are both timed, matching the malloc and free in ThumbnailMemcpy.
void ThumbnailDib(benchmark::State& state) {
  std::vector<unsigned char> rgb(camera::kThumbnailBytes, 0x42);
  for (auto _ : state) {
    GlobalHandle dib =
        transfer::BuildThumbnailDib(camera::kThumbnailWidth, camera::kThumbnailHeight, rgb.data());
    benchmark::DoNotOptimize(dib);
    platform::GlobalFreeBlock(dib);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * rgb.size()));
}

void ThumbnailMemcpy(benchmark::State& state) {
  std::vector<unsigned char> rgb(camera::kThumbnailBytes, 0x42);
  for (auto _ : state) {
    auto* copy = static_cast<unsigned char*>(std::malloc(camera::kThumbnailBytes + 200));
    std::memcpy(copy, rgb.data(), rgb.size());
    benchmark::DoNotOptimize(copy);
    std::free(copy);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * rgb.size()));
}

// A transfer the module holds back for a while: the wait should cost little of a core. The share
// of one core the waiting thread used is the "core_share" counter.
void WaitingTransfer(benchmark::State& state) {
  BenchFolder();
  SimcamReset();
  // Only the first 4096 bytes of the image, so the wait outweighs the copying.
  SimcamAddPicture(1, "WAIT.JPG", nullptr, Image().data(), 4096);
  plugin::CameraAccountService service(0, 0);
  std::unique_ptr<Account> account(service.CreateAccount(0));
  AccountItem* picture = account->GetItemAt(0);
  char path[1024];
  double cpuSeconds = 0;
  double realSeconds = 0;
  for (auto _ : state) {
    // Set before the release thread starts, so it cannot undo that thread's clearing of it.
    SimcamSetNeverComplete(1);
    std::thread release([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      SimcamSetNeverComplete(0);
    });
    // std::clock counts the whole process's processor time, but the release thread mostly sleeps.
    // With 0.005 s of processor time over a 0.5 s wait, core_share is 0.01.
    const std::clock_t cpuBefore = std::clock();
    const auto realBefore = std::chrono::steady_clock::now();
    const int result = picture->GetImageFile(path, sizeof path, 1, nullptr, 0, 0);
    cpuSeconds += static_cast<double>(std::clock() - cpuBefore) / CLOCKS_PER_SEC;
    realSeconds +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - realBefore).count();
    // Joined before the result is checked, since leaving the loop with a joinable thread would
    // terminate the program.
    release.join();
    if (result != 0) {
      state.SkipWithError("download failed");
      break;
    }
    unlink(path);
  }
  state.counters["core_share"] = realSeconds > 0 ? cpuSeconds / realSeconds : 0;
}

// The argument and UseRealTime become part of the printed name: 64 << 10 gives
// Download/65536/real_time, which the pairs in main must match exactly.
BENCHMARK(Download)->Arg(64 << 10)->Arg(4 << 10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PlainCopy)->Arg(64 << 10)->Arg(4 << 10)->Unit(benchmark::kMillisecond)->UseRealTime();
// Fixed at three rounds, as each is held for about half a second.
BENCHMARK(WaitingTransfer)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ThumbnailDib);
BENCHMARK(ThumbnailMemcpy);

}  // namespace

int main(int argc, char** argv) {
  int result = bench::RunAndPrintRatios(argc, argv,
                                        {{"Download/65536/real_time", "PlainCopy/65536/real_time"},
                                         {"Download/4096/real_time", "PlainCopy/4096/real_time"},
                                         {"ThumbnailDib", "ThumbnailMemcpy"}});
  // Runs after the last benchmark, whatever the result, because the folder is shared by all of
  // them.
  std::filesystem::remove_all(BenchFolder());
  return result;
}
