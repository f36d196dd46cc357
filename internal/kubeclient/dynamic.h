// Schema-less access to any API resource: list, get, create, update (also as dry run), delete.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "kubeclient/rest.h"

namespace kubeclient {

// ListOptions narrows a list; empty fields are not sent. fieldSelector is passed as given
// (build values with escapeFieldSelectorValue).
struct ListOptions {
    std::string labelSelector;
    std::string fieldSelector;
    std::int64_t limit = 0;
    std::string continueToken;
    std::string resourceVersion;
};

// ObjectList is a listed collection. items share the arena of the parsed answer (no copies).
struct ObjectList {
    std::string kind;
    std::string apiVersion;
    std::string resourceVersion;
    std::string continueToken;
    std::optional<std::int64_t> remainingItemCount;
    base::json::array items;
};

// WriteOptions: dryRun sends dryRun=All, so the server checks the change without storing it.
struct WriteOptions {
    bool dryRun = false;
};

// listDynamic lists the objects of gvr in ns ("" = cluster-wide or all namespaces) with one
// request. Fails with the path check or the server's error.
base::Result<ObjectList> listDynamic(const Client& client, const base::Context& ctx,
                                     const GroupVersionResource& gvr, const std::string& ns,
                                     const ListOptions& opts = {});

// listDynamicItems lists like listDynamic but reads the answer as it arrives: each item, with
// only the members itemFields names, goes to items.item and is then freed; items.begin runs
// before the first (and again should the answer repeat its "items"). Fails like listDynamic;
// the items handed on before a failure are not the list.
base::Status listDynamicItems(const Client& client, const base::Context& ctx,
                              const GroupVersionResource& gvr, const std::string& ns,
                              const ListOptions& opts, const base::JsonFields& itemFields,
                              const base::JsonItems& items);

// listDynamicEach lists the objects of every gvr in ns like listDynamic, pipelined on one
// connection (Client::getJsonEach), and hands list i to onList(i, ...) once it is complete, in
// the order of gvrs.
void listDynamicEach(const Client& client, const base::Context& ctx,
                     const std::vector<GroupVersionResource>& gvrs, const std::string& ns,
                     const std::function<void(size_t i, base::Result<ObjectList> list)>& onList);

// kMetadataListAccept asks a list for its objects' metadata only (a PartialObjectMetadataList
// of meta.k8s.io/v1), as a server since Kubernetes 1.15 answers it.
inline constexpr const char* kMetadataListAccept =
    "application/json;as=PartialObjectMetadataList;g=meta.k8s.io;v=v1";

// ListReading is how listDynamicEach asks for and reads lists: the Accept it sends and, when
// keep is set, the only members of each answer kept (name "kind" and "items" to have them).
struct ListReading {
    std::string accept = "application/json";
    const base::JsonFields* keep = nullptr;
};

// This form of listDynamicEach asks and reads each list as reading says.
void listDynamicEach(const Client& client, const base::Context& ctx,
                     const std::vector<GroupVersionResource>& gvrs, const std::string& ns,
                     const ListReading& reading,
                     const std::function<void(size_t i, base::Result<ObjectList> list)>& onList);

// getDynamic returns one object. Fails with "resource name may not be empty" before any
// request, the path check, or the server's error (kind NotFound for a missing object).
base::Result<base::json::object> getDynamic(const Client& client, const base::Context& ctx,
                                            const GroupVersionResource& gvr, const std::string& ns,
                                            const std::string& name);

// createDynamic POSTs obj to the collection and returns what the server stored (or would store).
base::Result<base::json::object> createDynamic(const Client& client, const base::Context& ctx,
                                               const GroupVersionResource& gvr,
                                               const std::string& ns, const base::json::object& obj,
                                               const WriteOptions& opts = {});

// updateDynamic PUTs obj under its metadata.name; an empty name fails before any request.
base::Result<base::json::object> updateDynamic(const Client& client, const base::Context& ctx,
                                               const GroupVersionResource& gvr,
                                               const std::string& ns, const base::json::object& obj,
                                               const WriteOptions& opts = {});

// deleteDynamic deletes one object with background propagation (as kubectl delete does).
base::Status deleteDynamic(const Client& client, const base::Context& ctx,
                           const GroupVersionResource& gvr, const std::string& ns,
                           const std::string& name);

}  // namespace kubeclient
