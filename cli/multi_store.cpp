#include "cli/multi_store.h"

#include "core/text.h"
#include "ops/store.h"

namespace panelcast::cli {

std::string StoreResultLine(const StoreResult& result, ControllerType selected, const std::string& openFailure,
                            double wallSeconds) {
    std::string line = StoreEndLine(result, selected, openFailure);
    if (result.outcome == StoreOutcome::Programmed)
        line += Format("; the seconds count the data transfer, the whole store took %.1f s", wallSeconds);
    return line;
}

}  // namespace panelcast::cli
