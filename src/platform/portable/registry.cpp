// Portable registry: typed values in memory, optionally saved in a small text file.
//
// File format, one value a line: "<type> <hex bytes or -> <name>", the type being the Windows
// code (0 other, 1 REG_SZ, 2 REG_EXPAND_SZ, 3 REG_BINARY, 4 REG_DWORD), strings as UTF-8 bytes,
// a DWORD as its four little-endian bytes. Lines starting with "#" are comments.
#include "platform/portable/memory_registry.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <utility>

namespace vexa::platform {

namespace {

// Folds only ASCII letters, so bytes of multi-byte UTF-8 characters must match exactly.
char fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool same_name(std::string_view a, std::string_view b) {
    // Names of different byte length never match, so the folding has to keep every byte in place.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return fold(x) == fold(y); });
}

// These numbers are the type digits written to and read from the file, so they must not change.
enum TypeCode : int { kOther = 0, kSz = 1, kExpandSz = 2, kBinary = 3, kDword = 4 };

int type_code(const RegistryValue& v) {
    switch (v.kind) {
        case RegistryValue::Kind::String: return kSz;
        case RegistryValue::Kind::ExpandString: return kExpandSz;
        case RegistryValue::Kind::Binary: return kBinary;
        case RegistryValue::Kind::Dword: return kDword;
        case RegistryValue::Kind::Other: break;
    }
    return kOther;
}

// Builds the bytes stored for a value. A DWORD is written low byte first, so 0x12345678 gives 78
// 56 34 12. Binary and Other values store their bytes unchanged.
std::vector<uint8_t> payload(const RegistryValue& v) {
    switch (v.kind) {
        case RegistryValue::Kind::String:
        case RegistryValue::Kind::ExpandString: return {v.text.begin(), v.text.end()};
        case RegistryValue::Kind::Dword:
            return {static_cast<uint8_t>(v.dword), static_cast<uint8_t>(v.dword >> 8), static_cast<uint8_t>(v.dword >> 16),
                    static_cast<uint8_t>(v.dword >> 24)};
        case RegistryValue::Kind::Binary:
        case RegistryValue::Kind::Other: break;
    }
    return v.bytes;
}

// Turns a type digit and its bytes back into a value. It returns empty for an unknown code, or for
// a DWORD that is not exactly four bytes, which makes the whole file unreadable.
std::optional<RegistryValue> from_payload(int code, std::vector<uint8_t> bytes) {
    switch (code) {
        case kSz: return RegistryValue::from_string(std::string(bytes.begin(), bytes.end()));
        case kExpandSz: return RegistryValue::from_expand_string(std::string(bytes.begin(), bytes.end()));
        case kBinary: return RegistryValue::from_binary(std::move(bytes));
        case kDword:
            if (bytes.size() != 4) return std::nullopt;
            return RegistryValue::from_dword(uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
                                             uint32_t{bytes[3]} << 24);
        case kOther: return RegistryValue::other(std::move(bytes));
        default: return std::nullopt;
    }
}

std::string to_hex(const std::vector<uint8_t>& bytes) {
    // An empty payload is written as "-" so that the hex field between the two spaces is never
    // empty.
    if (bytes.empty()) return "-";
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 0xF];
    }
    return out;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads hex in either case and rejects odd lengths. For example, "0aFF" gives {0x0a, 0xff}, and
// "-" gives no bytes.
std::optional<std::vector<uint8_t>> from_hex(std::string_view text) {
    std::vector<uint8_t> out;
    if (text == "-") return out;
    if (text.size() % 2 != 0) return std::nullopt;
    for (size_t i = 0; i < text.size(); i += 2) {
        const int hi = hex_digit(text[i]), lo = hex_digit(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<uint8_t>(hi * 16 + lo));
    }
    return out;
}

using Values = std::vector<std::pair<std::string, RegistryValue>>;

// Any bad line rejects the whole file. The name is everything after the second space, so it may
// itself contain spaces. Example: "4 78563412 Baud Rate" gives the DWORD 0x12345678 named "Baud
// Rate". Duplicate names are kept as separate entries, and lookups then find the first one.
std::optional<Values> parse_file(std::istream& in) {
    Values values;
    std::string line;
    while (std::getline(in, line)) {
        // Drops a trailing carriage return so that files with CRLF line ends parse the same way.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line.front() == '#') continue;
        const size_t first = line.find(' ');
        const size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
        // Requires two spaces and a non-empty name after the second.
        if (second == std::string::npos || second + 1 >= line.size()) return std::nullopt;
        const std::string code_text = line.substr(0, first);
        // The type must be a single digit from 0 to 4.
        if (code_text.size() != 1 || code_text[0] < '0' || code_text[0] > '4') return std::nullopt;
        auto bytes = from_hex(std::string_view(line).substr(first + 1, second - first - 1));
        if (!bytes) return std::nullopt;
        auto value = from_payload(code_text[0] - '0', std::move(*bytes));
        if (!value) return std::nullopt;
        values.emplace_back(line.substr(second + 1), std::move(*value));
    }
    return values;
}

// Lists "comN" entries case-blind with one to three digits and returns them as "COMn", sorted by
// number. For example, com10, com2 and COM007 give COM2, COM7, COM10. A missing folder gives
// empty, as a missing key would.
std::optional<std::vector<std::string>> ports_in_folder(const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_directory(fs::path(folder), ec)) return std::nullopt;
    std::vector<int> numbers;
    for (const auto& entry : fs::directory_iterator(fs::path(folder), ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() < 4 || !same_name(name.substr(0, 3), "COM")) continue;
        const std::string digits = name.substr(3);
        if (digits.size() > 3 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
        numbers.push_back(std::atoi(digits.c_str()));
    }
    std::sort(numbers.begin(), numbers.end());
    std::vector<std::string> out;
    for (int n : numbers) out.push_back("COM" + std::to_string(n));
    return out;
}

}  // namespace

