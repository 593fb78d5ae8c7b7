// Console output plus step / reference time ratios of the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <set>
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

    // With repetitions the median stands for the run; without, the run.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs) {
            const bool median = r.aggregate_name == "median";
            if (r.error_occurred || (r.run_type == Run::RT_Aggregate && !median)) continue;
            const std::string name = r.run_name.str();
            if (!median && medians_.count(name)) continue;
            if (median) medians_.insert(name);
            wall_[name] = r.GetAdjustedRealTime();
            cpu_[name] = r.GetAdjustedCPUTime();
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
    std::set<std::string> medians_;
};

}  // namespace bench
