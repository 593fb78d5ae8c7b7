// Console output plus step / reference time ratios of the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace bench {

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    struct Ratio {
        std::string what, step, reference;  // full run names, e.g. "Road/0/iterations:1"
        double target;
        bool at_least = false;  // a speed-up: the ratio should reach the target
    };
    explicit RatioReporter(std::vector<Ratio> ratios) : ratios_(std::move(ratios)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs)
            if (!r.error_occurred && r.aggregate_name != "stddev" && r.aggregate_name != "cv") {
                wall_[r.benchmark_name()] = r.GetAdjustedRealTime();
                cpu_[r.benchmark_name()] = r.GetAdjustedCPUTime();
            }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        // CPU time as well: on a shared machine the wall clock mostly counts
        // the time spent waiting for a core.
        for (const Ratio& r : ratios_)
            if (wall_.count(r.step) && wall_.count(r.reference))
                std::printf("%-44s = %5.2f wall, %5.2f cpu (target %s %.1f)\n", r.what.c_str(),
                            wall_[r.step] / wall_[r.reference], cpu_[r.step] / cpu_[r.reference],
                            r.at_least ? ">=" : "<=", r.target);
    }

  private:
    std::vector<Ratio> ratios_;
    std::map<std::string, double> wall_, cpu_;
};

}  // namespace bench
