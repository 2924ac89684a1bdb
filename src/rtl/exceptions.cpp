/*
 * Gives failures their messages: a class with fixed wording hands a constant of namespace rtl up
 * to Exception, which owns the string, while system failures take their wording from strerror.
 */
#include "rtl/exceptions.h"

#include <cstring>
#include <utility>

Exception::Exception(std::string message) : message_(std::move(message)) {}

EInvalidOp::EInvalidOp() : EMathError(std::string(rtl::kInvalidOpMessage)) {}
EZeroDivide::EZeroDivide() : EMathError(std::string(rtl::kZeroDivideMessage)) {}
EOverflow::EOverflow() : EMathError(std::string(rtl::kOverflowMessage)) {}
EReadError::EReadError() : EStreamError(std::string(rtl::kStreamReadMessage)) {}
EWriteError::EWriteError() : EStreamError(std::string(rtl::kStreamWriteMessage)) {}

EOSError::EOSError(int errorCode, std::string message)
    : Exception(std::move(message)), errorCode_(errorCode) {}

namespace rtl {

std::string errorBoxText(std::string_view message) {
    std::string text(message);
    // The cast matters where char is signed: the UTF-8 byte 0xA9 would be negative there and get
    // no full stop. A message ending in ")" (0x29) gets none.
    if (!text.empty() && static_cast<unsigned char>(text.back()) > 0x2E) {
        text += '.';
    }
    return text;
}

std::string systemErrorText(int errorCode) {
    std::string text = std::strerror(errorCode);
    // Testing for empty first keeps back() valid when every character is removed.
    while (!text.empty() &&
           (text.back() == ' ' || text.back() == '\n' || text.back() == '\r' || text.back() == '.')) {
        text.pop_back();
    }
    return text;
}

EOSError osError(int errorCode) {
    return {errorCode,
            "System Error.  Code: " + std::to_string(errorCode) + ".\n" + std::strerror(errorCode)};
}

} // namespace rtl
