// The settings store: typed values of the registry key "SOFTWARE\VEXAII" and the migration read
// from the settings ini file. Every operation opens the key, does its work and closes it; nothing
// is cached, so each read sees the latest write. Failures raise DriverError with a French message.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/ini_file.h"
#include "platform/registry.h"

namespace vexa::config {

class SettingsStore {
public:
    // `registry` must outlive the store; `ini_path` is the settings ini file (UTF-8).
    SettingsStore(platform::Registry& registry, std::string ini_path);

    platform::Registry& registry() const { return registry_; }

    // Where a value that could not be used or written is reported (the caller's log); the
    // reading goes on with another value instead of failing.
    using Reporter = std::function<void(const std::string&)>;
    void set_reporter(Reporter reporter) { reporter_ = std::move(reporter); }
    void report(const std::string& line) const {
        if (reporter_) reporter_(line);
    }

    // A stored value that could not be used and was replaced for this reading: kept so that the
    // caller tells the user once, after the whole reading, which values were replaced and by what.
    struct Replacement {
        std::string name;  // as stored
        std::string why;   // "Type de données incorrect pour 'Port'", "-20 hors de 0..600"...
        std::string used;  // the value used instead, as text
    };
    void note_replacement(Replacement r) const { replacements_.push_back(std::move(r)); }
    const std::vector<Replacement>& replacements() const { return replacements_; }
    const IniFile& ini() const { return ini_; }
    IniFile& ini() { return ini_; }

    bool exists(std::string_view name) const;

    // Typed reads. A value stored with another type (or a float not of exactly 8 bytes) raises
    // "Type de données incorrect pour '<name>'"; a missing value raises a read error, except for
    // a string, which then reads as empty text.
    int32_t read_integer(std::string_view name) const;
    bool read_bool(std::string_view name) const;  // any non-zero integer is true
    double read_float(std::string_view name) const;
    std::string read_string(std::string_view name) const;  // REG_SZ or REG_EXPAND_SZ, not expanded

    void write_integer(std::string_view name, int32_t value);
    void write_bool(std::string_view name, bool value);  // 0 or 1
    // A value that is not finite is refused (raises) and nothing is written: the driver never
    // stores what it cannot read back.
    void write_float(std::string_view name, double value);
    void write_string(std::string_view name, std::string_view value);

    // Migration reads: the registry value when it exists; otherwise the ini file's section/key
    // (the fallback when missing), which is then written to the registry under `name`.
    // An ini integer or bool that is not a number reads as the fallback.
    int32_t migrate_integer(std::string_view name, std::string_view section, std::string_view key, int32_t fallback);
    bool migrate_bool(std::string_view name, std::string_view section, std::string_view key, bool fallback);
    std::string migrate_string(std::string_view name, std::string_view section, std::string_view key,
                               std::string_view fallback);
    // A float whose ini value is a number: a text that is not a number reads as the fallback.
    double migrate_float(std::string_view name, std::string_view section, std::string_view key, double fallback);
    // A float whose ini value is the text typed in the panel: a text that is not a number raises
    // "'<text>' n'est pas une valeur numérique correcte".
    double migrate_float_text(std::string_view name, std::string_view section, std::string_view key,
                              std::string_view fallback_text);
    // The same for an integer held as typed text (the acceleration index).
    int32_t migrate_integer_text(std::string_view name, std::string_view section, std::string_view key,
                                 std::string_view fallback_text);

    // The key, opened (or created) for one operation; raises when the system refuses it.
    std::unique_ptr<platform::RegistryKey> open() const;

private:
    platform::Registry& registry_;
    IniFile ini_;
    Reporter reporter_;
    // Noted by the reads, which are const: a record of what they did, not part of the store.
    mutable std::vector<Replacement> replacements_;
};

// The message that tells the user which stored values were replaced and by what (one line each),
// followed by `consequence`; empty when nothing was replaced.
std::string replacement_notice(const std::vector<SettingsStore::Replacement>& replaced, std::string_view consequence);

// Decoding of stored values, shared with callers that hold a key already.
int32_t decode_integer(std::string_view name, const platform::RegistryValue& value);
double decode_float(std::string_view name, const platform::RegistryValue& value);
std::string decode_string(std::string_view name, const platform::RegistryValue& value);
platform::RegistryValue encode_integer(int32_t value);
platform::RegistryValue encode_float(double value);

// Conversion of typed text; raise "'<text>' n'est pas une valeur numérique correcte".
double float_from_text(std::string_view typed);
int32_t integer_from_text(std::string_view typed);

// "Valeur non finie refusée pour '<name>'".
std::string non_finite_message(std::string_view name);

// "Type de données incorrect pour '<name>'".
std::string wrong_type_message(std::string_view name);

}  // namespace vexa::config
