// Pods as a kubelet reports them, and their usage, for the benchmarks that list them.
#pragma once

#include <string>

#include <boost/json.hpp>

namespace bench {

// realisticPod is pod i of ns with what a real one carries: conditions, a container status,
// owner references and the managed fields of its controller and the kubelet. One in twenty
// crash-loops, one in fifty pends.
boost::json::object realisticPod(const std::string& ns, int i);

// podMetrics is the metrics server's usage of realisticPod(ns, i): one container, 12m and 40Mi.
boost::json::object podMetrics(const std::string& ns, int i);

}  // namespace bench
