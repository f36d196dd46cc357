// The test API server with a client configured for it through a kubeconfig file.
#pragma once

#include <memory>

#include <gtest/gtest.h>

#include "base/context.h"
#include "fixtures/kube_api_server/kube_api_server.h"
#include "fixtures/tempdir.h"
#include "kubeclient/rest.h"

namespace kubeclient {

class ServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        server = fixtures::KubeApiServer::start();
        ASSERT_NE(server, nullptr);
        auto c = Client::fromKubeconfig(server->writeKubeconfig(dir.file("kubeconfig")));
        ASSERT_TRUE(c.ok()) << c.error().text();
        client = std::make_unique<Client>(std::move(c).value());
    }

    fixtures::TempDir dir;
    std::unique_ptr<fixtures::KubeApiServer> server;
    std::unique_ptr<Client> client;
    base::Context ctx = base::Context::background();
};

}  // namespace kubeclient
