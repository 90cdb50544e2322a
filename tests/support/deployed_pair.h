// The naming files the deploy tests put in place hold one pair for type 7,
// "EnN" and "CnN"; a host must only ever see one of them whole.
#pragma once

#include <string>

namespace testing_support {

inline bool isDeployedPair(bool found, const std::string& en, const std::string& cn) {
    return found && en.size() > 2 && cn.size() > 2 && en.compare(0, 2, "En") == 0 && cn.compare(0, 2, "Cn") == 0 &&
           en.substr(2) == cn.substr(2);
}

}  // namespace testing_support
