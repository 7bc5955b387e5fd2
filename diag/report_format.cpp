/*
 * Renders a ControllerReport or a watch Sample as the printed text or as JSON, with both forms
 * built the same way. Each device comes in axis order. A device not read whole shows only its
 * version, if one was read, and its problem. The PEC section appears only when device 0 was read
 * whole, and the table only when it is non-empty. The report ends with the verdict: a "Verdict :
 * …" line in text, the verdict and exit code in JSON. The sample formatters give one line per
 * sample, either the failure or the counts and speeds of both axes.
 */
#include "report_format.h"

#include "base/text.h"

namespace vexa::diag {

namespace {

// Indexed by axis; the callers here pass only 0 and 1.
const char* const kAxisNames[2] = {"alpha (AD)", "delta (DEC)"};

// A speed in microsteps per second with three decimals; "0" when the controller holds none.
std::string speed(const std::optional<double>& v) { return v ? text::fixed(*v, 3) : "0"; }

std::string json_string(const std::string& s) {
    std::string out = "\"";
    for (const char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            out += text::format("\\u%04X", static_cast<int>(u));
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string json_bool(bool b) { return b ? "true" : "false"; }

void text_device(std::string& out, const DeviceReport& d, int axis) {
    const ParameterFields& f = d.fields;
    out += text::format("Device %d, %s\n", axis, kAxisNames[axis]);
    // A partly read device prints only what was reached before its failure, then the problem line,
    // and no parameter block.
    if (!d.read_whole()) {
        if (!d.version_text.empty()) out += text::format("  Micrologiciel         : %s\n", d.version_text);
        out += text::format("  Non lu                : %s\n", d.problem);
        return;
    }
    out += text::format("  Micrologiciel         : %s\n", d.version_text);
    out += text::format("  État                  : %s\n", d.idle ? "au repos" : "en mouvement");
    out += text::format("  Codeur                : %d pas\n", d.encoder);
    out += text::format("  Vitesse en cours      : %s µpas/s\n", speed(d.status.rate));
    out += text::format("  Drapeau de parcage    : %d\n", d.status.park);
    out += "  Bloc de paramètres\n";
    out += text::format("    Vitesse de suivi              : %s µpas/s\n", speed(f.tracking));
    out += text::format("    Correction plus               : %s µpas/s\n", speed(f.correction_plus));
    out += text::format("    Correction moins              : %s µpas/s\n", speed(f.correction_minus));
    out += text::format("    Pointage lent (centrage)      : %s µpas/s\n", speed(f.centring));
    out += text::format("    Pointage rapide               : %s µpas/s\n", speed(f.fast));
    out += text::format("    Accélération                  : %d (%s)\n", f.acceleration, AccelerationName(f.acceleration));
    out += text::format("    Sens de rotation inversé      : %s\n", f.reversed ? "oui" : "non");
    out += text::format("    Courant moteur suivi          : %d %%\n", f.current_tracking);
    out += text::format("    Courant moteur lent           : %d %%\n", f.current_slow);
    out += text::format("    Courant moteur rapide         : %d %%\n", f.current_fast);
    out += text::format("    Dents de la roue              : %d\n", f.teeth);
    out += text::format("    Résolution                    : %d µpas/tour\n", f.resolution);
    // The paddle and permanent PEC lines are printed for device 0 only, matching DecodeFields,
    // which treats the block of device 0 differently.
    if (axis == 0) {
        out += text::format("    Raquette                      : %s\n", f.paddle == 1 ? "« Canadienne »" : "standard");
        out += text::format("    PEC permanente                : %s\n", f.pec_permanent ? "oui" : "non");
    }
    out += "    Octets                        :";
    // Sixteen bytes per row in two-digit hex, with continuation rows aligned under the first byte,
    // so a 48-byte block takes three rows.
    for (size_t i = 0; i < d.block.size(); ++i) {
        if (i % 16 == 0 && i > 0) out += "\n                                   ";
        out += " " + text::hex_upper(d.block[i], 2);
    }
    out += "\n";
}

void json_device(std::string& out, const DeviceReport& d, int axis) {
    const ParameterFields& f = d.fields;
    if (!d.read_whole()) {
        out += text::format("    {\"device\": %d, \"version\": %s, \"verdict\": %s, \"error\": %s}", axis,
                            d.version_text.empty() ? std::string("null") : json_string(d.version_text),
                            json_string(VerdictText(d.verdict)), json_string(d.problem));
        return;
    }
    // speed() output goes in unquoted as a JSON number; an absent rate appears as 0, not null.
    out += text::format("    {\"device\": %d, \"version\": %s, \"idle\": %s, \"encoder\": %d, \"rate\": %s, "
                        "\"park\": %d,\n",
                        axis, json_string(d.version_text), json_bool(d.idle), d.encoder, speed(d.status.rate),
                        d.status.park);
    out += text::format("     \"parameters\": {\"tracking\": %s, \"correction_plus\": %s, \"correction_minus\": %s, "
                        "\"centring\": %s, \"fast\": %s, \"speed_unit\": \"microsteps/s\",\n",
                        speed(f.tracking), speed(f.correction_plus), speed(f.correction_minus), speed(f.centring),
                        speed(f.fast));
    out += text::format("      \"acceleration\": %d, \"acceleration_name\": %s, \"reversed\": %s, "
                        "\"current_tracking_percent\": %d, \"current_slow_percent\": %d, \"current_fast_percent\": %d,\n",
                        f.acceleration, json_string(AccelerationName(f.acceleration)), json_bool(f.reversed),
                        f.current_tracking, f.current_slow, f.current_fast);
    out += text::format("      \"teeth\": %d, \"resolution_microsteps_per_turn\": %d", f.teeth, f.resolution);
    if (axis == 0)
        out += text::format(", \"paddle\": %d, \"pec_permanent\": %s", f.paddle, json_bool(f.pec_permanent));
    out += ",\n      \"bytes\": [";
    // JSON gives the block bytes as decimal numbers, where the text form gives hex.
    for (size_t i = 0; i < d.block.size(); ++i) out += (i ? ", " : "") + std::to_string(d.block[i]);
    out += "]}}";
}

}  // namespace

std::string FormatText(const ControllerReport& report, const std::string& port_name) {
    std::string out = text::format("vexa-diag : contrôleur VEXA II sur %s\n", port_name);
    for (int axis = 0; axis < 2; ++axis) text_device(out, report.devices[static_cast<size_t>(axis)], axis);
    const DeviceStatus& s = report.devices[0].status;
    // The PEC state comes from device 0's status frame, so without a whole device 0 the text goes
    // straight to the verdict.
    if (!report.devices[0].read_whole()) return out + VerdictLine(report.verdict);
    out += "PEC du contrôleur (device 0)\n";
    out += text::format("  État                  : %d (%s)\n", s.pec_state, PecStateName(s.pec_state));
    out += text::format("  Index                 : %d\n", s.pec_index);
    out += text::format("  Compteur de la vis    : %d\n", s.pec_counter);
    if (!report.pec_table.empty()) {
        out += "Table PEC (pas ajoutés par case de 256 pas de la vis)\n";
        for (size_t i = 0; i < report.pec_table.size(); ++i) {
            // Ten words per row, each row labelled with its first slot, e.g. "  30 :" holds slots
            // 30 to 39.
            if (i % 10 == 0) out += text::format("  %02d :", static_cast<int>(i));
            out += text::format(" %5d", static_cast<int>(report.pec_table[i]));
            if (i % 10 == 9) out += "\n";
        }
    }
    return out + VerdictLine(report.verdict);
}

std::string FormatJson(const ControllerReport& report, const std::string& port_name) {
    std::string out = text::format("{\"port\": %s,\n  \"devices\": [\n", json_string(port_name));
    for (int axis = 0; axis < 2; ++axis) {
        json_device(out, report.devices[static_cast<size_t>(axis)], axis);
        // The comma separates the two device objects and is omitted after the last, keeping the
        // array valid JSON.
        out += axis == 0 ? ",\n" : "\n";
    }
    const DeviceStatus& s = report.devices[0].status;
    out += text::format("  ],\n  \"verdict\": %s, \"exit_code\": %d,\n", json_string(VerdictText(report.verdict)),
                        VerdictExitCode(report.verdict));
    // The verdict and exit code are already written, so a failed device 0 still yields a complete
    // object with "pec": null.
    if (!report.devices[0].read_whole()) return out + "  \"pec\": null\n}\n";
    out += text::format("  \"pec\": {\"state\": %d, \"state_name\": %s, \"index\": %d, \"counter\": %d",
                        s.pec_state, json_string(PecStateName(s.pec_state)), s.pec_index, s.pec_counter);
    if (!report.pec_table.empty()) {
        out += ", \"table\": [";
        for (size_t i = 0; i < report.pec_table.size(); ++i)
            out += (i ? ", " : "") + std::to_string(report.pec_table[i]);
        out += "]";
    }
    out += "}\n}\n";
    return out;
}

// Also used by main and by the port scan, so every mode ends its text output with the same line.
std::string VerdictLine(Verdict v) { return "Verdict : " + VerdictText(v) + "\n"; }

std::string FormatSampleText(const Sample& s, double seconds) {
    // A failed sample prints its problem in place of counts; a partial reading of one axis is not
    // shown.
    if (!s.problem.empty())
        return text::format("%s s  échec : %s\n", text::fixed(seconds, 1), s.problem);
    return text::format("%s s  codeur alpha %d  delta %d  vitesse alpha %s  delta %s µpas/s\n",
                        text::fixed(seconds, 1), s.encoder[0], s.encoder[1], speed(s.rate[0]), speed(s.rate[1]));
}

std::string FormatSampleJson(const Sample& s, double seconds) {
    if (!s.problem.empty())
        return text::format("{\"seconds\": %s, \"verdict\": %s, \"error\": %s}\n", text::fixed(seconds, 1),
                            json_string(VerdictText(s.verdict)), json_string(s.problem));
    return text::format("{\"seconds\": %s, \"encoder\": [%d, %d], \"rate\": [%s, %s]}\n", text::fixed(seconds, 1),
                        s.encoder[0], s.encoder[1], speed(s.rate[0]), speed(s.rate[1]));
}

}  // namespace vexa::diag
