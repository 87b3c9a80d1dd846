#pragma once

#include <exception>
#include <string>
#include <utility>

namespace RTPS {

// Failures the transport reports by exception. The engine turns them into GENERAL_DDSI_ERROR,
// keeping the reason a socket could not be set up (the system call and its error).

// The transport cannot add a receiver or sender at all (it was not initialised).
class GeneralAddingError : public std::exception {
public:
    const char* what() const noexcept override { return "RTPS::GeneralAddingError"; }
};

// A locator the transport cannot serve: not UDPv4, port 0 or above 65535, address 0, or a
// receive socket that could not be opened, bound or joined to its group.
class WrongLocator : public std::exception {
public:
    WrongLocator() = default;
    // Why the socket could not be set up, in words for the log and the user.
    explicit WrongLocator(std::string reason) : m_reason(std::move(reason)) {}
    const char* what() const noexcept override {
        return m_reason.empty() ? "RTPS::WrongLocator" : m_reason.c_str();
    }

private:
    std::string m_reason;
};

// A unicast receive socket whose port another socket holds.
class PortInUse : public WrongLocator {
public:
    using WrongLocator::WrongLocator;
};

// A null or empty buffer given to RTPSSender::sendData.
class WrongData : public std::exception {
public:
    const char* what() const noexcept override { return "RTPS::WrongData"; }
};

}  // namespace RTPS
