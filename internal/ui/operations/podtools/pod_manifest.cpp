// The manifests that Pod Tools generates: the Quick Apply pod and the advanced creator's Pod or
// Deployment, built by text substitution into fixed templates.
#include "ui/operations/podtools/pod_manifest.h"

#include <string_view>
#include <vector>

#include "base/textfmt.h"
#include "ui/operations/k8s/quick_templates.h"

namespace ui::operations::podtools {

namespace {

std::string trimmed(std::string_view s) {
    return std::string(base::trimSpace(s));
}

// nonEmptyLines returns the trimmed lines of text that hold anything.
std::vector<std::string> nonEmptyLines(std::string_view text) {
    std::vector<std::string> out;
    size_t start = 0;
    // The loop also runs with start equal to the size, where substr gives an empty line that is
    // skipped. That covers empty text and text ending in a line feed; start then moves past the
    // size and the loop ends.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string line = trimmed(text.substr(start, end - start));
        if (!line.empty()) out.push_back(std::move(line));
        start = end + 1;
    }
    return out;
}

// Turns each "KEY=value" line into a two-line list item indented for the Pod template; the
// Deployment passes the result through shift. The first "=" splits, so "OPTS=a=b" gives the name
// OPTS and the value "a=b". A line without "=" is dropped without an error.
std::string envFragment(std::string_view text) {
    std::string out;
    for (const auto& line : nonEmptyLines(text)) {
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        out += "    - name: " + line.substr(0, eq) + "\n";
        out += "      value: " + base::quote(line.substr(eq + 1)) + "\n";
    }
    return out;
}

// Falls back to TCP when no protocol is typed: "80" gives port 80 and TCP, "53/udp" gives port 53
// and UDP. The port stays text throughout.
std::string portsFragment(std::string_view text) {
    std::string out;
    for (const auto& line : nonEmptyLines(text)) {
        size_t slash = line.find('/');
        std::string port = slash == std::string::npos ? line : line.substr(0, slash);
        std::string protocol =
            slash == std::string::npos ? "TCP" : base::toUpper(line.substr(slash + 1));
        out += "    - containerPort: " + port + "\n";
        out += "      protocol: " + protocol + "\n";
    }
    return out;
}

// Labels are the labels fragment and the value of its "app" label, which the Deployment's
// selector must match.
struct Labels {
    std::string fragment;
    std::string app;
};

// labelsFragment writes "app" first: the pod name, or the user's own "app" label in its place,
// since a second "app" key would leave the selector matching only one of them.
Labels labelsFragment(const std::string& podName, std::string_view text) {
    Labels out{"", podName};
    std::string rest;
    for (const auto& line : nonEmptyLines(text)) {
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        // The key is trimmed for this comparison, so "app =web" also counts as the app label. With
        // several such lines the last one wins, and none of them reaches rest, which keeps the key
        // single.
        if (trimmed(key) == "app")
            out.app = value;
        else
            rest += "    " + key + ": " + base::quote(value) + "\n";
    }
    // Written after the loop because the app value is settled only then: for pod "web" with the
    // lines "tier=db" and "app=api", the fragment is app "api" followed by tier "db".
    out.fragment = "    app: " + base::quote(out.app) + "\n" + rest;
    return out;
}

// parseReplicas reads the replica count, a whole number no larger than Kubernetes takes.
base::Result<std::int64_t> parseReplicas(const std::string& typed) {
    const std::string text = trimmed(typed);
    // std::stoll throws on empty text and on overflow, so both are ruled out before it runs: ten
    // digits are at most 9999999999, which fits in 64 bits. Signs are not digits, so "-1" and "+2"
    // are refused.
    bool digits = !text.empty() && text.size() <= 10;
    for (char c : text) digits = digits && c >= '0' && c <= '9';
    if (!digits || std::stoll(text) > 2147483647)
        return base::Error("replicas " + base::quote(text) + ": must be a whole number",
                           base::ErrorKind::Invalid);
    return std::stoll(text);
}

std::string resourcesFragment(const PodCreatorForm& f) {
    const std::string cpuReq = trimmed(f.cpuRequest), cpuLim = trimmed(f.cpuLimit);
    const std::string memReq = trimmed(f.memoryRequest), memLim = trimmed(f.memoryLimit);
    // With all four fields blank the key is left out whole. Otherwise block writes a sub-block
    // only where it has a value: a cpu limit of "500m" alone gives limits without requests.
    if (cpuReq.empty() && cpuLim.empty() && memReq.empty() && memLim.empty()) return "";
    std::string out = "    resources:\n";
    auto block = [&out](const char* name, const std::string& cpu, const std::string& mem) {
        if (cpu.empty() && mem.empty()) return;
        out += std::string("      ") + name + ":\n";
        if (!cpu.empty()) out += "        cpu: " + cpu + "\n";
        if (!mem.empty()) out += "        memory: " + mem + "\n";
    };
    block("requests", cpuReq, memReq);
    block("limits", cpuLim, memLim);
    return out;
}

// shift moves a pod-level fragment into a Deployment's template: each run of four leading blanks
// becomes eight. Only the indentation moves, so a value holding blanks is kept as typed.
std::string shift(std::string_view fragment) {
    std::string out;
    size_t start = 0;
    while (start < fragment.size()) {
        size_t end = fragment.find('\n', start);
        if (end == std::string_view::npos) end = fragment.size() - 1;
        std::string_view line = fragment.substr(start, end - start + 1);
        size_t blanks = line.find_first_not_of(' ');
        if (blanks == std::string_view::npos) blanks = line.size();
        // 4 blanks become 8, 6 become 10 and 8 become 16. A resources block therefore goes from
        // 4/6/8 to 8/10/16: uneven steps, but the nesting that YAML reads stays the same.
        out += std::string((blanks / 4) * 8 + blanks % 4, ' ');
        out += line.substr(blanks);
        start = end + 1;
    }
    return out;
}

// containerTail holds the optional container blocks in their fixed order.
std::string containerTail(const std::string& env, const std::string& ports,
                          const std::string& resources, const std::string& indent) {
    std::string out;
    // The list items start at the same column as their key, which YAML allows, so indent has to
    // match the fragments: 4 for a Pod, 8 after shift.
    if (!env.empty()) out += indent + "env:\n" + env;
    if (!ports.empty()) out += indent + "ports:\n" + ports;
    if (!resources.empty()) out += resources + "\n";
    return out;
}

}  // namespace

