// A hubble program that prints a file of flows, for the benchmarks that read them.
#pragma once

#include <string>

namespace fixtures {
class TempDir;
}

namespace bench {

// writeFakeHubble writes flows lines in dir as `hubble observe -o json` prints them, every third
// dropped, and a program "hubble" beside them that prints them; it returns the program's path.
std::string writeFakeHubble(const fixtures::TempDir& dir, int flows);

}  // namespace bench
