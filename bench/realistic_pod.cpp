// Pods as a kubelet reports them.
#include "realistic_pod.h"

namespace bench {

namespace json = boost::json;

namespace {

json::array managedFields(const std::string& ts) {
    return json::array{
        json::object{
            {"manager", "kube-controller-manager"},
            {"operation", "Update"},
            {"apiVersion", "v1"},
            {"time", ts},
            {"fieldsType", "FieldsV1"},
            {"fieldsV1",
             json::object{
                 {"f:metadata", json::object{{"f:labels", json::object{{".", json::object{}},
                                                                       {"f:app", json::object{}}}},
                                             {"f:ownerReferences", json::object{}}}},
                 {"f:spec", json::object{{"f:containers", json::object{}},
                                         {"f:restartPolicy", json::object{}}}}}}},
        json::object{
            {"manager", "kubelet"},
            {"operation", "Update"},
            {"apiVersion", "v1"},
            {"time", ts},
            {"fieldsType", "FieldsV1"},
            {"subresource", "status"},
            {"fieldsV1",
             json::object{{"f:status", json::object{{"f:conditions", json::object{}},
                                                    {"f:containerStatuses", json::object{}},
                                                    {"f:hostIP", json::object{}},
                                                    {"f:phase", json::object{}},
                                                    {"f:podIP", json::object{}},
                                                    {"f:startTime", json::object{}}}}}}}};
}

}  // namespace

json::object realisticPod(const std::string& ns, int i) {
    std::string name = "app-" + std::to_string(i);
    std::string ts = "2024-05-01T10:00:00Z";
    bool crashing = i % 20 == 7;
    bool pending = i % 50 == 3;
    json::object state =
        crashing ? json::object{{"waiting",
                                 json::object{{"reason", "CrashLoopBackOff"},
                                              {"message", "back-off restarting failed container"}}}}
                 : json::object{{"running", json::object{{"startedAt", ts}}}};
    json::array conditions;
    for (const char* t : {"PodScheduled", "Initialized", "ContainersReady", "Ready"})
        conditions.push_back(json::object{{"type", t},
                                          {"status", crashing || pending ? "False" : "True"},
                                          {"lastTransitionTime", ts}});
    json::object status{
        {"phase", pending ? "Pending" : "Running"},
        {"conditions", conditions},
        {"hostIP", "10.0.0.12"},
        {"podIP", "10.244." + std::to_string(i / 250) + "." + std::to_string(i % 250)},
        {"startTime", ts},
        {"qosClass", "Burstable"}};
    if (!pending)
        status["containerStatuses"] = json::array{
            json::object{{"name", "app"},
                         {"ready", !crashing},
                         {"restartCount", crashing ? 12 : 0},
                         {"image", "registry.example.com/app:1.4.2"},
                         {"imageID", "registry.example.com/app@sha256:0123456789abcdef"},
                         {"containerID", "containerd://" + name},
                         {"started", !crashing},
                         {"state", state}}};
    return json::object{
        {"apiVersion", "v1"},
        {"kind", "Pod"},
        {"metadata",
         json::object{
             {"name", name},
             {"namespace", ns},
             {"labels", json::object{{"app", "app"}, {"pod-template-hash", "5d8f7c9b4"}}},
             {"creationTimestamp", ts},
             {"uid", "uid-" + name},
             {"resourceVersion", std::to_string(1000 + i)},
             {"managedFields", managedFields(ts)},
             {"ownerReferences", json::array{json::object{{"apiVersion", "apps/v1"},
                                                          {"kind", "ReplicaSet"},
                                                          {"name", "app-5d8f7c9b4"},
                                                          {"uid", "rs-app"},
                                                          {"controller", true},
                                                          {"blockOwnerDeletion", true}}}}}},
        {"spec",
         json::object{
             {"containers",
              json::array{json::object{
                  {"name", "app"},
                  {"image", "registry.example.com/app:1.4.2"},
                  {"ports",
                   json::array{json::object{{"containerPort", 8080}, {"protocol", "TCP"}}}},
                  {"env", json::array{json::object{{"name", "MODE"}, {"value", "production"}}}},
                  {"resources",
                   json::object{{"requests", json::object{{"cpu", "100m"}, {"memory", "128Mi"}}},
                                {"limits", json::object{{"cpu", "500m"}, {"memory", "256Mi"}}}}},
                  {"imagePullPolicy", "IfNotPresent"}}}},
             {"nodeName", "node-" + std::to_string(i % 10)},
             {"restartPolicy", "Always"},
             {"serviceAccountName", "default"},
             {"schedulerName", "default-scheduler"},
             {"terminationGracePeriodSeconds", 30}}},
        {"status", status}};
}

json::object podMetrics(const std::string& ns, int i) {
    return {{"apiVersion", "metrics.k8s.io/v1beta1"},
            {"kind", "PodMetrics"},
            {"metadata", {{"name", "app-" + std::to_string(i)}, {"namespace", ns}}},
            {"timestamp", "2024-05-01T10:00:00Z"},
            {"window", "20s"},
            {"containers",
             json::array{{{"name", "app"}, {"usage", {{"cpu", "12m"}, {"memory", "40Mi"}}}}}}};
}

}  // namespace bench
