#include "readback/bin_file.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/path_text.h"
#include "format/crc.h"
#include "platform/file_reader.h"

namespace panelcast {

std::string WrongMarkAdvice(std::optional<uint16_t> mark, ControllerType selected) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%04X", mark.value_or(0));
    const std::string instead = std::string(", or, for a ") + ControllerTypeName(selected) +
                                " controller, store from the image list, macro file and font list instead of this "
                                "file.";
    if (mark == ExpectedImageMark(ControllerType::MPlus))
        return std::string("The file's layout mark ") + hex + " is for VistelM Plus: select VistelM Plus" + instead;
    if (mark == ExpectedImageMark(ControllerType::M))
        return std::string("The file's layout mark ") + hex +
               " is for VistelM and VistelK/L: select the type it was made for" + instead;
    if (!mark) return "The file is shorter than a layout mark: it is not a binary image.";
    return std::string("The file starts with ") + hex + ", which is no layout mark: it is not a binary image.";
}

std::string BaseName(const std::string& path) { return path.substr(FileNameStart(path)); }

namespace {

// The first two bytes must be the mark of the selected controller type; the
// box says what a wrong one is for. The mark read is kept in the outcome.
bool CheckLayoutMark(FileReader& file, ControllerType type, BinFileOutcome& outcome, Ui* ui) {
    uint8_t head[8] = {};
    if (file.ReadAt(0, head, sizeof head) >= 2) outcome.layoutMark = GetLE16(head);
    if (outcome.layoutMark == ExpectedImageMark(type)) return true;
    ShowError(ui, "Wrong BIN file format for selected controller type\n" + WrongMarkAdvice(outcome.layoutMark, type),
              "BIN File Format");
    return false;
}

// Looks for the older layout's mark 68 bytes before the end; a file in that
// layout is `length` without its trailer. False when the file is too short
// for the look or the read failed: the file is then not loaded.
bool ReadOlderLayoutTail(FileReader& file, uint64_t& length, LoadedImage& loaded) {
    if (length < kOlderLayoutTail) return false;  // the seek to 68 bytes before the end fails
    uint8_t tail[kOlderLayoutTail];
    const size_t got = file.ReadAt(length - kOlderLayoutTail, tail, sizeof tail);
    loaded.olderLayout = got == sizeof tail && GetLE32(tail) == kOlderLayoutMark;
    if (loaded.olderLayout) length -= kOlderLayoutTrailer;
    return got == sizeof tail;
}

// What is refused before reading: an older-layout file for VistelM/M+, and a
// file larger than the device memory.
bool AcceptedBeforeReading(const LoadedImage& loaded, uint64_t length, ControllerType type, Ui* ui) {
    if (loaded.olderLayout && type != ControllerType::KL) {
        ShowError(ui, "Wrong BIN file format (VistelK/L format) for selected controller type (VistelM/M+)",
                  "BIN File Format");
        return false;
    }
    if (length > kImageCapacity) {
        ShowError(ui,
                  "This file is too large for a binary image: " + std::to_string(length) +
                      " bytes, and the device memory holds " + std::to_string(kImageCapacity) + ".",
                  "BIN File Format");
        return false;
    }
    return true;
}

// The buffer for the image, `roundedLength` bytes; the box when there is no
// memory for it.
bool AllocateImage(LoadedImage& loaded, uint64_t roundedLength, Ui* ui) {
    bool allocated = roundedLength <= UINT32_MAX;
    if (allocated) {
        try {
            // Sized without a fill: the read overwrites all but the
            // rounding, which is zeroed after it.
            loaded.bytes.clear();
            loaded.bytes.resize(static_cast<size_t>(roundedLength));
        } catch (const std::bad_alloc&) {
            allocated = false;
        }
    }
    if (!allocated && ui)
        ui->MessageBox("Access Denied! Not enough RAM is available to run this application", "Panelcaster Error",
                       MsgIcon::None, MsgButtons::Ok);
    return allocated;
}

// Reads the image's `length` bytes and zeroes the rounding. A VistelM Plus
// image gets its checksum to compare with the controller's (an empty one is
// not loaded); the others are compared with what is sent ("N/A").
bool ReadImage(FileReader& file, uint64_t length, ControllerType type, LoadedImage& loaded, BinFileOutcome& outcome) {
    if (file.ReadAt(0, loaded.bytes.data(), static_cast<size_t>(length)) != length) return false;
    std::fill(loaded.bytes.begin() + static_cast<std::ptrdiff_t>(length), loaded.bytes.end(), uint8_t{0});
    loaded.isLoaded = true;
    if (type == ControllerType::MPlus) {
        if (length > 0) {
            outcome.expectedChecksumText =
                FormatChecksum(ComputeImageCrc(loaded.bytes.data(), static_cast<size_t>(length)));
        } else {
            loaded.isLoaded = false;
        }
    } else {
        outcome.expectedChecksumText = "N/A";
    }
    if (outcome.expectedChecksumText) outcome.crcField = outcome.expectedChecksumText;
    return true;
}

}  // namespace

BinFileOutcome LoadBinFile(const std::string& path, ControllerType type, LoadedImage& loaded, Ui* ui) {
    BinFileOutcome outcome;
    loaded.Release();

    FileReader file;
    if (!file.Open(path)) {
        // The box's text, then the file and what the system said of it.
        ShowError(ui, "Access denied! File can not read\n" + path + ": " + file.Error(), "Error ");
        return outcome;
    }
    uint64_t length = file.Size();
    if (!CheckLayoutMark(file, type, outcome, ui)) return outcome;

    // A failed read still ends with the "File not loaded" status.
    bool readFailed = !ReadOlderLayoutTail(file, length, loaded);
    std::optional<uint32_t> rounded;
    if (!readFailed) {
        if (!AcceptedBeforeReading(loaded, length, type, ui)) return outcome;
        const uint64_t roundedLength = RoundUp4(length);
        if (!AllocateImage(loaded, roundedLength, ui)) return outcome;
        rounded = static_cast<uint32_t>(roundedLength);
        if (ui) ui->SetStatus("Loading...");
        outcome.crcField = "";
        readFailed = !ReadImage(file, length, type, loaded, outcome);
    }

    if (readFailed) {
        loaded.Release();
        loaded.size = 0;
    } else if (rounded) {
        loaded.size = *rounded;
    }
    const std::string name = BaseName(path);
    if (ui) {
        ui->SetStatus(loaded.isLoaded ? "Loaded \"" + name + "\" (" + std::to_string(length) + " bytes)"
                                      : "File not loaded - \"" + name + "\"");
    }
    outcome.ok = loaded.isLoaded;
    outcome.clearWorkingSet = true;
    return outcome;
}

}  // namespace panelcast
