// Feeds arbitrary bytes to both ends of the serial protocol: as command lines
// to the simulator's parser, and (after whatever the simulator answered) as
// the controller's replies to the serial layer's identification, queries and
// checksum reading. Nothing may read outside a buffer or wait without end.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/clock.h"
#include "device/serial.h"
#include "fuzz/fuzz_support.h"
#include "sim/controller_sim.h"
#include "sim/loopback_serial.h"

namespace {

using namespace panelcast;
using fuzz::Require;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const sim::Model models[] = {sim::Model::K, sim::Model::L, sim::Model::M, sim::Model::MPlus};
    sim::SimConfig config;
    config.model = models[data[0] & 3];
    config.memorySize = config.maxFileSize = 1u << 18;
    config.blockSize = 4096;
    const int queries = data[0] >> 2;
    // The first part (up to a 0x00 byte) goes to the simulator, the rest is
    // the controller's replies.
    const uint8_t* commands = data + 1;
    size_t commandBytes = 0;
    while (1 + commandBytes < size && commands[commandBytes] != 0) ++commandBytes;
    const uint8_t* replies = commands + commandBytes + (1 + commandBytes < size ? 1 : 0);
    const size_t replyBytes = size - static_cast<size_t>(replies - data);

    sim::ControllerSim controller(config);
    uint64_t now = 0;
    for (size_t at = 0; at < commandBytes; at += 7, now += 3)
        controller.Receive(commands + at, std::min<size_t>(7, commandBytes - at), now);
    const std::string answered = controller.TakeOutput(now + 600000);
    Require(controller.Memory().size() == config.memorySize);

    VirtualClock clock;
    sim::LoopbackSerial io(clock);
    CSerial serial(io, clock);
    Require(serial.Open("/dev/ttyUSB0", "baud=460800 parity=N data=8 stop=1").Ok());
    io.Inject(answered);
    io.Inject(std::string(reinterpret_cast<const char*>(replies), replyBytes), 1);
    switch (queries % 4) {
        case 0: (void)serial.IsDeviceReady(); break;
        case 1:
            (void)serial.GetMemorySize();
            (void)serial.GetMaxFileSize();
            break;
        case 2: (void)serial.QueryControllerType(); break;
        case 3: (void)serial.ReadDeviceChecksum(); break;
    }
    char line[CSerial::kReplyCapacity];
    while (serial.ReadLine(line, sizeof line) > 0) Require(std::string(line).size() < sizeof line);
    serial.Close();
    return 0;
}
