// Finding the controller from the command line: the ports to look at, a
// quick probe of each of them at once (one thread and one port object per
// port), and "-p auto".
#pragma once

#include <string>
#include <vector>

#include "cli/serial_link.h"
#include "device/probe.h"
#include "ports/port_box.h"

namespace panelcast::cli {

// The ports `ports` lists and `-p auto` looks at: those named in
// $PANELCAST_PORTS (separated by commas) when it is set, else those the
// system reports (with the Port box's fixed entries when it reports none).
std::vector<PortBoxEntry> CandidatePorts();

// FindController on each port, all at once; the results in the ports' order.
std::vector<ProbeResult> ProbePorts(const std::vector<std::string>& ports, const std::vector<std::string>& rates,
                                    bool identify);

// "-p auto": replaces the port with the one port found (not a fixed entry)
// where a controller answers at `options.baud`, saying so on stderr unless
// quiet. False, with the ports tried on stderr (and in `why`, when given),
// when none or several answer.
bool ResolveAutoPort(LinkOptions& options, const char* command, std::string* why = nullptr);

}  // namespace panelcast::cli
