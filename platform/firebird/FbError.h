#pragma once

#include <stdexcept>
#include <string>

#include <ibase.h>

namespace velk::fb {

// One error value for everything fbclient reports through a status vector.
struct Error {
    std::string message; // all lines of the status vector, joined by "\n"
    long sqlCode = 0;
    long gdsCode = 0;
};

class FbException : public std::runtime_error {
public:
    explicit FbException(Error error)
        : std::runtime_error(error.message), error_(std::move(error)) {}
    const Error& error() const { return error_; }

private:
    Error error_;
};

// Turns a status vector into an Error; valid only when status[1] != 0.
Error errorFromStatus(const ISC_STATUS* status);

// Throws FbException when the status vector holds an error.
void check(const ISC_STATUS* status);

// Throws FbException for a failure detected by this layer itself.
[[noreturn]] void fail(const std::string& message);

} // namespace velk::fb
