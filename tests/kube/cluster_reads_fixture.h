// A ClientGoService wired to the test API server through one profile "c1".
#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <boost/json.hpp>

#include "fixtures/kube_api_server/kube_api_server.h"
#include "fixtures/tempdir.h"
#include "kube/clientgo_service.h"

namespace kubetest {

inline constexpr const char* kCluster = "c1";

// always answers every matching request with the status.
inline fixtures::Fault always(int status) {
    fixtures::Fault f;
    f.status = status;
    f.times = -1;
    return f;
}

class ClusterReads : public ::testing::Test {
  protected:
    // seedDefaults chooses the server's default objects; tests that count add their own.
    void startServer(bool seedDefaults) {
        fixtures::KubeServerOptions opts;
        opts.seedDefaults = seedDefaults;
        server = fixtures::KubeApiServer::start(opts);
        ASSERT_NE(server, nullptr);
        std::string kubeconfig = server->writeKubeconfig(dir.file("kubeconfig"));
        svc = kube::NewClientGoService(
            [kubeconfig](const base::Context&) -> base::Result<std::vector<kube::ClusterProfile>> {
                return std::vector<kube::ClusterProfile>{{kCluster, "Test", kubeconfig},
                                                         {"broken", "Broken", ""}};
            });
    }
    void SetUp() override { startServer(false); }

    void add(const char* json) { server->addObject(boost::json::parse(json).as_object()); }

    // addCRD registers a custom resource definition (and so its resource in discovery).
    void addCRD(const std::string& plural, const std::string& group, const std::string& kind,
                const std::vector<std::string>& versions, bool namespaced = true) {
        boost::json::array vs;
        for (const auto& v : versions)
            vs.push_back({{"name", v}, {"served", true}, {"storage", v == versions.front()}});
        server->addObject({{"apiVersion", "apiextensions.k8s.io/v1"},
                           {"kind", "CustomResourceDefinition"},
                           {"metadata", {{"name", plural + "." + group}}},
                           {"spec",
                            {{"group", group},
                             {"scope", namespaced ? "Namespaced" : "Cluster"},
                             {"names", {{"plural", plural}, {"kind", kind}, {"singular", ""}}},
                             {"versions", std::move(vs)}}}});
    }

    // requestsTo counts recorded requests whose target starts with prefix.
    size_t requestsTo(const std::string& prefix) const {
        size_t n = 0;
        for (const auto& r : server->requests()) n += r.target.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }

    fixtures::TempDir dir;
    std::unique_ptr<fixtures::KubeApiServer> server;
    std::shared_ptr<kube::ClientGoService> svc;
    base::Context ctx = base::Context::background();
};

}  // namespace kubetest
