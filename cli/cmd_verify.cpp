// verify: whether a controller holds an image, from its checksum, without
// writing anything to it.
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/console_ui.h"
#include "cli/image_target.h"
#include "cli/listing.h"
#include "cli/multi_store.h"
#include "cli/port_probe.h"
#include "cli/serial_link.h"
#include "device/serial.h"
#include "ops/verify.h"
#include "ops/workspace.h"
#include "platform/console.h"

namespace panelcast::cli {
namespace {

struct VerifyArgs {
    ImageTarget target;
    bool json = false;
};

// One port's check as a value, so that it can be run once per port.
struct PortCheck {
    std::string port;
    VerifyResult result;
    std::string endLine;
    bool linkReady = true;  // false: the trace file could not be opened
};

// Checks the controller on `link`'s port against the image `ws` holds; the
// port is closed again before it returns.
PortCheck CheckPort(const LinkOptions& options, Workspace& ws, Ui& ui) {
    PortCheck check;
    check.port = options.port;
    SerialLink link(options);
    if (!link.Ready()) {
        check.linkReady = false;
        return check;
    }
    CSerial& serial = link.Serial();
    serial.SetCancelCheck(Interrupted);
    ConnectionState connection;
    const VerifyRequest request{options.port, options.baud, ws.controllerType, &ws.loaded,
                                BuildSource(ws, link.SystemTime(), &ui)};
    check.result = VerifyController(serial, connection, request, &ui);
    check.endLine = VerifyEndLine(check.result, ws.controllerType, serial.OpenFailure());
    serial.Close();
    return check;
}

int RunVerify(const VerifyArgs& args) {
    if (args.target.link.ports.size() > 1) return RunOnEveryPort(args.target, PortJob::Verify, {}, args.json);
    DeferFirstInterrupt();
    LinkOptions options = args.target.link;
    // With --json a check that could not be made is a document too, naming
    // why in "error".
    const auto failed = [&](const std::string& why) {
        if (args.json) {
            nlohmann::ordered_json doc = VerifyJson(options.port, VerifyResult{}, "");
            doc["error"] = why;
            WriteText(stdout, JsonText(doc));
        }
        return 1;
    };
    std::string why;
    if (options.port == "auto" && !ResolveAutoPort(options, "verify", &why)) return failed(why);
    ConsoleUi ui(args.target.build.skipBadImages ? MsgAnswer::Ok : MsgAnswer::Cancel, !options.quiet);
    Workspace ws;
    if (!args.target.Prepare(ws, ui, "verify"))
        return failed(ui.Messages().empty() ? "no image to compare with (see the messages above)" : ui.Messages());
    // Nothing is written: no macro header file goes with a build.
    ws.header.write = false;

    const PortCheck check = CheckPort(options, ws, ui);
    if (!check.linkReady)
        return failed(ui.Messages().empty() ? "the trace file could not be opened (see the messages above)"
                                            : ui.Messages());
    if (args.json)
        WriteText(stdout, JsonText(VerifyJson(check.port, check.result, check.endLine)));
    else
        Print(stdout, "%s\n", check.endLine.c_str());
    if (check.result.outcome == VerifyOutcome::Interrupted)
        Print(stderr, "verify: interrupted; the port was released\n");
    return check.result.Matches() ? 0 : 1;
}

}  // namespace

Runner DeclareVerify(CLI::App& app) {
    auto args = std::make_shared<VerifyArgs>();
    args->target.Declare(app, "compare with this .BIN file" + BinFileCheckHelp() + " instead of a build",
                         ProjectFileHelp() +
                             " to take what to build, "
                             "the port, baud rate and controller type from; the options given on the command line (and "
                             "PANELCAST_PORT, PANELCAST_BAUD) win over it");
    AddJson(app, args->json);
    app.final_callback([args, &app] {
        args->target.TakeProject(app);
        if (args->target.bin.empty() && !args->target.build.Any())
            throw CLI::ValidationError(
                std::string("nothing to compare with: give --bin FILE, or what to build from (") + kBuildSources + ")");
    });
    return [args] { return RunVerify(*args); };
}

}  // namespace panelcast::cli
