// The quick-resource manifest templates, the pod hardening block and their substitution helper.
#include "ui/operations/k8s/quick_templates.h"

#include <array>

#include "base/json.h"
#include "base/textfmt.h"
#include "base/yaml.h"

namespace ui::operations::k8s {

// Replaces placeholders from left to right in a single pass: "%s" inserts the next value as it is,
// "%q" passes it through base::quote. Inserted text is not scanned again, so a value that itself
// contains "%s" uses up no further value. A placeholder without a value becomes empty text,
// surplus values are ignored, and a "%" before another character is copied.
std::string fillTemplate(std::string_view tmpl, const std::vector<std::string>& values) {
    std::string out;
    out.reserve(tmpl.size() + 64);
    size_t next = 0;
    for (size_t i = 0; i < tmpl.size(); ++i) {
        char c = tmpl[i];
        if (c == '%' && i + 1 < tmpl.size() && (tmpl[i + 1] == 's' || tmpl[i + 1] == 'q')) {
            std::string_view v = next < values.size() ? std::string_view(values[next]) : "";
            ++next;
            if (tmpl[i + 1] == 's')
                out.append(v);
            else
                out += base::quote(v);
            // Skips the placeholder's letter, which would otherwise be copied after the value.
            ++i;
            continue;
        }
        out.push_back(c);
    }
    return out;
}

// The indent is the column of the securityContext key and must not be negative, since the cast
// would turn it into a huge length. Each line ends in a newline, so the block can be joined
// directly to the next one.
std::string podHardeningPod(int indent) {
    const std::string i(static_cast<size_t>(indent), ' ');
    return i + "securityContext:\n" + i + "  runAsNonRoot: true\n" + i + "  seccompProfile:\n" + i +
           "    type: RuntimeDefault\n";
}

// The indent must be the column of the container's own keys, such as image, or YAML would attach
// the block to another parent. With indent 8, capabilities lands at column 10 and drop at column
// 12.
std::string podHardeningContainer(int indent) {
    const std::string i(static_cast<size_t>(indent), ' ');
    return i + "securityContext:\n" + i + "  allowPrivilegeEscalation: false\n" + i +
           "  capabilities:\n" + i + "    drop: [\"ALL\"]\n";
}

namespace {

// Template is a manifest text with "%s"/"%q" placeholders and, per placeholder, the index of the
// form field that fills it (a field may fill several).
struct Template {
    std::string text;
    // Entry n names the form field for the n-th placeholder of the whole text, counting those that
    // come from kMeta, kAppLabels and podSpec. A list that is too short leaves blanks in the
    // manifest without an error, so text and list have to change together.
    std::vector<size_t> fields;
};

// Field rows shared by every form.
constexpr size_t kNs = 0, kName = 1;

// Name comes before namespace here, while the forms ask for Namespace first. That is why the index
// lists start with kName, kNs.
const std::string kMeta = "metadata:\n  name: %s\n  namespace: %s\n";

// podSpec is the part of a workload's pod spec from its hardening to the container, with the
// pod's keys at indent blanks; Container and Image fill it.
std::string podSpec(int indent) {
    // With indent 6, containers and its "- name" item start at column 6, while image and the
    // container's securityContext start at column 8. The extra 2 passed for the container covers
    // the width of "- ".
    const std::string i(static_cast<size_t>(indent), ' ');
    return podHardeningPod(indent) + i + "containers:\n" + i + "- name: %s\n" + i +
           "  image: %s\n" + podHardeningContainer(indent + 2);
}

// appLabels is a workload's selector and pod template labels, both app = Name, up to the pod
// template's "spec:".
const std::string kAppLabels =
    "  selector:\n"
    "    matchLabels:\n"
    "      app: %q\n"
    "  template:\n"
    "    metadata:\n"
    "      labels:\n"
    "        app: %q\n"
    "    spec:\n";

// The host network line has no placeholder, so one index list serves both variants. The name is
// used three times: for the metadata, the selector and the pod labels, of which the last two must
// agree for Kubernetes to accept the workload.
Template daemonSet(bool hostNetwork) {
    // Fields: Namespace, Name, Container, Image, HostNetwork.
    return {"apiVersion: apps/v1\nkind: DaemonSet\n" + kMeta + "spec:\n" + kAppLabels +
                (hostNetwork ? "      hostNetwork: true\n" : "") + podSpec(6),
            {kName, kNs, kName, kName, 2, 3}};
}

// Entries stand in QuickKind order, because quickManifest indexes the array with the kind. The
// DaemonSet slot is empty but has to stay, or Job and CronJob would each move to the wrong index.
const std::array<Template, kQuickKindCount>& templates() {
    // Built on the first call, when the file's string constants already exist; a namespace-scope
    // array in another file could not count on that. Index lists follow the text, not the form:
    // Deployment has field 4 (Replicas) third because replicas stands above the labels, and
    // NetworkPolicy has 4, 6, 5, 7 because each CIDR is followed by its port. CronJob calls
    // podSpec(10) instead of podSpec(6) since its pod spec is nested four columns deeper.
    static const std::array<Template, kQuickKindCount> t = {{
        // ConfigMap: Namespace, Name, Key, Value.
        {"apiVersion: v1\nkind: ConfigMap\n" + kMeta + "data:\n  %s: %q\n", {kName, kNs, 2, 3}},
        // Deployment: Namespace, Name, Container, Image, Replicas.
        {"apiVersion: apps/v1\nkind: Deployment\n" + kMeta + "spec:\n  replicas: %s\n" +
             kAppLabels + podSpec(6),
         {kName, kNs, 4, kName, kName, 2, 3}},
        // Service: Namespace, Name, Selector app, Port, Target Port.
        {"apiVersion: v1\nkind: Service\n" + kMeta +
             "spec:\n"
             "  selector:\n"
             "    app: %q\n"
             "  ports:\n"
             "  - protocol: TCP\n"
             "    port: %s\n"
             "    targetPort: %s\n",
         {kName, kNs, 2, 3, 4}},
        // Secret: Namespace, Name, Key, Value.
        {"apiVersion: v1\nkind: Secret\n" + kMeta + "type: Opaque\nstringData:\n  %s: %q\n",
         {kName, kNs, 2, 3}},
        // Ingress: Namespace, Name, Host, Path, Service, Service Port. The host is quoted: a
        // wildcard host ("*.example.com") would otherwise read as a YAML alias.
        {"apiVersion: networking.k8s.io/v1\nkind: Ingress\n" + kMeta +
             "spec:\n"
             "  rules:\n"
             "  - host: %q\n"
             "    http:\n"
             "      paths:\n"
             "      - path: %s\n"
             "        pathType: Prefix\n"
             "        backend:\n"
             "          service:\n"
             "            name: %s\n"
             "            port:\n"
             "              number: %s\n",
         {kName, kNs, 2, 3, 4, 5}},
        // RoleBinding: Namespace, Name, ServiceAccount, SA Namespace, Role Kind, Role Name.
        {"apiVersion: rbac.authorization.k8s.io/v1\nkind: RoleBinding\n" + kMeta +
             "subjects:\n"
             "- kind: ServiceAccount\n"
             "  name: %s\n"
             "  namespace: %s\n"
             "roleRef:\n"
             "  apiGroup: rbac.authorization.k8s.io\n"
             "  kind: %s\n"
             "  name: %s\n",
         {kName, kNs, 2, 3, 4, 5}},
        // NetworkPolicy: Namespace, Name, Selector Key, Selector Value, Ingress CIDR,
        // Egress CIDR, Ingress Port, Egress Port.
        {"apiVersion: networking.k8s.io/v1\nkind: NetworkPolicy\n" + kMeta +
             "spec:\n"
             "  podSelector:\n"
             "    matchLabels:\n"
             "      %s: %q\n"
             "  policyTypes:\n"
             "  - Ingress\n"
             "  - Egress\n"
             "  ingress:\n"
             "  - from:\n"
             "    - ipBlock:\n"
             "        cidr: %s\n"
             "    ports:\n"
             "    - protocol: TCP\n"
             "      port: %s\n"
             "  egress:\n"
             "  - to:\n"
             "    - ipBlock:\n"
             "        cidr: %s\n"
             "    ports:\n"
             "    - protocol: TCP\n"
             "      port: %s\n",
         {kName, kNs, 2, 3, 4, 6, 5, 7}},
        // StatefulSet: Namespace, Name, Container, Image, Replicas, Service Name.
        {"apiVersion: apps/v1\nkind: StatefulSet\n" + kMeta +
             "spec:\n  serviceName: %s\n  replicas: %s\n" + kAppLabels + podSpec(6),
         {kName, kNs, 5, 4, kName, kName, 2, 3}},
        // DaemonSet: chosen per call by the HostNetwork field.
        {},
        // Job: Namespace, Name, Container, Image, Completions, Parallelism, Backoff Limit.
        {"apiVersion: batch/v1\nkind: Job\n" + kMeta +
             "spec:\n"
             "  completions: %s\n"
             "  parallelism: %s\n"
             "  backoffLimit: %s\n"
             "  template:\n"
             "    spec:\n"
             "      restartPolicy: OnFailure\n" +
             podSpec(6),
         {kName, kNs, 4, 5, 6, 2, 3}},
        // CronJob: Namespace, Name, Schedule, Container, Image, Concurrency Policy.
        {"apiVersion: batch/v1\nkind: CronJob\n" + kMeta +
             "spec:\n"
             "  schedule: %q\n"
             "  concurrencyPolicy: %s\n"
             "  jobTemplate:\n"
             "    spec:\n"
             "      template:\n"
             "        spec:\n"
             "          restartPolicy: OnFailure\n" +
             podSpec(10),
         {kName, kNs, 2, 5, 3, 4}},
    }};
    return t;
}

}  // namespace

// One row per kind, in QuickKind order, since callers index the list with the kind just as they do
// the templates. Label order is a contract: the template index lists and checkFields refer to
// fields by position, and the first two must remain Namespace and Name for Load and for the
// replace question.
const std::vector<QuickFormSpec>& quickForms() {
    // The number in each row says how many leading fields must be filled. It is one less than the
    // label count for ConfigMap and Secret, whose Value may be empty, and for DaemonSet, where a
    // blank HostNetwork means no host network. Some texts also act as keys: buildQuickForm
    // compares the kinds "Secret" and "NetworkPolicy" and the label "Value" to choose the password
    // echo and the extra button.
    static const std::vector<QuickFormSpec> forms = {
        {"ConfigMap",
         "configmaps",
         {"Namespace", "Name", "Key", "Value"},
         {"default", "", "", ""},
         3,
         "Set configmap namespace/name/key",
         "Apply configmap failed",
         "ConfigMap applied"},
        {"Deployment",
         "deployments",
         {"Namespace", "Name", "Container", "Image", "Replicas"},
         {"default", "", "", "", ""},
         5,
         "Set deployment namespace/name/container/image/replicas",
         "Apply deployment failed",
         "Deployment applied"},
        {"Service",
         "services",
         {"Namespace", "Name", "Selector app", "Port", "Target Port"},
         {"default", "", "", "", ""},
         5,
         "Set service namespace/name/selector/ports",
         "Apply service failed",
         "Service applied"},
        {"Secret",
         "secrets",
         {"Namespace", "Name", "Key", "Value"},
         {"default", "", "", ""},
         3,
         "Set secret namespace/name/key",
         "Apply secret failed",
         "Secret applied"},
        {"Ingress",
         "ingresses",
         {"Namespace", "Name", "Host", "Path", "Service", "Service Port"},
         {"default", "", "", "", "", ""},
         6,
         "Set ingress namespace/name/host/path/service/port",
         "Apply ingress failed",
         "Ingress applied"},
        {"RoleBinding",
         "rolebindings",
         {"Namespace", "Name", "ServiceAccount", "SA Namespace", "Role Kind", "Role Name"},
         {"default", "", "", "", "", ""},
         6,
         "Set rolebinding namespace/name/sa/role",
         "Apply rolebinding failed",
         "RoleBinding applied"},
        {"NetworkPolicy",
         "networkpolicies",
         {"Namespace", "Name", "Selector Key", "Selector Value", "Ingress CIDR", "Egress CIDR",
          "Ingress Port", "Egress Port"},
         {"default", "", "app", "", "0.0.0.0/0", "0.0.0.0/0", "443", "443"},
         8,
         "Set networkpolicy namespace/name/selectors/cidrs/ports",
         "Apply networkpolicy failed",
         "NetworkPolicy applied"},
        {"StatefulSet",
         "statefulsets",
         {"Namespace", "Name", "Container", "Image", "Replicas", "Service Name"},
         {"default", "", "", "", "", ""},
         6,
         "Set statefulset namespace/name/container/image/replicas/serviceName",
         "Apply statefulset failed",
         "StatefulSet applied"},
        {"DaemonSet",
         "daemonsets",
         {"Namespace", "Name", "Container", "Image", "HostNetwork (true/false)"},
         {"default", "", "", "", ""},
         4,
         "Set daemonset namespace/name/container/image",
         "Apply daemonset failed",
         "DaemonSet applied"},
        {"Job",
         "jobs",
         {"Namespace", "Name", "Container", "Image", "Completions", "Parallelism", "Backoff Limit"},
         {"default", "", "", "", "", "", ""},
         7,
         "Set job namespace/name/container/image/completions/parallelism/backoff",
         "Apply job failed",
         "Job applied"},
        {"CronJob",
         "cronjobs",
         {"Namespace", "Name", "Schedule", "Container", "Image", "Concurrency Policy"},
         {"default", "", "", "", "", ""},
         6,
         "Set cronjob namespace/name/schedule/container/image/concurrency",
         "Apply cronjob failed",
         "CronJob applied"},
    };
    return forms;
}

std::string quickManifest(QuickKind kind, const std::vector<std::string>& fields) {
    // A missing field counts as empty, so a short list gives blanks in the manifest rather than a
    // read past the end.
    auto field = [&](size_t i) { return i < fields.size() ? fields[i] : std::string(); };
    // Both branches yield a Template by value, and binding it to the const reference keeps it
    // alive until the function returns. HostNetwork counts as set for "true" in any letter case,
    // with blanks around it allowed; other texts, such as "yes" or "1", leave the line out.
    const Template& t = kind == kQuickDaemonSet
                            ? daemonSet(base::toLower(base::trimSpace(field(4))) == "true")
                            : templates()[static_cast<size_t>(kind)];
    std::vector<std::string> values;
    values.reserve(t.fields.size());
    // Turns form order into placeholder order. A Deployment with the fields default, web, app,
    // nginx, 3 and the indexes 1, 0, 4, 1, 1, 2, 3 gives web, default, 3, web, web, app, nginx.
    for (size_t f : t.fields) values.push_back(field(f));
    return fillTemplate(t.text, values);
}

// Reads one entry of the top-level data map from any YAML text and does not check the kind. Text
// that does not parse, a missing or non-map data and an absent key all give nullopt, so the caller
// can tell "no value" from an empty one.
std::optional<std::string> configMapDataValue(std::string_view text, const std::string& key) {
    auto doc = base::parseYaml(text);
    if (!doc.ok() || !doc->is_object()) return std::nullopt;
    const auto* data = doc->as_object().if_contains("data");
    if (data == nullptr || !data->is_object()) return std::nullopt;
    // The key is matched as a whole, so a name with dots such as "app.conf" is one key and not a
    // path.
    const auto* v = data->as_object().if_contains(key);
    // A null, list or map has no single text that a one-line field could show.
    if (v == nullptr || v->is_null() || v->is_structured()) return std::nullopt;
    // Strings are returned directly because writing them as JSON would add quotes and escapes. The
    // copy is needed as the parsed document ends with this function.
    if (v->is_string()) return std::string(v->as_string());
    // What remains are numbers and booleans written without quotes, so 3 comes back as the text 3
    // and true as the text true.
    return base::writeJson(*v);
}

}  // namespace ui::operations::k8s
