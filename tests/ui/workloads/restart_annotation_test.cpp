// The rollout-restart edit on parsed deployments.
#include "ui/workloads/restart_annotation.h"

#include <gtest/gtest.h>

#include "base/yaml.h"

namespace {

namespace json = boost::json;

// A fixed time makes the written annotation predictable: it is compared as the decimal string
// "1700000000".
constexpr std::int64_t kStamp = 1700000000;

// annotationsOf returns the pod template annotations of document i of the edited YAML.
json::object annotationsOf(const std::string& yaml, size_t i = 0) {
    // The checks here are EXPECT, not ASSERT, because a fatal gtest assertion can only be used in
    // a function returning void. The early return below does the stopping instead.
    auto docs = base::parseYamlDocuments(yaml);
    EXPECT_TRUE(docs.ok());
    // A parse failure or a missing document yields an empty object, so the caller's comparison
    // fails instead of this helper reading past the end.
    if (!docs.ok() || docs->size() <= i) return {};
    // Each at() throws if its key is missing, so spec, template and metadata must exist in the
    // edited document. Only the annotations key may be absent, which if_contains reports as null.
    const auto* v = docs->at(i)
                        .as_object()
                        .at("spec")
                        .as_object()
                        .at("template")
                        .as_object()
                        .at("metadata")
                        .as_object()
                        .if_contains("annotations");
    // The result is a copy, since v points into docs, which is destroyed on return.
    return v != nullptr && v->is_object() ? v->as_object() : json::object{};
}

TEST(InjectRestartAnnotation, StampsThePodTemplate) {
    const struct {
        const char* name;
        const char* yaml;
        json::object want;  // the template's annotations afterwards
    } cases[] = {
        {"template without annotations",
         "apiVersion: apps/v1\nkind: Deployment\nmetadata:\n  name: web\nspec:\n  template:\n"
         "    metadata:\n      labels:\n        app: web\n    spec:\n      containers: []\n",
         {{"kubectl.kubernetes.io/restartedAt", "1700000000"}}},
        // the old line insertion wrote a second "annotations:" key here
        {"template with annotations keeps them",
         "kind: Deployment\nspec:\n  template:\n    metadata:\n      annotations:\n"
         "        prometheus.io/scrape: \"true\"\n",
         {{"prometheus.io/scrape", "true"}, {"kubectl.kubernetes.io/restartedAt", "1700000000"}}},
        {"restarted once before: the stamp is replaced",
         "kind: Deployment\nspec:\n  template:\n    metadata:\n      annotations:\n"
         "        kubectl.kubernetes.io/restartedAt: \"1600000000\"\n",
         {{"kubectl.kubernetes.io/restartedAt", "1700000000"}}},
        {"template without metadata",
         "kind: Deployment\nspec:\n  template:\n    spec:\n      containers: []\n",
         {{"kubectl.kubernetes.io/restartedAt", "1700000000"}}},
        {"flow-style template metadata",
         "kind: Deployment\nspec: {template: {metadata: {annotations: {a: b}}}}\n",
         {{"a", "b"}, {"kubectl.kubernetes.io/restartedAt", "1700000000"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto out = ui::workloads::injectRestartAnnotation(c.yaml, kStamp);
        ASSERT_TRUE(out.ok()) << out.error().text();
        // Objects compare by keys and values, not by key order, so it does not matter where the
        // stamp lands among existing annotations.
        EXPECT_EQ(annotationsOf(*out), c.want);
    }
}

// The edit may reformat the text, so both sides are parsed and compared as values. The number 3
// and the quoted "on" are there to show that scalar types survive: YAML 1.1 readers take a plain
// on as a boolean.
TEST(InjectRestartAnnotation, KeepsTheRestOfTheObject) {
    const char* yaml =
        "apiVersion: apps/v1\nkind: Deployment\nmetadata:\n  name: web\n  namespace: prod\n"
        "  labels:\n    tier: \"on\"\nspec:\n  replicas: 3\n  template:\n    metadata:\n"
        "      labels:\n        app: web\n";
    auto out = ui::workloads::injectRestartAnnotation(yaml, kStamp);
    ASSERT_TRUE(out.ok());
    auto before = base::parseYaml(yaml);
    auto after = base::parseYaml(*out);
    ASSERT_TRUE(before.ok() && after.ok());
    // This is a copy of the parsed input. Adding the one expected annotation to it makes any other
    // difference in the output a failure.
    auto want = before->as_object();
    want["spec"].as_object()["template"].as_object()["metadata"].as_object()["annotations"] =
        json::object{{"kubectl.kubernetes.io/restartedAt", "1700000000"}};
    EXPECT_EQ(after->as_object(), want);
}

// A document without a template passes through as long as another one has it. The two deployments
// lack metadata or annotations at different depths, so the edit has to create the missing maps in
// both.
TEST(InjectRestartAnnotation, SeveralDocumentsStampEachTemplate) {
    auto out = ui::workloads::injectRestartAnnotation(
        "kind: ConfigMap\ndata:\n  a: b\n---\nkind: Deployment\nspec:\n  template: {}\n---\n"
        "kind: Deployment\nspec:\n  template:\n    metadata: {}\n",
        kStamp);
    ASSERT_TRUE(out.ok()) << out.error().text();
    auto docs = base::parseYamlDocuments(*out);
    ASSERT_TRUE(docs.ok());
    // The fatal check guards the indexing below, where documents 0 to 2 are read.
    ASSERT_EQ(docs->size(), 3u);
    EXPECT_EQ(docs->at(0).as_object().at("data"), (json::object{{"a", "b"}}));
    EXPECT_EQ(annotationsOf(*out, 1).at(ui::workloads::restartAnnotationKey), "1700000000");
    EXPECT_EQ(annotationsOf(*out, 2).at(ui::workloads::restartAnnotationKey), "1700000000");
}

// With no template in any document the edit is an error, so a caller cannot apply unchanged text.
// A template that is not a map, such as 3, counts as none.
TEST(InjectRestartAnnotation, FailsWithoutTemplateOrOnBadYaml) {
    const struct {
        const char* name;
        const char* yaml;
        const char* err;  // prefix of the error text
    } cases[] = {
        // the old edit applied such documents unchanged and reported success
        {"no template", "kind: Deployment\nspec:\n  replicas: 1\n", "no pod template found"},
        {"template is not a map", "kind: Deployment\nspec:\n  template: 3\n",
         "no pod template found"},
        {"no spec", "kind: ConfigMap\ndata: {}\n", "no pod template found"},
        {"empty text", "", "no pod template found"},
        {"bad yaml", "kind: [\n", "yaml: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto out = ui::workloads::injectRestartAnnotation(c.yaml, kStamp);
        ASSERT_FALSE(out.ok());
        // rfind with start position 0 can match only at the beginning, so this is a prefix test.
        // The parser's own wording after "yaml: " is left open.
        EXPECT_EQ(out.error().text().rfind(c.err, 0), 0u) << out.error().text();
    }
}

}  // namespace
