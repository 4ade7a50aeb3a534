// Feeds arbitrary bytes to the .BIN loader for every controller type, to the
// conversion from the older layout and to the inspection decoder: nothing may
// read or write outside a buffer, and every image the conversion returns must
// decode as a valid image.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "format/binary_image.h"
#include "format/crc.h"
#include "fuzz/capacity_block.h"
#include "fuzz/fuzz_input_file.h"
#include "readback/bin_file.h"
#include "readback/inspect.h"
#include "readback/older_layout.h"

namespace {

void Inspect(const uint8_t* bytes, size_t length) {
    const panelcast::ImageInspection in = panelcast::InspectImage(bytes, length);
    (void)panelcast::DescribeInspection(in);
}

void ConvertAndInspect(const uint8_t* bytes, uint32_t length) {
    std::string error;
    const auto image = panelcast::ConvertOlderLayoutImage(bytes, length, &error);
    if (!image) return;
    // What the conversion gives is an image in the current layout of exactly
    // its size, and the problems `convert` lists before refusing to write it
    // are every problem `inspect` counts: what it writes has none.
    if (image->data.size() != image->size || image->size % 4 != 0) std::abort();
    const panelcast::ImageInspection in = panelcast::InspectImage(image->Bytes(), image->size);
    if (!in.valid) std::abort();
    (void)panelcast::DescribeInspection(in);
    if (panelcast::ConvertedImageProblems(*image).size() != in.ProblemCount()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using panelcast::ControllerType;
    Inspect(data, size);

    const std::string path = panelcast::fuzz::WriteInputFile("input.bin", data, size);
    if (path.empty()) return 0;
    bool converted = false;
    for (ControllerType type : {ControllerType::KL, ControllerType::M, ControllerType::MPlus}) {
        panelcast::LoadedImage loaded;
        const auto outcome = panelcast::LoadBinFile(path, type, loaded, nullptr);
        if (!outcome.ok) continue;
        if (loaded.bytes.size() != loaded.size) std::abort();
        if (type == ControllerType::KL && loaded.olderLayout) {
            ConvertAndInspect(loaded.bytes.data(), loaded.size);
            converted = true;
        } else {
            Inspect(loaded.bytes.data(), loaded.size);
        }
    }
    // Files without the older layout's mark near their end still reach the
    // conversion this way, when they start with the older layout's mark.
    if (!converted && size >= 2 && panelcast::GetLE16(data) == panelcast::kMarkOther && size <= UINT32_MAX)
        ConvertAndInspect(data, static_cast<uint32_t>(size));
    return 0;
}
