// The quick-resource manifests byte for byte, each read back as YAML, and the %q values that
// must reach the cluster unchanged.
#include "ui/operations/k8s/quick_templates.h"

#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.h"
#include "base/yaml.h"

namespace {

namespace json = base::json;
using ui::operations::k8s::QuickKind;

// Reports unreadable YAML together with its text and then returns a default value, so the caller's
// own comparisons can still run. The check is not fatal because googletest's ASSERT macros cannot
// be used in a function that returns a value.
json::value parsed(const std::string& text) {
    auto v = base::parseYaml(text);
    EXPECT_TRUE(v.ok()) << (v.ok() ? "" : v.error().text()) << "\n" << text;
    return v.ok() ? *v : json::value();
}

// at follows a path of object keys and array indices ("spec", "0") through v.
const json::value& at(const json::value& v, const std::vector<std::string>& path) {
    // Static, because the function returns a reference and this value must outlive the call. A
    // path that leads nowhere ends here, so a missing key shows up as a failed comparison and not
    // as an exception.
    static const json::value none;
    // Only the pointer moves; nothing is copied. The result refers into v, so a call on a
    // temporary, as in at(parsed(...), path), is valid only within the same full expression.
    const json::value* cur = &v;
    for (const auto& p : path) {
        // Keys are tried before indices, so digits such as "0" count as a key in an object and as
        // an index only in an array.
        if (cur->is_object() && cur->as_object().contains(p)) {
            cur = &cur->as_object().at(p);
        } else if (cur->is_array() && !p.empty() && std::isdigit(p[0]) &&
                   std::stoul(p) < cur->as_array().size()) {
            // The condition has checked that the step begins with a digit and lies below the array
            // size, so the index is in range.
            cur = &cur->as_array()[std::stoul(p)];
        } else {
            return none;
        }
    }
    return *cur;
}

// The pod and container settings shared by the expected workloads, indented for
// spec.template.spec. Container name and image are fixed here, so a case that appends this text
// must pass "app" and "nginx:1.25" as its fields. The CronJob nests deeper and spells the lines
// out.
const std::string kPodHardening =
    "      securityContext:\n"
    "        runAsNonRoot: true\n"
    "        seccompProfile:\n"
    "          type: RuntimeDefault\n"
    "      containers:\n"
    "      - name: app\n"
    "        image: nginx:1.25\n"
    "        securityContext:\n"
    "          allowPrivilegeEscalation: false\n"
    "          capabilities:\n"
    "            drop: [\"ALL\"]\n";

// Selector and pod labels carry the same value, as the API requires of a workload. The value is
// the name field, so cases that use this text must be named "web". It ends with the open spec key;
// pod settings such as kPodHardening or the hostNetwork line must follow directly.
const std::string kAppLabels =
    "  selector:\n"
    "    matchLabels:\n"
    "      app: \"web\"\n"
    "  template:\n"
    "    metadata:\n"
    "      labels:\n"
    "        app: \"web\"\n"
    "    spec:\n";

// One manifest to compare byte for byte. The fields are positional: namespace first and name
// second for every kind, then whatever the form of that kind asks for.
struct Golden {
    const char* name;
    QuickKind kind;
    std::vector<std::string> fields;
    std::string want;
};

// Free text such as data values, labels, hosts and schedules is expected in double quotes, while
// names, ports and counts stand bare. In the secret, the quote and the line feed are escaped
// within one line. The fifth DaemonSet field switches the host network: it is trimmed and compared
// without regard to case, so " TRUE " adds the hostNetwork line and "yes" does not.
std::vector<Golden> goldens() {
    return {
        {"configmap",
         ui::operations::k8s::kQuickConfigMap,
         {"prod", "settings", "port", "8080"},
         "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: settings\n  namespace: prod\n"
         "data:\n  port: \"8080\"\n"},
        {"configmap with an empty value",
         ui::operations::k8s::kQuickConfigMap,
         {"prod", "settings", "empty", ""},
         "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: settings\n  namespace: prod\n"
         "data:\n  empty: \"\"\n"},
        {"deployment",
         ui::operations::k8s::kQuickDeployment,
         {"prod", "web", "app", "nginx:1.25", "3"},
         "apiVersion: apps/v1\nkind: Deployment\nmetadata:\n  name: web\n  namespace: prod\n"
         "spec:\n  replicas: 3\n" +
             kAppLabels + kPodHardening},
        {"service",
         ui::operations::k8s::kQuickService,
         {"prod", "web", "web", "80", "http"},
         "apiVersion: v1\nkind: Service\nmetadata:\n  name: web\n  namespace: prod\n"
         "spec:\n  selector:\n    app: \"web\"\n  ports:\n  - protocol: TCP\n    port: 80\n"
         "    targetPort: http\n"},
        {"secret",
         ui::operations::k8s::kQuickSecret,
         {"prod", "creds", "password", "s3\"cr\net"},
         "apiVersion: v1\nkind: Secret\nmetadata:\n  name: creds\n  namespace: prod\n"
         "type: Opaque\nstringData:\n  password: \"s3\\\"cr\\net\"\n"},
        {"ingress",
         ui::operations::k8s::kQuickIngress,
         {"prod", "web", "example.com", "/", "web", "80"},
         "apiVersion: networking.k8s.io/v1\nkind: Ingress\nmetadata:\n  name: web\n"
         "  namespace: prod\nspec:\n  rules:\n  - host: \"example.com\"\n    http:\n      paths:\n"
         "      - path: /\n        pathType: Prefix\n        backend:\n          service:\n"
         "            name: web\n            port:\n              number: 80\n"},
        {"rolebinding",
         ui::operations::k8s::kQuickRoleBinding,
         {"prod", "read", "ci", "tools", "ClusterRole", "view"},
         "apiVersion: rbac.authorization.k8s.io/v1\nkind: RoleBinding\nmetadata:\n  name: read\n"
         "  namespace: prod\nsubjects:\n- kind: ServiceAccount\n  name: ci\n  namespace: tools\n"
         "roleRef:\n  apiGroup: rbac.authorization.k8s.io\n  kind: ClusterRole\n  name: view\n"},
        {"networkpolicy",
         ui::operations::k8s::kQuickNetworkPolicy,
         {"prod", "web-np", "app", "web", "10.0.0.0/8", "0.0.0.0/0", "443", "53"},
         "apiVersion: networking.k8s.io/v1\nkind: NetworkPolicy\nmetadata:\n  name: web-np\n"
         "  namespace: prod\nspec:\n  podSelector:\n    matchLabels:\n      app: \"web\"\n"
         "  policyTypes:\n  - Ingress\n  - Egress\n  ingress:\n  - from:\n    - ipBlock:\n"
         "        cidr: 10.0.0.0/8\n    ports:\n    - protocol: TCP\n      port: 443\n"
         "  egress:\n  - to:\n    - ipBlock:\n        cidr: 0.0.0.0/0\n    ports:\n"
         "    - protocol: TCP\n      port: 53\n"},
        {"statefulset: serviceName before replicas",
         ui::operations::k8s::kQuickStatefulSet,
         {"prod", "web", "app", "nginx:1.25", "2", "web-headless"},
         "apiVersion: apps/v1\nkind: StatefulSet\nmetadata:\n  name: web\n  namespace: prod\n"
         "spec:\n  serviceName: web-headless\n  replicas: 2\n" +
             kAppLabels + kPodHardening},
        {"daemonset without host network",
         ui::operations::k8s::kQuickDaemonSet,
         {"prod", "web", "app", "nginx:1.25", "yes"},
         "apiVersion: apps/v1\nkind: DaemonSet\nmetadata:\n  name: web\n  namespace: prod\n"
         "spec:\n" +
             kAppLabels + kPodHardening},
        {"daemonset with host network",
         ui::operations::k8s::kQuickDaemonSet,
         {"prod", "web", "app", "nginx:1.25", " TRUE "},
         "apiVersion: apps/v1\nkind: DaemonSet\nmetadata:\n  name: web\n  namespace: prod\n"
         "spec:\n" +
             kAppLabels + "      hostNetwork: true\n" + kPodHardening},
        {"job",
         ui::operations::k8s::kQuickJob,
         {"prod", "once", "app", "nginx:1.25", "1", "2", "4"},
         "apiVersion: batch/v1\nkind: Job\nmetadata:\n  name: once\n  namespace: prod\n"
         "spec:\n  completions: 1\n  parallelism: 2\n  backoffLimit: 4\n  template:\n"
         "    spec:\n      restartPolicy: OnFailure\n" +
             kPodHardening},
        {"cronjob",
         ui::operations::k8s::kQuickCronJob,
         {"prod", "nightly", "*/5 * * * \"x\"", "app", "nginx:1.25", "Forbid"},
         "apiVersion: batch/v1\nkind: CronJob\nmetadata:\n  name: nightly\n  namespace: prod\n"
         "spec:\n  schedule: \"*/5 * * * \\\"x\\\"\"\n  concurrencyPolicy: Forbid\n"
         "  jobTemplate:\n    spec:\n      template:\n        spec:\n"
         "          restartPolicy: OnFailure\n"
         "          securityContext:\n            runAsNonRoot: true\n"
         "            seccompProfile:\n              type: RuntimeDefault\n"
         "          containers:\n          - name: app\n            image: nginx:1.25\n"
         "            securityContext:\n              allowPrivilegeEscalation: false\n"
         "              capabilities:\n                drop: [\"ALL\"]\n"},
    };
}

// Compares the text first and then its meaning. The name and namespace checks can serve all kinds
// because fields 0 and 1 have the same role in each of them.
TEST(QuickTemplates, GoldenManifestsReadBack) {
    for (const auto& g : goldens()) {
        SCOPED_TRACE(g.name);
        const std::string got = ui::operations::k8s::quickManifest(g.kind, g.fields);
        EXPECT_EQ(got, g.want);
        json::value v = parsed(got);
        // The forms are indexed by the enum value, so their order must follow the order of
        // QuickKind. A form out of place would give another kind name here.
        EXPECT_EQ(at(v, {"kind"}), json::value(ui::operations::k8s::quickForms()[g.kind].kind));
        EXPECT_EQ(at(v, {"metadata", "name"}), json::value(g.fields[1]));
        EXPECT_EQ(at(v, {"metadata", "namespace"}), json::value(g.fields[0]));
    }
}

TEST(QuickTemplates, EveryKindHasATemplateAndAForm) {
    // Fatal, because the loop below indexes the forms up to kQuickKindCount and would run past the
    // end of a shorter table.
    ASSERT_EQ(ui::operations::k8s::quickForms().size(),
              static_cast<size_t>(ui::operations::k8s::kQuickKindCount));
    for (int k = 0; k < ui::operations::k8s::kQuickKindCount; ++k) {
        const auto& f = ui::operations::k8s::quickForms()[k];
        SCOPED_TRACE(f.kind);
        // Labels and presets belong together by position, so their counts must agree.
        EXPECT_EQ(f.labels.size(), f.presets.size());
        EXPECT_LE(f.required, f.labels.size());
        // The golden cases rely on these two positions when they read the namespace and the name
        // from fields 0 and 1.
        EXPECT_EQ(f.labels[0], "Namespace");
        EXPECT_EQ(f.labels[1], "Name");
        // One value per label is what the form would deliver. "x" goes into the numeric fields
        // too: the template inserts text without checking it, and the result must still parse and
        // name the right kind.
        std::vector<std::string> fields(f.labels.size(), "x");
        EXPECT_EQ(at(parsed(ui::operations::k8s::quickManifest(static_cast<QuickKind>(k), fields)),
                     {"kind"}),
                  json::value(f.kind));
    }
}

// Regression: label, selector and data values that look like numbers or booleans were read
// back as such and refused by the API server; a wildcard host read as a YAML alias.
TEST(QuickTemplates, StringValuesStayStrings) {
    // The path leads to the value in the parsed manifest; "0" in the ingress path picks the first
    // rule of an array.
    const struct {
        const char* name;
        QuickKind kind;
        std::vector<std::string> fields;
        std::vector<std::string> path;
        std::string want;
    } cases[] = {
        {"configmap value",
         ui::operations::k8s::kQuickConfigMap,
         {"d", "c", "k", "true"},
         {"data", "k"},
         "true"},
        {"secret value",
         ui::operations::k8s::kQuickSecret,
         {"d", "s", "k", "1.0"},
         {"stringData", "k"},
         "1.0"},
        {"service selector",
         ui::operations::k8s::kQuickService,
         {"d", "s", "8080", "80", "80"},
         {"spec", "selector", "app"},
         "8080"},
        {"deployment labels",
         ui::operations::k8s::kQuickDeployment,
         {"d", "123", "c", "i", "1"},
         {"spec", "template", "metadata", "labels", "app"},
         "123"},
        {"wildcard ingress host",
         ui::operations::k8s::kQuickIngress,
         {"d", "i", "*.example.com", "/", "web", "80"},
         {"spec", "rules", "0", "host"},
         "*.example.com"},
        {"networkpolicy selector",
         ui::operations::k8s::kQuickNetworkPolicy,
         {"d", "n", "tier", "yes", "0.0.0.0/0", "0.0.0.0/0", "443", "443"},
         {"spec", "podSelector", "matchLabels", "tier"},
         "yes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The expected value is a JSON string, so the comparison checks the type as well as the
        // text: an unquoted true would read back as a boolean and differ from "true".
        EXPECT_EQ(at(parsed(ui::operations::k8s::quickManifest(c.kind, c.fields)), c.path),
                  json::value(c.want));
    }
    // Numbers typed into numeric fields stay numbers.
    json::value d = parsed(ui::operations::k8s::quickManifest(ui::operations::k8s::kQuickDeployment,
                                                              {"d", "n", "c", "i", "3"}));
    // The opposite case: replicas is written without quotes and must compare equal to the number
    // 3, not to the string "3".
    EXPECT_EQ(at(d, {"spec", "replicas"}), json::value(3));
}

// %q texts that must arrive exactly as typed once the YAML is read back.
TEST(QuickTemplates, QuotedValuesReadBackExactly) {
    // value is the text as typed and quoted is its spelling in the manifest. The raw string
    // literals hold that spelling as it is, so the backslashes in them are the ones expected in
    // the YAML.
    const struct {
        const char* name;
        std::string value, quoted;
    } cases[] = {
        {"double quote", "say \"hi\"", R"("say \"hi\"")"},
        {"backslash", R"(C:\temp\)", R"("C:\\temp\\")"},
        {"line feed", "a\nb", R"("a\nb")"},
        {"tab", "a\tb", R"("a\tb")"},
        {"carriage return and bell", "\r\a", R"("\r\a")"},
        {"other control character", std::string("x\x01y"), R"("x\x01y")"},
        {"escape character", "\x1b[0m", R"("\x1b[0m")"},
        {"non-ASCII stays", "grüße 日本", "\"grüße 日本\""},
        {"non-printable code point", "a\u00adb", R"("a\u00adb")"},
        {"empty", "", R"("")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string yaml = ui::operations::k8s::quickManifest(
            ui::operations::k8s::kQuickConfigMap, {"d", "c", "k", c.value});
        // The key in front and the line feed behind pin the whole line, so the value cannot spill
        // onto a second line or carry extra text.
        EXPECT_NE(yaml.find("  k: " + c.quoted + "\n"), std::string::npos) << yaml;
        // The check above fixes the spelling, this one the meaning: an escape that the YAML reader
        // understood differently would pass the first and fail here.
        EXPECT_EQ(at(parsed(yaml), {"data", "k"}), json::value(c.value));
    }
}

// %s inserts a value as it is and %q inserts it in double quotes. Values are used up in order, and
// inserted text is not scanned again: "%s %s" filled with "%q" and "%s" gives "%q %s". With no
// value left, %s gives nothing and %q gives an empty pair of quotes. Other percent signs are plain
// text.
TEST(QuickTemplates, FillTemplate) {
    const struct {
        const char* name;
        std::string tmpl;
        std::vector<std::string> values;
        std::string want;
    } cases[] = {
        {"in order", "%s=%q;", {"a", "b"}, "a=\"b\";"},
        {"values are not read as placeholders", "%s %s", {"%q", "%s"}, "%q %s"},
        {"missing values are empty", "[%s][%q]", {}, "[][\"\"]"},
        {"other percent signs stay", "100% %d %", {}, "100% %d %"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ui::operations::k8s::fillTemplate(c.tmpl, c.values), c.want);
    }
}

// Regression: the value was cut out of a text line, so block and escaped values came back
// corrupted and the next Apply wrote them wrong.
TEST(QuickTemplates, ConfigMapDataValue) {
    // The lookup works on the parsed document and only below data, so the top-level key "kind" is
    // not found. A block value loses its indentation but keeps its line breaks, the last one
    // included. A number comes back as text, 8080 as "8080". Unreadable YAML gives no value, just
    // like a missing key.
    const struct {
        const char* name;
        std::string yaml, key;
        std::optional<std::string> want;
    } cases[] = {
        {"plain", "data:\n  key: value\n", "key", "value"},
        {"escaped", "data:\n  k: \"a \\\"b\\\"\\n\"\n", "k", "a \"b\"\n"},
        {"block", "data:\n  conf: |\n    x: 1\n    y: 2\n", "conf", "x: 1\ny: 2\n"},
        {"quoted blanks kept", "data:\n  k: \"  padded \"\n", "k", "  padded "},
        {"a key outside data is not taken", "kind: ConfigMap\ndata:\n  a: b\n", "kind",
         std::nullopt},
        {"number in its printed form", "data:\n  port: 8080\n", "port", "8080"},
        {"missing key", "data:\n  a: b\n", "c", std::nullopt},
        {"no data", "kind: ConfigMap\n", "kind", std::nullopt},
        {"unreadable text", "data: [\n", "data", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Comparing optionals keeps "no such key" apart from a key whose value is an empty string.
        EXPECT_EQ(ui::operations::k8s::configMapDataValue(c.yaml, c.key), c.want);
    }
    // A value written by the template reads back unchanged.
    const std::string v = "line1\n\t\"two\"\\";
    // The round trip combines a line feed, a tab, quotes and a final backslash. If the backslash
    // were not escaped, it would escape the closing quote and make the manifest unreadable.
    EXPECT_EQ(ui::operations::k8s::configMapDataValue(
                  ui::operations::k8s::quickManifest(ui::operations::k8s::kQuickConfigMap,
                                                     {"d", "c", "k", v}),
                  "k"),
              v);
}

// The argument is the number of blanks before the first line, and each nested level adds two. The
// expected manifests hold the same blocks at other depths: the pod part at 6 and the container
// part at 8, or at 10 and 12 in the CronJob.
TEST(QuickTemplates, PodHardeningIndents) {
    EXPECT_EQ(ui::operations::k8s::podHardeningPod(2),
              "  securityContext:\n    runAsNonRoot: true\n    seccompProfile:\n"
              "      type: RuntimeDefault\n");
    // The container part is a separate function because it belongs under the container entry,
    // while the other part belongs to the pod spec.
    EXPECT_EQ(ui::operations::k8s::podHardeningContainer(4),
              "    securityContext:\n      allowPrivilegeEscalation: false\n"
              "      capabilities:\n        drop: [\"ALL\"]\n");
}

}  // namespace
