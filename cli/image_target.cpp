#include "cli/image_target.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <map>

#include "cli/arguments.h"
#include "core/controller_type.h"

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
                   "the controller type selected, as the dialog's radio buttons: KL (VistelK/L), M (VistelM) or "
                   "MPlus (VistelM Plus), in any letter case; a controller of another type is refused; required unless "
                   "--project "
                   "gives it")
        ->transform(OneOfAnyCase(kControllers))
        ->type_name("KL|M|MPlus");
    CLI::Option* binOption = app.add_option("--bin", bin, binHelp)->check(NotEmpty())->type_name("FILE");
    for (CLI::Option* source : build.Declare(app)) binOption->excludes(source);
    build.DeclareProject(app)->description(projectHelp);
    app.get_option("--port")->required(false);
}

bool ImageTarget::TakeProject(CLI::App& app) {
    build.TakeProject();
    const bool project = !build.project.empty();
    // A refused project file is reported when the command runs.
    if (project && !build.projectError.empty()) return false;
    const bool controllerGiven = app.get_option("--controller")->count() > 0;
    if (project) {
        const Project& p = build.fromProject;
        if (app.get_option("--port")->count() == 0 && link.ports.empty() && !p.port.empty()) link.ports = {p.port};
        if (app.get_option("--baud")->count() == 0 && !p.baud.empty()) link.baud = p.baud;
        if (!controllerGiven) controller = p.controllerType;
    }
    if (link.ports.empty()) throw CLI::RequiredError("--port");
    for (const std::string& port : link.ports)
        if (port.empty()) throw CLI::ValidationError("--port", "a port name must not be empty");
    if (link.ports.size() > 1 && std::find(link.ports.begin(), link.ports.end(), "auto") != link.ports.end())
        throw CLI::ValidationError("--port", "auto finds one port; it does not go with other ports");
    link.port = link.ports.front();
    if (!project && !controllerGiven) throw CLI::RequiredError("--controller");
    return project;
}

bool ImageTarget::Prepare(Workspace& ws, Ui& ui, const char* command) const {
    if (!build.projectError.empty()) {
        std::fprintf(stderr, "%s: %s\n", command, build.projectError.c_str());
        return false;
    }
    ws.controllerType = controller;
    if (!bin.empty()) return LoadFromBinFile(ws, bin, &ui).ok;
    if (!build.Prepare(ws, ui)) return false;
    if (const std::string collision = build.OutputCollision(ws, ""); !collision.empty()) {
        std::fprintf(stderr, "%s: %s\n", command, collision.c_str());
        return false;
    }
    return true;
}

}  // namespace panelcast::cli
