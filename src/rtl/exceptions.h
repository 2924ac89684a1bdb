#pragma once

// The program's exception classes. Every failure a command can meet is one of
// these; the window's dispatch point catches them and shows the message in the
// error box (see errorBoxText).

#include <exception>
#include <string>
#include <string_view>

class Exception : public std::exception {
public:
    explicit Exception(std::string message);
    [[nodiscard]] const std::string &Message() const noexcept { return message_; }
    [[nodiscard]] const char *what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

class EConvertError : public Exception {
    using Exception::Exception;
};

class EMathError : public Exception {
    using Exception::Exception;
};
class EInvalidOp : public EMathError {
public:
    EInvalidOp();
};
class EZeroDivide : public EMathError {
public:
    EZeroDivide();
};
class EOverflow : public EMathError {
public:
    EOverflow();
};

class EInvalidOperation : public Exception {
    using Exception::Exception;
};
class EOutOfResources : public Exception {
    using Exception::Exception;
};
class EInvalidGraphic : public Exception {
    using Exception::Exception;
};

class EStreamError : public Exception {
    using Exception::Exception;
};
class EFOpenError : public EStreamError {
    using EStreamError::EStreamError;
};
class EFCreateError : public EStreamError {
    using EStreamError::EStreamError;
};
class EReadError : public EStreamError {
public:
    EReadError();
};
class EWriteError : public EStreamError {
public:
    EWriteError();
};

// A failure reported by the operating system, with its errno value.
class EOSError : public Exception {
public:
    EOSError(int errorCode, std::string message);
    [[nodiscard]] int ErrorCode() const noexcept { return errorCode_; }

private:
    int errorCode_;
};

namespace rtl {

// The fixed messages, named once.
inline constexpr std::string_view kInvalidOpMessage = "Invalid floating point operation";
inline constexpr std::string_view kZeroDivideMessage = "Floating point division by zero";
inline constexpr std::string_view kOverflowMessage = "Floating point overflow";
inline constexpr std::string_view kStreamReadMessage = "Stream read error";
inline constexpr std::string_view kStreamWriteMessage = "Stream write error";
inline constexpr std::string_view kOutOfResourcesMessage = "Out of system resources";

// The text the error box shows for a message: a full stop is appended unless
// the message is empty or its last character's code is 0x2E or below. In UTF-8
// the last byte of a multi-byte character is always above 0x2E, so looking at
// the last byte gives the same answer as looking at the last character.
[[nodiscard]] std::string errorBoxText(std::string_view message);

// The system's text for an errno value, with trailing spaces, line breaks and
// full stops removed, as the file messages quote it.
[[nodiscard]] std::string systemErrorText(int errorCode);

// EOSError for an errno value: "System Error.  Code: %d." + line break + text.
[[nodiscard]] EOSError osError(int errorCode);

} // namespace rtl