// Held through shared_ptr by the registry and by every open key, so keys stay valid after the
// registry is gone. One mutex guards every field.
struct MemoryRegistry::Shared {
    mutable std::mutex mutex;
    // An empty path means the store is held in memory only.
    std::string file;
    bool key_exists = false;
    Values values;
    std::optional<std::vector<std::string>> serial_comm;
    // When this folder is non-empty, it is used instead of serial_comm.
    std::string serial_folder;
    bool fail_open = false, fail_write = false;
    // opens only ever counts up, while open_keys falls as keys are destroyed.
    int opens = 0, open_keys = 0;

    Values::iterator find(std::string_view name) {
        return std::find_if(values.begin(), values.end(), [&](const auto& v) { return same_name(v.first, name); });
    }
    Values::const_iterator find(std::string_view name) const {
        return std::find_if(values.begin(), values.end(), [&](const auto& v) { return same_name(v.first, name); });
    }

    // Reloads the file; false when it exists but cannot be read or parsed.
    bool load() {
        namespace fs = std::filesystem;
        // A missing file means no key and no values. It still returns false if the existence check
        // itself failed. After a parse failure, the values in memory are left as they were.
        std::error_code ec;
        const fs::path path = fs::path(file);
        if (!fs::exists(path, ec)) {
            key_exists = false;
            values.clear();
            return !ec;
        }
        std::ifstream in(path, std::ios::binary);
        if (!in) return false;
        auto parsed = parse_file(in);
        if (!parsed || in.bad()) return false;
        values = std::move(*parsed);
        key_exists = true;
        return true;
    }

    // Writes every value to a temporary file and puts it in place of the old one.
    bool save() const {
        namespace fs = std::filesystem;
        // The values are written beside the target as "<path>.tmp" and then renamed over it, so a
        // failed write leaves the previous file intact.
        const fs::path path = fs::path(file);
        fs::path temp = path;
        temp += ".tmp";
        {
            std::ofstream out(temp, std::ios::binary | std::ios::trunc);
            if (!out) return false;
            out << "# VEXA II settings key (portable registry)\n";
            // Each name is written raw at the end of its line, which is why write() refuses names
            // containing a newline.
            for (const auto& [name, value] : values) out << type_code(value) << ' ' << to_hex(payload(value)) << ' ' << name << '\n';
            out.flush();
            if (!out) return false;
        }
        std::error_code ec;
        fs::rename(temp, path, ec);
        return !ec;
    }

    // A known name is replaced in place, which keeps its position and its first spelling. If
    // saving fails, the old value is restored or the new entry is removed, so memory and file stay
    // in step.
    bool store(std::string_view name, const RegistryValue& value) {
        auto it = find(name);
        if (it != values.end()) {
            const RegistryValue old = it->second;
            it->second = value;
            if (file.empty() || save()) return true;
            it->second = old;
            return false;
        }
        values.emplace_back(std::string(name), value);
        if (file.empty() || save()) return true;
        values.pop_back();
        return false;
    }
};

namespace {

class MemoryKey final : public RegistryKey {
public:
    // The constructor does not count itself; open_settings raises open_keys, and the destructor
    // lowers it under the lock.
    explicit MemoryKey(std::shared_ptr<MemoryRegistry::Shared> shared) : shared_(std::move(shared)) {}
    ~MemoryKey() override {
        const std::lock_guard lock(shared_->mutex);
        --shared_->open_keys;
    }
    MemoryKey(const MemoryKey&) = delete;
    MemoryKey& operator=(const MemoryKey&) = delete;

