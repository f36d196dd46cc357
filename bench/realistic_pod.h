// Pods as a kubelet reports them, for the benchmarks that list them.
#pragma once

#include <string>

#include <boost/json.hpp>

namespace bench {

// realisticPod is pod i of ns with what a real one carries: conditions, a container status,
// owner references and the managed fields of its controller and the kubelet. One in twenty
// crash-loops, one in fifty pends.
boost::json::object realisticPod(const std::string& ns, int i);

}  // namespace bench
