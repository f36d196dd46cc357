// Pods as a kubelet reports them, and their usage, for the benchmarks that list them.
#pragma once

#include <string>

#include <boost/json.hpp>

namespace fixtures {
class KubeApiServer;
}

namespace bench {

// realisticPod is pod i of ns with what a real one carries: conditions, a container status,
// annotations, owner references and the managed fields of its controller and the kubelet. The
// values a real cluster varies vary (uids, addresses, nodes, times, digests, container ids,
// versions, name suffixes), drawn from a generator seeded by i, so that a list of such pods
// compresses about as a real cluster's does. Pods come in deployments of 25. One in twenty
// crash-loops, one in fifty pends.
boost::json::object realisticPod(const std::string& ns, int i);

// realisticPodName is the name of realisticPod(ns, i).
std::string realisticPodName(int i);

// podMetrics is the metrics server's usage of realisticPod(ns, i): one container, 12m and 40Mi.
boost::json::object podMetrics(const std::string& ns, int i);

// seedPods adds namespace ns to server with pods realistic pods in it, and their usage where
// withMetrics.
void seedPods(fixtures::KubeApiServer& server, const std::string& ns, int pods, bool withMetrics);

}  // namespace bench
