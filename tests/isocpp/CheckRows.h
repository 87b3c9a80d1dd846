#pragma once

// A table of named checks, each run under its name so that a failure says which row it was.

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>

namespace vexatest {

struct Row {
    std::string name;
    std::function<void()> check;
};

inline void runRows(std::initializer_list<Row> rows) {
    for (auto const& r : rows) {
        SCOPED_TRACE(r.name);
        r.check();
    }
}

}  // namespace vexatest
