// The Pod Tools manifests: golden texts of the creator and Quick Apply, read back as YAML.
#include "ui/operations/podtools/pod_manifest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/textfmt.h"
#include "base/yaml.h"

namespace {

using base::json::value;

// Sets just the pod name and the image; everything else keeps the form's presets, such as
// container "app", namespace "default" and the four resource amounts. A test then changes only the
// fields it is about.
ui::operations::podtools::PodCreatorForm named(std::string name, std::string image) {
    ui::operations::podtools::PodCreatorForm f;
    f.podName = std::move(name);
    f.image = std::move(image);
    return f;
}

// The golden texts are compared byte for byte, so the empty line at the end counts: it follows the
// resources block and is absent when that block is.
const char* const kDefaultsPod = R"(apiVersion: v1
kind: Pod
metadata:
  name: web
  namespace: default
  labels:
    app: "web"
spec:
  restartPolicy: Always
  securityContext:
    runAsNonRoot: true
    seccompProfile:
      type: RuntimeDefault
  containers:
  - name: app
    image: nginx:1
    securityContext:
      allowPrivilegeEscalation: false
      capabilities:
        drop: ["ALL"]
    resources:
      requests:
        cpu: 100m
        memory: 128Mi
      limits:
        cpu: 500m
        memory: 512Mi

)";

// The amounts under requests and limits sit deeper here than the usual two-space step. YAML only
// asks that keys of one mapping line up with each other, so the text still reads back with the
// right structure.
const char* const kDeployment = R"(apiVersion: apps/v1
kind: Deployment
metadata:
  name: web
  namespace: default
  labels:
    app: "web"
    version: "1.0"
    team: "core"
spec:
  replicas: 3
  selector:
    matchLabels:
      app: "web"
  template:
    metadata:
      labels:
        app: "web"
        version: "1.0"
        team: "core"
    spec:
      restartPolicy: OnFailure
      securityContext:
        runAsNonRoot: true
        seccompProfile:
          type: RuntimeDefault
      containers:
      - name: app
        image: nginx:1
        securityContext:
          allowPrivilegeEscalation: false
          capabilities:
            drop: ["ALL"]
        env:
        - name: PORT
          value: "8080"
        - name: DEBUG
          value: "true"
        - name: A
          value: "b=c    d"
        ports:
        - containerPort: 80
          protocol: TCP
        - containerPort: 53
          protocol: UDP
        - containerPort: 9000
          protocol: TCP
        resources:
          requests:
                cpu: 100m
                memory: 128Mi
          limits:
                cpu: 500m
                memory: 512Mi

)";

// Only the memory limit is filled in, so the requests key is left out whole and limits holds a
// single line.
const char* const kPodBlocks = R"(apiVersion: v1
kind: Pod
metadata:
  name: job
  namespace: batch
  labels:
    app: "job"
    tier: "x y"
spec:
  restartPolicy: Never
  securityContext:
    runAsNonRoot: true
    seccompProfile:
      type: RuntimeDefault
  containers:
  - name: worker
    image: busybox
    securityContext:
      allowPrivilegeEscalation: false
      capabilities:
        drop: ["ALL"]
    env:
    - name: MODE
      value: "1"
    ports:
    - containerPort: 7000
      protocol: SCTP
    resources:
      limits:
        memory: 1Gi

)";

// With all four amounts empty the resources key disappears, and the text ends right after the
// capabilities line.
const char* const kNoResources = R"(apiVersion: v1
kind: Pod
metadata:
  name: web
  namespace: default
  labels:
    app: "web"
spec:
  restartPolicy: Always
  securityContext:
    runAsNonRoot: true
    seccompProfile:
      type: RuntimeDefault
  containers:
  - name: app
    image: nginx:1
    securityContext:
      allowPrivilegeEscalation: false
      capabilities:
        drop: ["ALL"]
)";

