// What the benchmarks of the real window share: starting a program with its own environment,
// and an X display (the caller's, or a private Xvfb) to start it on.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace bench {

// spawnProgram starts program with args and exactly env; 0 when it cannot start.
pid_t spawnProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::string>& env);

// keepSessionBus adds to env the caller's session bus and runtime folder, where it has them: a
// desktop session has a bus, and a Qt program without one starts a dbus-launch of its own.
void keepSessionBus(std::vector<std::string>& env);

// benchDisplay is $DISPLAY, or a private Xvfb started on first use; "" when none came up.
const std::string& benchDisplay();

// useBenchDisplay points this process's Qt at benchDisplay through xcb, before its
// QApplication is made; false after saying why on standard error when there is no display.
bool useBenchDisplay();

// stopBenchDisplay ends the private Xvfb, if one was started.
void stopBenchDisplay();

}  // namespace bench