base::Result<std::string> generatePodManifest(const PodCreatorForm& f) {
    std::string ns = trimmed(f.ns);
    const std::string name = trimmed(f.podName), container = trimmed(f.container);
    const std::string image = trimmed(f.image);
    if (name.empty() || container.empty() || image.empty())
        return base::Error("pod name, container name, and image are required");
    if (ns.empty()) ns = "default";
    auto parsed = parseReplicas(f.replicas);
    if (!parsed) return parsed.error();
    const std::int64_t replicas = *parsed;

    const std::string env = envFragment(f.env), ports = portsFragment(f.ports);
    const Labels labelSet = labelsFragment(name, f.labels);
    const std::string& labels = labelSet.fragment;
    const std::string resources = resourcesFragment(f);
    // 0 and 1 both give a plain Pod, which has no replicas field, so the count is not written.
    if (replicas < 2) {
        return "apiVersion: v1\n"
               "kind: Pod\n"
               "metadata:\n"
               "  name: " +
               name + "\n  namespace: " + ns + "\n  labels:\n" + labels +
               "spec:\n"
               "  restartPolicy: " +
               f.restartPolicy + "\n" + k8s::podHardeningPod(2) +
               "  containers:\n  - name: " + container + "\n    image: " + image + "\n" +
               k8s::podHardeningContainer(4) + containerTail(env, ports, resources, "    ");
    }
    // The labels go in twice, as they are for the Deployment and shifted for its pod template,
    // while the selector gets app alone. Kubernetes refuses a Deployment whose selector does not
    // match its template's labels, so both take app from labelSet.
    return "apiVersion: apps/v1\n"
           "kind: Deployment\n"
           "metadata:\n"
           "  name: " +
           name + "\n  namespace: " + ns + "\n  labels:\n" + labels +
           "spec:\n  replicas: " + std::to_string(replicas) +
           "\n  selector:\n    matchLabels:\n      app: " + base::quote(labelSet.app) +
           "\n  template:\n    metadata:\n      labels:\n" + shift(labels) +
           "    spec:\n      restartPolicy: " + f.restartPolicy + "\n" + k8s::podHardeningPod(6) +
           "      containers:\n      - name: " + container + "\n        image: " + image + "\n" +
           k8s::podHardeningContainer(8) +
           containerTail(shift(env), shift(ports), shift(resources), "        ");
}

// Nothing is trimmed or checked here; the caller passes trimmed texts that are not empty. Without
// a restartPolicy Kubernetes applies its default, Always.
std::string quickApplyManifest(const std::string& ns, const std::string& pod,
                               const std::string& container, const std::string& image) {
    return "apiVersion: v1\nkind: Pod\nmetadata:\n  name: " + pod + "\n  namespace: " + ns +
           "\nspec:\n" + k8s::podHardeningPod(2) + "  containers:\n  - name: " + container +
           "\n    image: " + image + "\n" + k8s::podHardeningContainer(4);
}

}  // namespace ui::operations::podtools