TEST(PodManifest, GoldenTextsReadBackWithTheirStructure) {
    ui::operations::podtools::PodCreatorForm deployment = named("web", "nginx:1");
    // A namespace of nothing but spaces counts as not given, and the manifest falls back to
    // "default".
    deployment.ns = "  ";
    deployment.replicas = " 3 ";
    deployment.restartPolicy = "OnFailure";
    // Each line is trimmed and cut at its first "=", so "A=b=c    d" gives the name A and the
    // value "b=c    d" with its inner spaces intact. The empty line and "no-equals" yield no
    // entry.
    deployment.env = "PORT=8080\n\n  DEBUG=true  \nno-equals\nA=b=c    d\n";
    // The protocol is written in upper case, and a port without a slash gets TCP: " 9000 " becomes
    // 9000 with TCP.
    deployment.ports = "80/tcp\n53/udp\n 9000 \n";
    // "skipped" has no "=" and adds no label. The other two follow the default app label in the
    // order typed.
    deployment.labels = "version=1.0\nteam=core\nskipped\n";

    // This form pads its name, image, namespace and container with spaces; the golden text shows
    // them trimmed.
    ui::operations::podtools::PodCreatorForm blocks = named(" job ", " busybox ");
    blocks.ns = " batch ";
    blocks.container = " worker ";
    blocks.replicas = "1";
    blocks.restartPolicy = "Never";
    blocks.env = "MODE=1";
    blocks.ports = "7000/sctp";
    blocks.labels = "tier=x y";
    // A single space has to count as empty, otherwise the manifest would carry resource keys
    // without an amount.
    blocks.cpuRequest = blocks.cpuLimit = blocks.memoryRequest = " ";
    blocks.memoryLimit = "1Gi";

    ui::operations::podtools::PodCreatorForm bare = named("web", "nginx:1");
    bare.cpuRequest = bare.cpuLimit = bare.memoryRequest = bare.memoryLimit = "";

    const struct {
        const char* name;
        ui::operations::podtools::PodCreatorForm form;
        const char* golden;
    } cases[] = {
        {"presets untouched", named("web", "nginx:1"), kDefaultsPod},
        {"deployment at three replicas, every block shifted", deployment, kDeployment},
        {"pod with env, ports and only a memory limit", blocks, kPodBlocks},
        {"no resources: no block and no trailing empty line", bare, kNoResources},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto text = ui::operations::podtools::generatePodManifest(c.form);
        // Must stop the test on failure, because the next lines dereference the result.
        ASSERT_TRUE(text.ok()) << text.error().text();
        EXPECT_EQ(*text, c.golden);
        // Equal text alone would not show that the golden itself is well formed. Parsing it proves
        // that the indentation puts each block under the intended parent.
        auto doc = base::parseYaml(*text);
        ASSERT_TRUE(doc.ok()) << doc.error().text();
        // A Deployment wraps the pod spec in its template while a Pod has it directly under /spec.
        // Picking the node here lets both kinds share the security checks below.
        const bool isDeployment = doc->at_pointer("/kind").as_string() == "Deployment";
        const value& podSpec =
            isDeployment ? doc->at_pointer("/spec/template/spec") : doc->at_pointer("/spec");
        EXPECT_EQ(podSpec.at_pointer("/securityContext/runAsNonRoot"), value(true));
        EXPECT_EQ(podSpec.at_pointer("/securityContext/seccompProfile/type"),
                  value("RuntimeDefault"));
        const value& container = podSpec.at_pointer("/containers/0");
        EXPECT_EQ(container.at_pointer("/securityContext/allowPrivilegeEscalation"), value(false));
        EXPECT_EQ(container.at_pointer("/securityContext/capabilities/drop/0"), value("ALL"));
        if (isDeployment) {
            // Compared with a number, not a string: replicas is written without quotes, unlike the
            // env and label values.
            EXPECT_EQ(doc->at_pointer("/spec/replicas"), value(3));
            EXPECT_EQ(doc->at_pointer("/spec/selector/matchLabels/app"), value("web"));
            EXPECT_EQ(doc->at_pointer("/spec/template/metadata/labels/app"), value("web"));
            // Values that look like numbers or booleans stay strings.
            EXPECT_EQ(container.at_pointer("/env/0/value"), value("8080"));
            EXPECT_EQ(container.at_pointer("/env/1/value"), value("true"));
            EXPECT_EQ(doc->at_pointer("/metadata/labels/version"), value("1.0"));
            EXPECT_EQ(container.at_pointer("/resources/requests/cpu"), value("100m"));
            EXPECT_EQ(container.at_pointer("/resources/limits/memory"), value("512Mi"));
        }
    }
}

// A replica text that is no whole number once made a Pod without a word.
TEST(PodManifest, ReplicasPickPodOrDeploymentAndRefuseWhatIsNoWholeNumber) {
    // Zero and one both give a plain Pod, and a Deployment starts at two. Refused are a negative
    // number, trailing letters as in "2x", a fraction, an empty text and 99999999999, which does
    // not fit in 32 bits.
    const struct {
        const char* replicas;
        const char* kindLine;  // nullptr: refused
    } cases[] = {
        {"1", "kind: Pod\n"}, {"0", "kind: Pod\n"}, {" 2 ", "kind: Deployment\n"},
        {"-3", nullptr},      {"abc", nullptr},     {"2x", nullptr},
        {"", nullptr},        {"1.5", nullptr},     {"99999999999", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.replicas);
        ui::operations::podtools::PodCreatorForm f = named("web", "nginx:1");
        f.replicas = c.replicas;
        auto text = ui::operations::podtools::generatePodManifest(f);
        if (c.kindLine == nullptr) {
            ASSERT_FALSE(text.ok());
            // The message quotes the trimmed input, so an empty field reads: replicas "": must be
            // a whole number.
            EXPECT_EQ(text.error().text(), "replicas \"" +
                                               std::string(base::trimSpace(c.replicas)) +
                                               "\": must be a whole number");
            continue;
        }
        ASSERT_TRUE(text.ok()) << text.error().text();
        // kindLine ends in a newline, so the match covers the line to its end and not just the
        // start of a longer kind.
        EXPECT_NE(text->find(c.kindLine), std::string::npos);
    }
}

