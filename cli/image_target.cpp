#include "cli/image_target.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "core/controller_type.h"
#include "platform/console.h"
#include "platform/file_writer.h"
#include "platform/output_collision.h"
#include "ports/port_box.h"

namespace panelcast::cli {

void ImageTarget::Declare(CLI::App& app, const std::string& binHelp, const std::string& projectHelp) {
    static const std::map<std::string, ControllerType> kControllers = [] {
        std::map<std::string, ControllerType> byKey;
        for (const auto& t : kControllerTypes) byKey.emplace(t.key, t.type);
        return byKey;
    }();
    link.autoPort = true;
    link.manyPorts = true;
    link.Declare(app);
    app.add_option("--controller", controller,
                   "the controller type selected" + DialogOr(", as the dialog's radio buttons", "") +
                       ": KL (VistelK/L), M (VistelM) or MPlus (VistelM Plus), in any letter case; a controller of "
                       "another type is refused; required unless --project gives it")
        ->transform(OneOfAnyCase(kControllers))
        ->type_name("KL|M|MPlus");
    CLI::Option* binOption = app.add_option("--bin", bin, binHelp)->check(NotEmpty())->type_name("FILE");
    for (CLI::Option* source : build.Declare(app)) binOption->excludes(source);
    build.DeclareProject(app)->description(projectHelp);
    app.get_option("--port")->required(false);
}

namespace {

std::vector<std::string> SplitPortList(const std::string& list) {
    std::vector<std::string> ports;
    size_t at = 0;
    while (true) {
        const size_t comma = list.find(',', at);
        ports.push_back(list.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
        if (comma == std::string::npos) return ports;
        at = comma + 1;
    }
}

// The first port named twice, by its name or, for two names of one device
// (a link such as /dev/serial/by-id/... and the device), by the file they
// lead to; empty when none is. Only names that reach a device through the
// file system are looked up: that never opens the port.
std::string PortGivenTwice(const std::vector<std::string>& ports) {
    std::vector<std::optional<WriteTarget>> devices;
    for (const std::string& port : ports) {
        const std::string path = DevicePathForPortEntry(port);
        devices.push_back(path.find('/') != std::string::npos ? IdentifyExistingFile(path) : std::nullopt);
    }
    for (size_t i = 0; i < ports.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (ports[i] == ports[j] || (devices[i] && devices[j] && *devices[i] == *devices[j])) return ports[i];
    return std::string();
}

}  // namespace

bool ImageTarget::TakeProject(CLI::App& app) {
    build.TakeProject();
    const bool project = !build.project.empty();
    // A refused project file is reported when the command runs.
    if (project && !build.projectError.empty()) return false;
    const bool controllerGiven = app.get_option("--controller")->count() > 0;
    if (project) {
        const Project& p = build.fromProject;
        // A list in the project is split as --port splits one.
        if (app.get_option("--port")->count() == 0 && link.ports.empty() && !p.port.empty())
            link.ports = SplitPortList(p.port);
        if (app.get_option("--baud")->count() == 0 && !p.baud.empty()) link.baud = p.baud;
        if (!controllerGiven) controller = p.controllerType;
    }
    if (link.ports.empty()) throw CLI::RequiredError("--port");
    for (const std::string& port : link.ports)
        if (port.empty()) throw CLI::ValidationError("--port", "a port name must not be empty");
    if (link.ports.size() > 1 && std::find(link.ports.begin(), link.ports.end(), "auto") != link.ports.end())
        throw CLI::ValidationError("--port", "auto finds one port; it does not go with other ports");
    // One port twice would be opened by two transfers at once, and the
    // second fail "busy" after the first programmed it.
    if (const std::string twice = PortGivenTwice(link.ports); !twice.empty())
        throw CLI::ValidationError("--port", twice + " is given more than once");
    link.port = link.ports.front();
    if (!project && !controllerGiven) throw CLI::RequiredError("--controller");
    return project;
}

bool ImageTarget::Prepare(Workspace& ws, Ui& ui, const char* command) const {
    if (!build.projectError.empty()) {
        Print(stderr, "%s: %s\n", command, build.projectError.c_str());
        return false;
    }
    ws.controllerType = controller;
    if (!bin.empty()) {
        if (!link.traceFile.empty()) {
            const std::vector<NamedFile> read{NamedFile{bin, "--bin"}};
            const std::vector<NamedFile> written{NamedFile{link.traceFile, "--trace"}};
            const std::string collision = FindOutputCollision(read, written);
            if (!collision.empty()) {
                Print(stderr, "%s: %s\n", command, collision.c_str());
                return false;
            }
        }
        return LoadFromBinFile(ws, bin, &ui).ok;
    }
    if (!build.Prepare(ws, ui)) return false;
    if (const std::string collision = build.OutputCollision(ws, "", "", link.traceFile); !collision.empty()) {
        Print(stderr, "%s: %s\n", command, collision.c_str());
        return false;
    }
    return true;
}

}  // namespace panelcast::cli
