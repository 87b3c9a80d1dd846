#pragma once

#include <exception>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "dds/domain/DomainParticipant.hpp"
#include "fake/FakeTypes.h"
#include "vexa/TypeSupportImpl.h"

namespace apitest {

// A domain id for the tests of this binary.
constexpr uint32_t DOMAIN = 3;

// The fake keyed type, registered once with the core under "Keyed"; the registry owns it.
inline vexa::dcps::api::TypeSupportImpl& keyedTypeSupport() {
    static vexa::dcps::api::TypeSupportImpl ts("Keyed", new vexatest::KeyedTypeSupport);
    return ts;
}

inline void registerKeyed(dds::domain::DomainParticipant const& dp) {
    ASSERT_EQ(keyedTypeSupport().register_type(dp->participant(), ""), vexa::dds::RETCODE_OK);
}

// Expects `f` to throw E with exactly `text`.
template <typename E, typename F>
void expectThrowText(F&& f, std::string const& text) {
    try {
        f();
        ADD_FAILURE() << "no exception, expected: " << text;
    } catch (E const& e) {
        EXPECT_EQ(std::string(e.what()), text);
    } catch (std::exception const& e) {
        ADD_FAILURE() << "other exception: " << e.what() << ", expected: " << text;
    }
}

// `expected` is "<head> at <place>": the text must begin with the head and end with " at <place>".
// What an exception puts between them (the values at odds, what to change) is checked by the
// tests of error texts.
template <class E, class F>
void expectThrowHeadAndPlace(F&& f, std::string const& expected) {
    std::string::size_type const at = expected.rfind(" at ");
    std::string const head = expected.substr(0, at);
    std::string const place = expected.substr(at);
    try {
        f();
        ADD_FAILURE() << "no exception, expected: " << expected;
    } catch (E const& e) {
        std::string const text = e.what();
        EXPECT_TRUE(text.compare(0, head.size(), head) == 0 && text.size() >= place.size() &&
                    text.compare(text.size() - place.size(), place.size(), place) == 0)
            << text << "\nexpected: " << expected;
    } catch (std::exception const& e) {
        ADD_FAILURE() << "other exception: " << e.what() << ", expected: " << expected;
    }
}

// The text of the exception `op` threw as `E`; a failure when it threw nothing or another one.
template <class E>
std::string thrown(std::function<void()> const& op) {
    try {
        op();
    } catch (E const& e) {
        return e.what();
    } catch (std::exception const& e) {
        ADD_FAILURE() << "other exception: " << e.what();
        return {};
    }
    ADD_FAILURE() << "nothing thrown";
    return {};
}

}  // namespace apitest
