// Pods as a kubelet reports them.
#include "realistic_pod.h"

#include <fmt/format.h>

#include "fixtures/kube_api_server/kube_api_server.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <ctime>
#include <utility>

namespace bench {

namespace json = boost::json;

namespace {

// Rng is splitmix64: small, fast and the same on every machine.
class Rng {
  public:
    // The seed fixes the whole sequence, so the order of draws is part of the result: a draw added
    // or removed changes the values drawn after it.
    explicit Rng(std::uint64_t seed) : m_state(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Gives 0 to n - 1. n must be positive: 0 would divide by zero, and a negative n would turn
    // into a huge unsigned divisor.
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
    // Each draw gives exactly 16 digits, kept at that width by zero padding, so hex(64) uses four
    // draws. A length that is not a multiple of 16 is cut from the last one.
    std::string hex(size_t n) {
        std::string out;
        while (out.size() < n) out += fmt::format("{:016x}", next());
        out.resize(n);
        return out;
    }
    // alnum is what Kubernetes draws name suffixes and template hashes from.
    static constexpr char kAlnum[] = "bcdfghjklmnpqrstvwxz2456789";
    std::string alnum(size_t n) {
        std::string out;
        // sizeof counts the terminating zero, so one is taken off to draw from the 27 characters
        // alone.
        for (size_t k = 0; k < n; ++k) out += kAlnum[below(sizeof kAlnum - 1)];
        return out;
    }
    // Lays 32 digits out as 8-4-4-4-12. Digit 12 is left out and the version digit 4 stands in its
    // place, which is why the third group continues at digit 13.
    std::string uuid() {
        const std::string h = hex(32);
        return h.substr(0, 8) + "-" + h.substr(8, 4) + "-4" + h.substr(13, 3) + "-" +
               h.substr(16, 4) + "-" + h.substr(20, 12);
    }

  private:
    std::uint64_t m_state;
};

// Pod i belongs to deployment i / 25 and has place i % 25 in it. nameSuffix uses the place as an
// index into kAlnum, so this must not exceed the 27 characters there, or names could repeat or
// contain a zero byte.
constexpr int kPodsPerDeployment = 25;
const char* const kApps[] = {"checkout", "cart",          "catalog",         "payments",
                             "search",   "frontend",      "orders",          "inventory",
                             "auth",     "notifications", "recommendations", "shipping",
                             "reviews",  "gateway",       "billing",         "profile"};
constexpr int kAppCount = sizeof kApps / sizeof kApps[0];

// timestamp is the RFC 3339 time `seconds` after the start of 2024.
std::string timestamp(long seconds) {
    // 1704067200 is 2024-01-01T00:00:00Z in Unix time, so timestamp(86400) is
    // "2024-01-02T00:00:00Z". A negative argument gives a time in 2023.
    std::time_t t = 1704067200 + seconds;
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

// Deployment is what the pods of one deployment share: its ReplicaSet, image and settings.
struct Deployment {
    std::string app, hash, replicaSetUid, image, imageRef, digest, checksum, cpu, memory;
    int port = 0;
    // Seconds after the start of 2024, the unit timestamp takes.
    long created = 0;
};

// Depends on d alone. The pods of a deployment each call it anew and get the same hash, ReplicaSet
// uid and image, so nothing has to be stored between calls.
Deployment deployment(int d) {
    Rng r(0xD000 + static_cast<std::uint64_t>(d));
    Deployment out;
    out.app = kApps[d % kAppCount];
    // Keeps app names apart once the list is used up: deployment 2 is "catalog", deployment 18 is
    // "catalog-1" (18 % 16 = 2, 18 / 16 = 1).
    if (d >= kAppCount) out.app += "-" + std::to_string(d / kAppCount);
    out.hash = r.alnum(10);
    out.replicaSetUid = r.uuid();
    out.imageRef = "registry.example.com/shop/" + out.app;
    out.image = fmt::format("{}:{}.{}.{}", out.imageRef, r.below(4), r.below(30), r.below(10));
    out.digest = r.hex(64);
    // A moment within the first 200 days; realisticPod adds up to 30 more for the pod itself.
    out.created = r.below(200 * 86400);
    out.checksum = r.hex(64);
    const char* cpus[] = {"50m", "100m", "250m", "500m"};
    const char* memories[] = {"64Mi", "128Mi", "256Mi", "512Mi"};
    const int ports[] = {8080, 8443, 9090, 3000};
    out.cpu = cpus[r.below(4)];
    out.memory = memories[r.below(4)];
    out.port = ports[r.below(4)];
    return out;
}

// podRng is pod i's own generator (its name suffix first).
Rng podRng(int i) {
    // The index is put through one draw to make the real seed, so neighbouring pods do not start
    // from neighbouring states.
    return Rng(Rng(static_cast<std::uint64_t>(i) * 0x1000193ull + 1).next());
}

// nameSuffix is the generated end of pod i's name; its first letter is the pod's place in its
// deployment, so no two pods of one deployment draw the same name.
std::string nameSuffix(Rng& r, int i) {
    // Takes four draws from r. realisticPodName and realisticPod must both call it as the first
    // use of a fresh podRng(i), or the two would disagree about the pod's name. Pod 27 has place 2
    // in deployment 1, so its suffix begins with "d".
    return Rng::kAlnum[i % kPodsPerDeployment] + r.alnum(4);
}

// In managed fields an entry of a keyed list is named by "k:" and the JSON of its key; an owner
// reference is keyed by its uid.
std::string ownerKey(const std::string& uid) {
    return "k:{\"uid\":\"" + uid + "\"}";
}

// Builds two entries, as two writers leave them: the controller manager's for metadata and spec at
// creation, and the kubelet's for the status subresource later. The empty objects are leaves that
// mark a field as owned and carry no value. Between pods only the times, the owner's uid and the
// pod IP differ.
json::array managedFields(const Deployment& d, const std::string& created,
                          const std::string& updated, const std::string& podIP) {
    json::object container{{".", json::object{}},          {"f:env", json::object{}},
                           {"f:image", json::object{}},    {"f:imagePullPolicy", json::object{}},
                           {"f:name", json::object{}},     {"f:ports", json::object{}},
                           {"f:resources", json::object{}}};
    return json::array{
        json::object{
            {"manager", "kube-controller-manager"},
            {"operation", "Update"},
            {"apiVersion", "v1"},
            {"time", created},
            {"fieldsType", "FieldsV1"},
            {"fieldsV1",
             json::object{
                 {"f:metadata",
                  json::object{{"f:generateName", json::object{}},
                               {"f:labels", json::object{{".", json::object{}},
                                                         {"f:app", json::object{}},
                                                         {"f:pod-template-hash", json::object{}}}},
                               {"f:ownerReferences",
                                json::object{{".", json::object{}},
                                             {ownerKey(d.replicaSetUid), json::object{}}}}}},
                 {"f:spec",
                  json::object{{"f:containers", json::object{{"k:{\"name\":\"app\"}", container}}},
                               {"f:dnsPolicy", json::object{}},
                               {"f:enableServiceLinks", json::object{}},
                               {"f:restartPolicy", json::object{}},
                               {"f:schedulerName", json::object{}},
                               {"f:securityContext", json::object{}},
                               {"f:terminationGracePeriodSeconds", json::object{}}}}}}},
        json::object{
            {"manager", "kubelet"},
            {"operation", "Update"},
            {"apiVersion", "v1"},
            {"time", updated},
            {"fieldsType", "FieldsV1"},
            {"subresource", "status"},
            {"fieldsV1",
             json::object{
                 {"f:status",
                  json::object{{"f:conditions", json::object{}},
                               {"f:containerStatuses", json::object{}},
                               {"f:hostIP", json::object{}},
                               {"f:phase", json::object{}},
                               {"f:podIP", json::object{}},
                               {"f:podIPs", json::object{{".", json::object{}},
                                                         {"k:{\"ip\":\"" + podIP + "\"}",
                                                          json::object{{".", json::object{}},
                                                                       {"f:ip", json::object{}}}}}},
                               {"f:startTime", json::object{}}}}}}}};
}

// token is just the random ending of the volume's name, not a credential. The name is built once
// because the volume and the container's mount must agree on it.
json::object spec(const Deployment& d, const std::string& node, const std::string& token) {
    const std::string volume = "kube-api-access-" + token;
    json::array sources{
        json::object{
            {"serviceAccountToken", json::object{{"expirationSeconds", 3607}, {"path", "token"}}}},
        json::object{
            {"configMap", json::object{{"name", "kube-root-ca.crt"},
                                       {"items", json::array{json::object{{"key", "ca.crt"},
                                                                          {"path", "ca.crt"}}}}}}},
        json::object{
            {"downwardAPI",
             json::object{{"items", json::array{json::object{
                                        {"path", "namespace"},
                                        {"fieldRef",
                                         json::object{{"apiVersion", "v1"},
                                                      {"fieldPath", "metadata.namespace"}}}}}}}}}};
    // With these the pod may stay 300 seconds on a node that is not ready or unreachable before it
    // is evicted.
    auto toleration = [](const char* key) {
        return json::object{{"key", key},
                            {"operator", "Exists"},
                            {"effect", "NoExecute"},
                            {"tolerationSeconds", 300}};
    };
    // The mode 420 is octal 0644, since JSON has no octal numbers. Memory has a request and an
    // equal limit while cpu has only a request, which makes the pod Burstable, the qosClass that
    // realisticPod reports; change the two together.
    return json::object{
        {"volumes", json::array{json::object{
                        {"name", volume},
                        {"projected", json::object{{"sources", sources}, {"defaultMode", 420}}}}}},
        {"containers",
         json::array{json::object{
             {"name", "app"},
             {"image", d.image},
             {"ports", json::array{json::object{{"containerPort", d.port}, {"protocol", "TCP"}}}},
             {"env", json::array{json::object{{"name", "MODE"}, {"value", "production"}}}},
             {"resources",
              json::object{{"requests", json::object{{"cpu", d.cpu}, {"memory", d.memory}}},
                           {"limits", json::object{{"memory", d.memory}}}}},
             {"volumeMounts", json::array{json::object{
                                  {"name", volume},
                                  {"readOnly", true},
                                  {"mountPath", "/var/run/secrets/kubernetes.io/serviceaccount"}}}},
             {"terminationMessagePath", "/dev/termination-log"},
             {"terminationMessagePolicy", "File"},
             {"imagePullPolicy", "IfNotPresent"}}}},
        {"restartPolicy", "Always"},
        {"terminationGracePeriodSeconds", 30},
        {"dnsPolicy", "ClusterFirst"},
        {"serviceAccountName", "default"},
        {"serviceAccount", "default"},
        {"nodeName", node},
        {"securityContext", json::object{}},
        {"schedulerName", "default-scheduler"},
        {"tolerations", json::array{toleration("node.kubernetes.io/not-ready"),
                                    toleration("node.kubernetes.io/unreachable")}},
        {"priority", 0},
        {"enableServiceLinks", true},
        {"preemptionPolicy", "PreemptLowerPriority"}};
}

}  // namespace

// Repeats only the first draws of realisticPod, so it gives the same name without building the
// pod. podMetrics relies on that match.
std::string realisticPodName(int i) {
    const Deployment d = deployment(i / kPodsPerDeployment);
    Rng r = podRng(i);
    return d.app + "-" + d.hash + "-" + nameSuffix(r, i);
}

// The same ns and i give the same pod on each call of one build. Values come from r in sequence
// after the name, so a new draw is least disruptive after the existing ones.
json::object realisticPod(const std::string& ns, int i) {
    const Deployment d = deployment(i / kPodsPerDeployment);
    Rng r = podRng(i);
    const std::string generateName = d.app + "-" + d.hash + "-";
    const std::string name = generateName + nameSuffix(r, i);
    // The times build on each other: the pod is created up to 30 days after its deployment, starts
    // 0 to 4 seconds later, and runs 2 to 21 seconds after that.
    const long created = d.created + r.below(30 * 86400);
    const long started = created + r.below(5);
    const std::string createdAt = timestamp(created), startedAt = timestamp(started);
    const std::string runningAt = timestamp(started + 2 + r.below(20));
    const std::string readyAt = timestamp(started + 3 + r.below(60));
    // Pods 7, 27, 47 and so on crash, one in 20; pods 3, 53, 103 and so on are pending, one in 50.
    // No pod is both, because the first kind of index ends in 7 and the second in 3.
    const bool crashing = i % 20 == 7;
    const bool pending = i % 50 == 3;
    const std::string node = "node-" + std::to_string(r.below(40));
    // The offsets keep the last number off the ends of its range: 10 to 209 for the host, 2 to 251
    // for the pod.
    const std::string hostIP = fmt::format("10.0.{}.{}", r.below(4), 10 + r.below(200));
    const std::string podIP = fmt::format("10.244.{}.{}", r.below(64), 2 + r.below(250));
    const std::string token = r.alnum(5);
    // A string, as the Kubernetes API sends resource versions, from 40000000 to 59999999.
    const std::string resourceVersion = std::to_string(40000000 + r.below(20000000));

    json::object annotations{{"checksum/config", d.checksum},
                             {"cni.projectcalico.org/containerID", r.hex(64)},
                             {"cni.projectcalico.org/podIP", podIP + "/32"},
                             {"cni.projectcalico.org/podIPs", podIP + "/32"}};
    // About one pod in three gets this annotation, dated up to a day before its creation. The time
    // is drawn only when the annotation is added, so later draws shift for those pods, though the
    // same way on each call.
    if (r.below(3) == 0)
        annotations["kubectl.kubernetes.io/restartedAt"] = timestamp(created - r.below(86400));
    if (r.below(2) == 0) {
        annotations["prometheus.io/scrape"] = "true";
        annotations["prometheus.io/port"] = std::to_string(d.port);
    }
    // Drawn for a pending pod too, although only containerStatuses shows it.
    const std::string containerID = "containerd://" + r.hex(64);
    // A crashing pod's container waits while the phase below stays "Running", as Kubernetes
    // reports a crash loop, so the phase alone does not reveal it.
    json::object state =
        crashing ? json::object{{"waiting",
                                 json::object{{"reason", "CrashLoopBackOff"},
                                              {"message",
                                               "back-off 5m0s restarting failed container=app "
                                               "pod=" +
                                                   name + "_" + ns}}}}
                 : json::object{{"running", json::object{{"startedAt", runningAt}}}};
    json::array conditions;
    // Pairs each condition with a pointer to the time it last changed; the strings are locals of
    // this function and outlive the loop.
    const std::pair<const char*, const std::string*> kinds[] = {{"Initialized", &startedAt},
                                                                {"Ready", &readyAt},
                                                                {"ContainersReady", &readyAt},
                                                                {"PodScheduled", &createdAt}};
    for (const auto& [type, at] : kinds) {
        // Only these two conditions turn "False" for a crashing or pending pod; Initialized and
        // PodScheduled stay "True".
        const bool ready = std::string(type) == "Ready" || std::string(type) == "ContainersReady";
        conditions.push_back(
            json::object{{"type", type},
                         {"status", (crashing || pending) && ready ? "False" : "True"},
                         {"lastProbeTime", nullptr},
                         {"lastTransitionTime", *at}});
    }
    json::object status{{"phase", pending ? "Pending" : "Running"},
                        {"conditions", conditions},
                        {"hostIP", hostIP},
                        {"podIP", podIP},
                        {"podIPs", json::array{json::object{{"ip", podIP}}}},
                        {"startTime", startedAt},
                        {"qosClass", "Burstable"}};
    // A crashing pod has 12 to 41 restarts. For the others the draws 0 to 4 become 0, 0, 0, 1 and
    // 2, so about three in five never restarted.
    const int restarts = crashing ? 12 + r.below(30) : std::max(0, r.below(5) - 2);
    json::object last;
    // Without a restart last stays an empty object, and lastState is written as {}. The exit codes
    // 137 and 143 are 128 plus the signal numbers of SIGKILL (9) and SIGTERM (15).
    if (restarts > 0)
        last = json::object{
            {"terminated", json::object{{"exitCode", std::array{1, 137, 143}[r.below(3)]},
                                        {"reason", "Error"},
                                        {"startedAt", timestamp(started + 10)},
                                        {"finishedAt", timestamp(started + 10 + r.below(86400))},
                                        {"containerID", "containerd://" + r.hex(64)}}}};
    // A pending pod has no containerStatuses member at all, so a reader must cope with its absence
    // and finds no restart count there.
    if (!pending)
        status["containerStatuses"] =
            json::array{json::object{{"name", "app"},
                                     {"state", state},
                                     {"lastState", last},
                                     {"ready", !crashing},
                                     {"restartCount", restarts},
                                     {"image", d.image},
                                     {"imageID", d.imageRef + "@sha256:" + d.digest},
                                     {"containerID", containerID},
                                     {"started", !crashing}}};
    // The version label is the image's tag: the image without imageRef and the colon, so
    // ".../cart:1.2.3" gives "1.2.3". The kubelet's managed fields carry readyAt, the time of the
    // Ready condition.
    return json::object{
        {"apiVersion", "v1"},
        {"kind", "Pod"},
        {"metadata",
         json::object{{"name", name},
                      {"generateName", generateName},
                      {"namespace", ns},
                      {"uid", r.uuid()},
                      {"resourceVersion", resourceVersion},
                      {"creationTimestamp", createdAt},
                      {"labels", json::object{{"app", d.app},
                                              {"pod-template-hash", d.hash},
                                              {"version", d.image.substr(d.imageRef.size() + 1)}}},
                      {"annotations", annotations},
                      {"ownerReferences", json::array{json::object{{"apiVersion", "apps/v1"},
                                                                   {"kind", "ReplicaSet"},
                                                                   {"name", d.app + "-" + d.hash},
                                                                   {"uid", d.replicaSetUid},
                                                                   {"controller", true},
                                                                   {"blockOwnerDeletion", true}}}},
                      {"managedFields", managedFields(d, createdAt, readyAt, podIP)}}},
        {"spec", spec(d, node, token)},
        {"status", status}};
}

// Belongs to pod i through the same name and namespace; the usage, window and timestamp are the
// same for all pods. Boost.JSON reads a braced list of string-led pairs as an object, so the
// containers list is spelled out as an array.
json::object podMetrics(const std::string& ns, int i) {
    return {{"apiVersion", "metrics.k8s.io/v1beta1"},
            {"kind", "PodMetrics"},
            {"metadata", {{"name", realisticPodName(i)}, {"namespace", ns}}},
            {"timestamp", "2024-05-01T10:00:00Z"},
            {"window", "20s"},
            {"containers",
             json::array{{{"name", "app"}, {"usage", {{"cpu", "12m"}, {"memory", "40Mi"}}}}}}};
}

// Adds the namespace before the pods in it; with pods at 0 it is the only object added. Indexes
// start at 0, so a larger count begins with the same pods as a smaller one, and a second call for
// the same ns produces the same names again.
void seedPods(fixtures::KubeApiServer& server, const std::string& ns, int pods, bool withMetrics) {
    server.addObject({{"apiVersion", "v1"},
                      {"kind", "Namespace"},
                      {"metadata", {{"name", ns}}},
                      {"status", {{"phase", "Active"}}}});
    for (int i = 0; i < pods; ++i) {
        server.addObject(realisticPod(ns, i));
        if (withMetrics) server.addObject(podMetrics(ns, i));
    }
}

}  // namespace bench
