// The protocol's request and reply: parameters by name without regard to case, read strictly;
// the error numbers; the reply with the client's and the server's transaction numbers.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vexa::alpaca {

enum class ErrorNumber : int {
    NotImplemented = 0x400,
    InvalidValue = 0x401,
    ValueNotSet = 0x402,
    NotConnected = 0x407,
    InvalidWhileParked = 0x408,
    InvalidOperation = 0x40B,
    DriverError = 0x500,
};

// An error answered in the reply (HTTP 200) with its number and a French message.
class AlpacaError : public std::runtime_error {
public:
    AlpacaError(ErrorNumber number, const std::string& message) : std::runtime_error(message), number_(number) {}
    ErrorNumber number() const { return number_; }

private:
    ErrorNumber number_;
};

// A request the server cannot interpret (missing or malformed parameter): HTTP 400 with the text.
class BadRequest : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The parameters of one request: the query of a GET or the form of a PUT.
class Parameters {
public:
    // From "name=value&..." text (a query or a form), each name and value decoded.
    static Parameters FromText(const std::string& text);
    void Add(const std::string& name, const std::string& value);

    std::optional<std::string> Find(std::string_view name) const;
    // Each raises BadRequest naming the parameter when it is missing or not of its type.
    std::string Text(std::string_view name) const;
    double Number(std::string_view name) const;  // finite decimal number, nothing else
    int64_t Integer(std::string_view name) const;
    bool Boolean(std::string_view name) const;   // "true" or "false", any case

    // The client's transaction number; 0 when absent or not an unsigned 32-bit number.
    uint32_t ClientTransactionId() const;

private:
    std::map<std::string, std::string> values_;  // names folded to lower case; the first wins
};

// The reply body: Value (when given), the transaction numbers, ErrorNumber and ErrorMessage.
nlohmann::json Reply(uint32_t client_transaction, uint32_t server_transaction, const std::optional<nlohmann::json>& value,
                     int error_number = 0, const std::string& error_message = "");

}  // namespace vexa::alpaca
