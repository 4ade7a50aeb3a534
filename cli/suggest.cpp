#include "cli/suggest.h"

#include <algorithm>

namespace panelcast::cli {

size_t EditDistance(const std::string& a, const std::string& b) {
    // Three rows of the optimal-string-alignment table: two back, one back,
    // and the one being filled.
    std::vector<size_t> twoBack(b.size() + 1), previous(b.size() + 1), current(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) previous[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t substitution = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                current[j] = std::min(current[j], twoBack[j - 2] + 1);
        }
        std::swap(twoBack, previous);
        std::swap(previous, current);
    }
    return previous[b.size()];
}

std::string ClosestTo(const std::string& word, const std::vector<std::string>& candidates) {
    if (word.empty()) return {};
    std::string best;
    // One edit in a word of up to 5 characters, two in a longer one; fewer
    // than the word has characters.
    size_t bestDistance = std::min<size_t>(std::clamp<size_t>(word.size() / 3, 1, 2), word.size() - 1) + 1;
    for (const std::string& candidate : candidates) {
        const size_t distance = EditDistance(word, candidate);
        if (distance < bestDistance) {
            best = candidate;
            bestDistance = distance;
        }
    }
    if (!best.empty() || word.size() < 3) return best;
    std::string prefixed;
    for (const std::string& candidate : candidates) {
        if (candidate.compare(0, word.size(), word) != 0) continue;
        if (!prefixed.empty()) return {};  // more than one: no guess
        prefixed = candidate;
    }
    return prefixed;
}

}  // namespace panelcast::cli