// A user's "app" label once came after the default one: two "app" keys, and a selector that
// did not match the template.
TEST(PodManifest, UserAppLabelTakesThePlaceOfTheDefault) {
    // In the row " app = custom \n" the line is trimmed first and then cut at "=". The key is
    // trimmed again to "app", which is why it replaces the default, but the value keeps the space
    // after the "=" and is " custom".
    const struct {
        const char* name;
        const char* replicas;
        const char* labels;
        const char* app;
        size_t labelCount;
    } cases[] = {
        {"deployment", "2", "tier=web\napp=custom", "custom", 2},
        {"pod", "1", " app = custom \n", " custom", 1},
        {"no app label", "2", "tier=web", "web", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ui::operations::podtools::PodCreatorForm f = named("web", "nginx:1");
        f.replicas = c.replicas;
        f.labels = c.labels;
        auto text = ui::operations::podtools::generatePodManifest(f);
        ASSERT_TRUE(text.ok()) << text.error().text();
        auto doc = base::parseYaml(*text);
        ASSERT_TRUE(doc.ok()) << doc.error().text();
        EXPECT_EQ(doc->at_pointer("/metadata/labels/app"), value(c.app));
        // The user's app label replaces the default instead of adding to it: "tier=web" with
        // "app=custom" makes two labels, and app alone makes one.
        EXPECT_EQ(doc->at_pointer("/metadata/labels").as_object().size(), c.labelCount);
        // A Pod has neither selector nor template, so the remaining checks hold for a Deployment
        // only.
        if (doc->at_pointer("/kind").as_string() != "Deployment") continue;
        // Kubernetes requires the selector to match the template's labels, so a custom app value
        // has to reach both places.
        EXPECT_EQ(doc->at_pointer("/spec/selector/matchLabels/app"), value(c.app));
        EXPECT_EQ(doc->at_pointer("/spec/template/metadata/labels/app"), value(c.app));
    }
}

TEST(PodManifest, PortWithEmptyProtocolKeepsTheEmptyValue) {
    ui::operations::podtools::PodCreatorForm f = named("web", "nginx:1");
    // The slash makes the difference: "8080" alone would get TCP, while "8080/" names an empty
    // protocol, which is written as it is.
    f.ports = "8080/";
    auto text = ui::operations::podtools::generatePodManifest(f);
    ASSERT_TRUE(text.ok());
    EXPECT_NE(text->find("    - containerPort: 8080\n      protocol: \n"), std::string::npos);
}

TEST(PodManifest, MissingNameContainerOrImageIsRefused) {
    const char* const kError = "pod name, container name, and image are required";
    // Each form lacks exactly one required field. A name of one space counts as missing, just like
    // the empty image.
    ui::operations::podtools::PodCreatorForm noName = named(" ", "nginx"),
                                             noImage = named("web", "");
    ui::operations::podtools::PodCreatorForm noContainer = named("web", "nginx");
    // The container has a preset, so it must be blanked on purpose to be missing.
    noContainer.container = "  ";
    for (const auto* f : {&noName, &noImage, &noContainer}) {
        auto text = ui::operations::podtools::generatePodManifest(*f);
        ASSERT_FALSE(text.ok());
        // One message covers all three fields; it does not tell which of them was missing.
        EXPECT_EQ(text.error().text(), kError);
    }
}

TEST(PodManifest, QuickApplyIsTheMinimalHardenedPod) {
    // The arguments are namespace, pod name, container and image, in that order. Unlike the
    // creator's text, this one has no labels, restart policy or resources, and it ends without an
    // empty line.
    const std::string text =
        ui::operations::podtools::quickApplyManifest("prod", "web-1", "app", "nginx:1");
    EXPECT_EQ(text,
              "apiVersion: v1\nkind: Pod\nmetadata:\n  name: web-1\n  namespace: prod\nspec:\n"
              "  securityContext:\n    runAsNonRoot: true\n    seccompProfile:\n"
              "      type: RuntimeDefault\n  containers:\n  - name: app\n    image: nginx:1\n"
              "    securityContext:\n      allowPrivilegeEscalation: false\n"
              "      capabilities:\n        drop: [\"ALL\"]\n");
    auto doc = base::parseYaml(text);
    ASSERT_TRUE(doc.ok()) << doc.error().text();
    EXPECT_EQ(doc->at_pointer("/spec/containers/0/image"), value("nginx:1"));
}

}  // namespace
