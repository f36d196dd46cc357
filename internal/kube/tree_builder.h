// The ownership tree of one object: its owners upward, or the objects it owns downward.
#pragma once

#include <string>

#include "base/error.h"
#include "base/json.h"

namespace kube {

// TreeResource is a resolved API resource as the tree needs it.
struct TreeResource {
    std::string group, version, resource;
    bool namespaced = true;
};

// TreeSource is what the tree reads from a cluster; the service adapts its clients to it.
class TreeSource {
  public:
    virtual ~TreeSource() = default;
    // resolve maps a resource name ("pods", "deploy") to its resource.
    virtual base::Result<TreeResource> resolve(const std::string& resource) = 0;
    // resolveKind maps a group, version and kind to its resource.
    virtual base::Result<TreeResource> resolveKind(const std::string& group,
                                                   const std::string& version,
                                                   const std::string& kind) = 0;
    // get reads one object; an empty namespace reads it cluster-wide.
    virtual base::Result<base::json::object> get(const TreeResource& r, const std::string& ns,
                                                 const std::string& name) = 0;
    // list returns the items of the resource in the namespace.
    virtual base::Result<base::json::array> list(const TreeResource& r, const std::string& ns) = 0;
    // status is the status word of an object of the resource type.
    virtual std::string status(const std::string& resourceType, const base::json::object& obj) = 0;
    // kindOf is the kind a plural resource name stands for ("deployments" -> "Deployment").
    virtual std::string kindOf(const std::string& resourceType) = 0;
};

// isClusterScopedKind is true for Node, Namespace, ClusterRole, StorageClass,
// PersistentVolume and ClusterRoleBinding.
bool isClusterScopedKind(const std::string& kind);

// kindToChildResource is the resource type of a kind's children ("Deployment" ->
// "replicasets"), or "" when it has none.
std::string kindToChildResource(const std::string& kind);

// buildParentChain returns the pod's owners, topmost first, then "Pod: name (status)". The walk
// ends at an owner that cannot be mapped or read, or that appeared before (a reference cycle),
// with a marker line. Fails when "pods" cannot be resolved or the pod cannot be read.
base::Result<std::string> buildParentChain(TreeSource& src, const std::string& ns,
                                           const std::string& podName);

// buildChildTree returns "type: name" and the objects it owns, one level (with the pods of a
// deployment's replica sets below them). Fails with the resolve, get or list error.
base::Result<std::string> buildChildTree(TreeSource& src, const std::string& ns,
                                         const std::string& resourceType, const std::string& name);

}  // namespace kube
