// A hubble program that prints a file of flows.
#include "fake_hubble.h"

#include <sys/stat.h>

#include <fstream>

#include "fixtures/tempdir.h"

namespace bench {

// Generates the flows once as JSON lines, then writes a shell script that only prints that file,
// so running it costs little beyond the output itself. The values cycle with the index, so the
// same count gives the same data each time.
std::string writeFakeHubble(const fixtures::TempDir& dir, int flows) {
    const std::string path = dir.file("flows.jsonl");
    {
        std::ofstream out(path, std::ios::binary);
        for (int i = 0; i < flows; ++i) {
            // The seconds run from 10 to 59 and so need no zero padding: flow 49 gets 59, flow 50
            // gets 10 again.
            out << R"({"flow":{"time":"2026-12-16T10:00:)" << (10 + i % 50) << R"(Z","verdict":")"
                << (i % 3 == 0 ? "DROPPED" : "FORWARDED")
                << R"(","source":{"namespace":"shop","pod_name":"web-)" << i % 40
                << R"(-7d9f8b6c5d-x2k4p","labels":["k8s:app=web","k8s:io.kubernetes.pod.namespace=shop"]},)"
                << R"("destination":{"namespace":"shop","pod_name":"db-)" << i % 7
                << R"(","labels":["k8s:app=db"]},"IP":{"source":"10.0.1.)" << i % 250
                << R"(","destination":"10.0.2.7","ipVersion":"IPv4"},"l4":{"TCP":{"destination_port":)"
                << 5432 + i % 3
                << R"(,"source_port":40312,"flags":{"SYN":true}}},"node_name":"worker-1",)"
                << R"("event_type":{"type":4},"traffic_direction":"EGRESS","Summary":"TCP Flags: SYN"},)"
                << R"("node_name":"worker-1","time":"2026-12-16T10:00:10Z"})"
                << "\n";
        }
    }
    const std::string program = dir.file("hubble");
    {
        // The inner scope closes the script, and so flushes it, before it is made executable. It
        // ignores its arguments, and exec puts cat in the shell's place.
        std::ofstream script(program);
        script << "#!/bin/sh\nexec cat '" << path << "'\n";
    }
    ::chmod(program.c_str(), 0755);
    return program;
}

}  // namespace bench
