// "Did you mean ...?" for a word the command line does not know.
#pragma once

#include <string>
#include <vector>

namespace panelcast::cli {

// The edit distance of `a` and `b`: insertions, deletions, substitutions and
// swaps of two neighbouring characters, each counting one.
size_t EditDistance(const std::string& a, const std::string& b);

// The candidate `word` was most likely meant as: the closest by edit distance
// (one edit for a word of up to 5 characters, two for a longer one, and
// fewer than the word's length, so a short word is not matched with
// anything), else the one candidate the word begins when it is 3 characters
// or longer. Empty when none is close.
std::string ClosestTo(const std::string& word, const std::vector<std::string>& candidates);

}  // namespace panelcast::cli
