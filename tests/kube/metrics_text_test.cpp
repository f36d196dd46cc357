// Usage texts from metrics.k8s.io list bodies.
#include "kube/metrics_text.h"

#include <gtest/gtest.h>

namespace {

TEST(MetricsText, PodContainersAreSummed) {
    // For web-1 the containers add up: 100m + 250m = 350m and 10Mi + 20Mi = 30Mi. CPU rounds up,
    // so 123456789n shows as 124m, while memory rounds down, so one byte shows as 0Mi. An
    // unreadable quantity counts as 0 without spoiling the rest: "lots" gives 0m beside 2Gi =
    // 2048Mi.
    auto m = kube::podUsageTexts(R"({"kind":"PodMetricsList","items":[
        {"metadata":{"name":"web-1","namespace":"default"},"containers":[
            {"name":"a","usage":{"cpu":"100m","memory":"10Mi"}},
            {"name":"b","usage":{"cpu":"250m","memory":"20Mi"}}]},
        {"metadata":{"name":"nano"},"containers":[{"usage":{"cpu":"123456789n","memory":"1"}}]},
        {"metadata":{"name":"empty"},"containers":[]},
        {"metadata":{"name":"bad-quantity"},"containers":[{"usage":{"cpu":"lots","memory":"2Gi"}}]}
    ]})");
    ASSERT_TRUE(m.ok()) << m.error().text();
    EXPECT_EQ(m->at("web-1"), "[CPU 350m | Mem 30Mi]");
    EXPECT_EQ(m->at("nano"), "[CPU 124m | Mem 0Mi]");
    EXPECT_EQ(m->at("empty"), "[CPU 0m | Mem 0Mi]");
    EXPECT_EQ(m->at("bad-quantity"), "[CPU 0m | Mem 2048Mi]");
}

TEST(MetricsText, NodeUsageAndLaterDuplicateWins) {
    // 1536Ki is 1.5Mi and shows as 1Mi. The second n2 replaces the first and is not added to it,
    // so 3 cores give 3000m and not 5000m.
    auto m = kube::nodeUsageTexts(R"({"items":[
        {"metadata":{"name":"n1"},"usage":{"cpu":"1500m","memory":"1536Ki"}},
        {"metadata":{"name":"n2"},"usage":{"cpu":"2","memory":"1Gi"}},
        {"metadata":{"name":"n2"},"usage":{"cpu":"3","memory":"1Gi"}}]})");
    ASSERT_TRUE(m.ok()) << m.error().text();
    EXPECT_EQ(m->size(), 2u);
    EXPECT_EQ(m->at("n1"), "[CPU 1500m | Mem 1Mi]");
    EXPECT_EQ(m->at("n2"), "[CPU 3000m | Mem 1024Mi]");
}

TEST(MetricsText, EmptyAndMalformedBodies) {
    auto empty = kube::nodeUsageTexts(R"({"items":[]})");
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->empty());

    // A value of the wrong JSON type fails the whole body, even a number where a quantity string
    // belongs. That is stricter than a string that cannot be read as a quantity, which counts as
    // 0.
    const struct {
        const char* name;
        const char* body;
    } bad[] = {
        {"not JSON", "404 page not found"},
        {"items not a list", R"({"items":{}})"},
        {"name a number", R"({"items":[{"metadata":{"name":5}}]})"},
        {"quantity a number", R"({"items":[{"metadata":{"name":"n"},"usage":{"cpu":1}}]})"},
        {"top level a list", "[]"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(kube::nodeUsageTexts(c.body).ok());
    }
}

}  // namespace
