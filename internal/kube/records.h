// Result records of the Kubernetes resource service, passed through App to the views unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kube {

// ClusterHealthSummary counts nodes, pods and claims of a whole cluster and lists its problems.
struct ClusterHealthSummary {
    std::int64_t NodesTotal = 0;
    std::int64_t NodesReady = 0;
    std::int64_t NodesNotReady = 0;
    std::int64_t PodsTotal = 0;
    std::int64_t PodsRunning = 0;
    std::int64_t PodsPending = 0;
    std::int64_t PodsFailed = 0;
    std::int64_t PodsSucceeded = 0;
    std::int64_t PVCTotal = 0;
    std::int64_t PVCBound = 0;
    std::int64_t PVCPending = 0;
    std::vector<std::string> RecentWarnings = {};
    std::vector<std::string> ProblemPods = {};
    std::vector<std::string> ProblemPVCs = {};

    bool operator==(const ClusterHealthSummary&) const = default;
};

// ResourceInsight is one finding about a pod or a claim.
struct ResourceInsight {
    std::string Severity;  // "warning" or "critical"
    std::string Kind;      // "Pod" or "PVC"
    std::string Name;
    std::string Namespace;
    std::string Message;

    bool operator==(const ResourceInsight&) const = default;
};

// SchedulingIssue is one reason why a pending pod is not placed.
struct SchedulingIssue {
    std::string PodName;
    std::string Namespace;
    std::string IssueType;  // "scheduling", "taint" or "resources"
    std::string Message;
    std::string SuggestedFix;

    bool operator==(const SchedulingIssue&) const = default;
};

// CostEstimate is the cluster's size and its estimated monthly cost.
struct CostEstimate {
    std::int64_t Nodes = 0;
    double CPU_cores = 0;
    double Memory_GiB = 0;
    double Storage_GiB = 0;
    double MonthlyUSD = 0;

    bool operator==(const CostEstimate&) const = default;
};

// CertInfo is one cert-manager certificate and its expiry.
struct CertInfo {
    std::string Name;
    std::string Namespace;
    std::string Issuer;
    std::string NotAfter;
    std::int64_t DaysLeft = 0;
    std::string Ready;

    bool operator==(const CertInfo&) const = default;
};

// RBACRule is one rule of a role.
struct RBACRule {
    std::vector<std::string> Verbs;
    std::vector<std::string> Resources;
    std::vector<std::string> APIGroups;

    bool operator==(const RBACRule&) const = default;
};

// RBACBinding is one subject of one role binding or cluster role binding.
struct RBACBinding {
    std::string SubjectKind;
    std::string SubjectName;
    std::string SubjectNamespace;
    std::string RoleKind;
    std::string RoleName;
    std::string Namespace;  // empty for a cluster role binding
    std::vector<RBACRule> Rules;

    bool operator==(const RBACBinding&) const = default;
};

// CRDInfo is one custom resource definition.
struct CRDInfo {
    std::string Name;
    std::string Group;
    std::vector<std::string> Versions;
    std::string Scope;
    std::int64_t InstanceCount = 0;

    bool operator==(const CRDInfo&) const = default;
};

// SearchResult is one hit of the global search.
struct SearchResult {
    std::string Kind;
    std::string Name;
    std::string Namespace;
    std::string Match;          // "name" or "label k=v"
    std::string Resource = {};  // the plural resource name discovery gives beside Kind ("pods")

    bool operator==(const SearchResult&) const = default;
};

// SearchUnread is what a global search could not read: a kind whose list failed (What is its
// kind), or discovery groups that failed (What empty, the error names them), and why.
struct SearchUnread {
    std::string What;
    std::string Error;

    bool operator==(const SearchUnread&) const = default;
};

// SearchOutcome is what a global search found: the hits it shows (at most the cap and one),
// how many it found in all (Found, at least Hits.size()) and what it could not read.
struct SearchOutcome {
    std::vector<SearchResult> Hits;
    std::size_t Found = 0;
    std::vector<SearchUnread> Unread = {};

    bool operator==(const SearchOutcome&) const = default;
};

// ArgoApp is one Argo CD application.
struct ArgoApp {
    std::string Name = {};
    std::string Namespace = {};
    std::string RepoURL = {};
    std::string Path = {};
    std::string TargetRevision = {};
    std::string SyncStatus = {};
    std::string HealthStatus = {};
    std::int64_t Resources = 0;

    bool operator==(const ArgoApp&) const = default;
};

// LonghornVolume is one Longhorn volume.
struct LonghornVolume {
    std::string Name;
    std::string Namespace;
    std::string Size;
    std::string State;
    std::string Robustness;
    std::string AttachedNode;
    std::string Frontend;

    bool operator==(const LonghornVolume&) const = default;
};

// HubbleFlow is one network flow as Hubble reports it.
struct HubbleFlow {
    std::string Timestamp;
    std::string Src;
    std::string Dst;
    std::string Verdict;
    std::string Protocol;
    std::string Summary;

    bool operator==(const HubbleFlow&) const = default;
};

}  // namespace kube
