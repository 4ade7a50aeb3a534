// Test names for parameterised cases from their `label`: letters and digits,
// other characters folded into single "_".
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace panelcast::testing {

template <typename Case>
std::string LabelName(const ::testing::TestParamInfo<Case>& info) {
    std::string name;
    for (const char* p = info.param.label; *p; ++p) {
        const char c = *p;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            name += c;
        } else if (!name.empty() && name.back() != '_') {
            name += '_';
        }
    }
    return name;
}

}  // namespace panelcast::testing
