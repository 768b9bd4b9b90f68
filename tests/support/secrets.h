#pragma once
// Secrets as texts, for a test to compare what a store or dialog holds.

#include <string>
#include <vector>

#include "protocol/secret.h"

namespace tavrin::test {

inline std::vector<std::string> Revealed(const std::vector<Secret>& secrets) {
    std::vector<std::string> texts;
    for (const Secret& s : secrets) texts.emplace_back(s.Reveal());
    return texts;
}

}  // namespace tavrin::test