    bool exists(std::string_view name) const override {
        const std::lock_guard lock(shared_->mutex);
        return shared_->find(name) != shared_->values.end();
    }
    std::optional<RegistryValue> read(std::string_view name) const override {
        const std::lock_guard lock(shared_->mutex);
        // as_const selects the const find so that a const iterator is compared against cend.
        const auto it = std::as_const(*shared_).find(name);
        if (it == shared_->values.cend()) return std::nullopt;
        return it->second;
    }
    bool write(std::string_view name, const RegistryValue& value) override {
        const std::lock_guard lock(shared_->mutex);
        // A fail_write flag or a newline in the name refuses the write before anything changes.
        if (shared_->fail_write || name.find('\n') != std::string_view::npos) return false;
        return shared_->store(name, value);
    }

private:
    std::shared_ptr<MemoryRegistry::Shared> shared_;
};

}  // namespace

MemoryRegistry::MemoryRegistry() : shared_(std::make_shared<Shared>()) {}

// This delegates first, so Shared exists before the path is stored.
MemoryRegistry::MemoryRegistry(std::string file_path) : MemoryRegistry() { shared_->file = std::move(file_path); }

MemoryRegistry::~MemoryRegistry() = default;

// The order is: injected failure, then a reload so that changes made by other processes are seen,
// then creating the file when it is missing so the key persists. Only after all of that are the
// counters raised.
std::unique_ptr<RegistryKey> MemoryRegistry::open_settings() {
    const std::lock_guard lock(shared_->mutex);
    if (shared_->fail_open) return nullptr;
    if (!shared_->file.empty()) {
        if (!shared_->load()) return nullptr;
        if (!shared_->key_exists && !shared_->save()) return nullptr;
    }
    // Without a file, the first successful open is what creates the key.
    shared_->key_exists = true;
    ++shared_->opens;
    ++shared_->open_keys;
    return std::make_unique<MemoryKey>(shared_);
}

std::optional<std::vector<std::string>> MemoryRegistry::serial_comm_values() {
    const std::lock_guard lock(shared_->mutex);
    // A folder set through set_serial_comm_folder is read again on every call, so links added
    // later are picked up.
    if (!shared_->serial_folder.empty()) return ports_in_folder(shared_->serial_folder);
    return shared_->serial_comm;
}

void MemoryRegistry::set_serial_comm(std::optional<std::vector<std::string>> values) {
    const std::lock_guard lock(shared_->mutex);
    // Clearing the folder lets the explicit list take effect again.
    shared_->serial_comm = std::move(values);
    shared_->serial_folder.clear();
}

void MemoryRegistry::set_serial_comm_folder(std::string folder) {
    const std::lock_guard lock(shared_->mutex);
    shared_->serial_folder = std::move(folder);
}

bool MemoryRegistry::key_exists() const {
    const std::lock_guard lock(shared_->mutex);
    return shared_->key_exists;
}

// This skips the fail_write flag and the newline check, and it ignores whether loading or saving
// succeeded.
void MemoryRegistry::put(std::string_view name, const RegistryValue& value) {
    const std::lock_guard lock(shared_->mutex);
    if (!shared_->file.empty()) shared_->load();
    shared_->key_exists = true;
    shared_->store(name, value);
}

std::optional<RegistryValue> MemoryRegistry::get(std::string_view name) const {
    const std::lock_guard lock(shared_->mutex);
    // With a file, each lookup reloads it, so it sees what other writers saved.
    if (!shared_->file.empty()) shared_->load();
    const auto it = std::as_const(*shared_).find(name);
    if (it == shared_->values.cend()) return std::nullopt;
    return it->second;
}

std::vector<std::string> MemoryRegistry::names() const {
    const std::lock_guard lock(shared_->mutex);
    if (!shared_->file.empty()) shared_->load();
    std::vector<std::string> out;
    for (const auto& entry : shared_->values) out.push_back(entry.first);
    return out;
}

void MemoryRegistry::set_fail_open(bool fail) {
    const std::lock_guard lock(shared_->mutex);
    shared_->fail_open = fail;
}

void MemoryRegistry::set_fail_write(bool fail) {
    const std::lock_guard lock(shared_->mutex);
    shared_->fail_write = fail;
}

int MemoryRegistry::open_count() const {
    const std::lock_guard lock(shared_->mutex);
    return shared_->opens;
}

int MemoryRegistry::open_keys() const {
    const std::lock_guard lock(shared_->mutex);
    return shared_->open_keys;
}

std::unique_ptr<Registry> make_system_registry() {
    const char* file = std::getenv("VEXA_REGISTRY_FILE");
    // When VEXA_REGISTRY_FILE is set and non-empty, the registry is backed by that file; otherwise
    // it lives in memory only.
    auto registry = (file != nullptr && *file != '\0') ? std::make_unique<MemoryRegistry>(file) : std::make_unique<MemoryRegistry>();
    const char* com_dir = std::getenv("VEXA_COM_DIR");
    // A serial folder is always set, by default "dosdevices" relative to the current directory, so
    // set_serial_comm has no effect until it is called again.
    registry->set_serial_comm_folder((com_dir != nullptr && *com_dir != '\0') ? com_dir : "dosdevices");
    return registry;
}

}  // namespace vexa::platform
