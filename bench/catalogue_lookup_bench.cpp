// Walking a full account by position against reading its list once: a host that walks every
// position should pay about what the list read costs, not a scan per position.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "modules/simcam/simcam_control.h"
#include "plugin/camera_account_service.h"
#include "ratio_reporter.h"

namespace {

constexpr int32_t kFullCard = 32768;

void FillCard(int32_t children) {
  SimcamReset();
  std::vector<int32_t> ids(children);
  std::string names;
  for (int32_t i = 0; i < children; ++i) {
    ids[i] = 1000000 + i * 7;
    names.append("DSC_" + std::to_string(i) + ".JPG").push_back('\0');
  }
  SimcamSetRawChildren(children, names.data(), names.size(), ids.data(), ids.size());
}

void ReadList(benchmark::State& state) {
  FillCard(kFullCard);
  plugin::CameraAccountService service(0, 0);
  std::unique_ptr<Account> account(service.CreateAccount(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(account->Refresh());
  }
  state.counters["pictures"] = account->GetItemCount();
}

void WalkAllPositions(benchmark::State& state) {
  FillCard(kFullCard);
  plugin::CameraAccountService service(0, 0);
  std::unique_ptr<Account> account(service.CreateAccount(0));
  const int count = account->GetItemCount();
  for (auto _ : state) {
    for (int i = 0; i < count; ++i) benchmark::DoNotOptimize(account->GetItemAt(i));
  }
  state.counters["pictures"] = count;
}

BENCHMARK(ReadList)->Unit(benchmark::kMillisecond);
BENCHMARK(WalkAllPositions)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return bench::RunAndPrintRatios(argc, argv, {{"WalkAllPositions", "ReadList"}});
}
