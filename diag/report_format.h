// The report as text for a person and as JSON for a program. Both print every number through
// the same helpers, so the two never disagree.
#pragma once
#include <string>

#include "controller_report.h"

namespace vexa::diag {

std::string FormatText(const ControllerReport& report, const std::string& port_name);
std::string FormatJson(const ControllerReport& report, const std::string& port_name);
// "Verdict : tout va bien", the report's last line.
std::string VerdictLine(Verdict v);
// One line of --watch (text) or one JSON object per line (--json --watch).
std::string FormatSampleText(const Sample& sample, double seconds);
std::string FormatSampleJson(const Sample& sample, double seconds);

}  // namespace vexa::diag
