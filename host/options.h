// Command-line options of a scenario: "--name value" pairs and lone flags.
#pragma once
#include <string>
#include <vector>

namespace host {

struct Options {
    std::vector<std::string> args;
    std::string value(const std::string& name, const std::string& fallback) const {
        for (size_t i = 0; i + 1 < args.size(); ++i)
            if (args[i] == name) return args[i + 1];
        return fallback;
    }
    bool flag(const std::string& name) const {
        for (const auto& a : args)
            if (a == name) return true;
        return false;
    }
};

}  // namespace host
