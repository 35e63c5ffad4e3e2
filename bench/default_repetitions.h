#pragma once

#include <algorithm>
#include <string_view>
#include <vector>

// The command line for Google Benchmark with medians of five runs, unless it asks for another
// count: these benchmarks run each case once per repetition, and one run on a loaded machine
// says little.
inline std::vector<char*> withDefaultRepetitions(int argc, char** argv)
{
    static char repetitions[] = "--benchmark_repetitions=5";
    static char aggregates[] = "--benchmark_report_aggregates_only=true";
    std::vector<char*> arguments(argv, argv + argc);
    if (std::none_of(arguments.begin(), arguments.end(), [](const char* argument) {
            return std::string_view(argument).starts_with("--benchmark_repetitions");
        })) {
        arguments.push_back(repetitions);
        arguments.push_back(aggregates);
    }
    return arguments;
}
