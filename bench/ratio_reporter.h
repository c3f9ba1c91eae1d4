// Runs the registered benchmarks and then prints, for each named pair, how their times compare.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace bench {

// pairs: (benchmark, baseline) names as Google Benchmark prints them.
int RunAndPrintRatios(int argc, char** argv,
                      const std::vector<std::pair<std::string, std::string>>& pairs);

}  // namespace bench
