#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace updater::bench {

// Passes every run on to the display reporter and keeps one figure per run, so that the
// benchmark can print its goals after the table: the mean over the repetitions, or the mean
// aggregate when only that was reported.
class SummaryReporter : public benchmark::BenchmarkReporter {
  public:
    // The figure of a run; nullopt for a run that carries none.
    using Measure = std::function<std::optional<double>(const Run&)>;

    SummaryReporter(benchmark::BenchmarkReporter* display, Measure measure)
        : display_(display), measure_(std::move(measure)) {}

    bool ReportContext(const Context& context) override { return display_->ReportContext(context); }

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            const auto figure = measure_(run);
            if (!figure)
                continue;
            Figures& figures = figures_[run.run_name.function_name];
            if (run.run_type == Run::RT_Iteration)
                figures.repetitions.push_back(*figure);
            else if (run.aggregate_name == "mean")
                figures.mean = *figure;
        }
        display_->ReportRuns(runs);
    }

    void Finalize() override { display_->Finalize(); }

    std::optional<double> Mean(const std::string& name) const {
        const auto found = figures_.find(name);
        if (found == figures_.end())
            return std::nullopt;
        const Figures& figures = found->second;
        if (figures.repetitions.empty())
            return figures.mean;
        double sum = 0;
        for (const double figure : figures.repetitions)
            sum += figure;
        return sum / static_cast<double>(figures.repetitions.size());
    }

    // The summary goes after the display's report, to stderr when that is not for people.
    std::FILE* summaryStream() const {
        return dynamic_cast<benchmark::ConsoleReporter*>(display_) != nullptr ? stdout : stderr;
    }

  private:
    struct Figures {
        std::vector<double> repetitions;
        std::optional<double> mean;
    };
    benchmark::BenchmarkReporter* display_;
    Measure measure_;
    std::map<std::string, Figures> figures_;
};

}  // namespace updater::bench
