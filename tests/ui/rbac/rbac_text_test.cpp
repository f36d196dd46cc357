// Tests of the RBAC view's order, filter, rows and details.
#include "ui/rbac/rbac_text.h"

#include <gtest/gtest.h>

namespace {

// Checks the functions that sort, filter and print RBAC bindings, using hand-made records and no
// widgets. The binding helper builds most of them: an empty namespace gives a ClusterRole, any
// other a Role in that namespace, and the subject namespace and rules stay empty. The details test
// fills its records directly because it needs those two fields.
kube::RBACBinding binding(std::string kind, std::string name, std::string role,
                          std::string ns = "") {
    return {kind, name, "", ns.empty() ? "ClusterRole" : "Role", role, ns, {}};
}

TEST(RBACText, SortsByKindThenName) {
    std::vector<kube::RBACBinding> got = {
        binding("User", "alice", "view"), binding("ServiceAccount", "zed", "edit"),
        binding("Group", "ops", "admin"), binding("ServiceAccount", "builder", "edit"),
        binding("User", "Bob", "view")};
    // The kind decides first, then the name. Names compare with regard to case, so "Bob" comes
    // before "alice", as capital letters have lower character codes.
    ui::rbac::sortBindings(got);
    std::vector<std::string> order;
    for (const auto& b : got) order.push_back(b.SubjectKind + "/" + b.SubjectName);
    EXPECT_EQ(order, (std::vector<std::string>{"Group/ops", "ServiceAccount/builder",
                                               "ServiceAccount/zed", "User/Bob", "User/alice"}));
}

TEST(RBACText, Filter) {
    kube::RBACBinding alice = binding("User", "alice", "cluster-admin");
    kube::RBACBinding bob = binding("User", "bob", "view", "team-a");
    const struct {
        const char* filter;
        bool alice, bob;
    } cases[] = {
        {"", true, true},
        {"   ", true, true},
        {"admin", true, false},
        {"ALICE", true, false},
        {"alice cluster-admin", true, false},  // the searched text joins with single blanks
        {"  team-a ", false, true},
        {"view team", false, true},
        {"clusterrole", false, false},  // role kind is not searched
        {"user", false, false},         // subject kind is not searched
    };
    // The filter is trimmed and matched without regard to case against name, role and namespace.
    // For bob that text reads "bob view team-a", which is why "view team" finds him.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        EXPECT_EQ(ui::rbac::bindingShown(alice, c.filter), c.alice);
        EXPECT_EQ(ui::rbac::bindingShown(bob, c.filter), c.bob);
    }
}

TEST(RBACText, RowsPadByCodePoints) {
    // Name, kind and namespace are padded to 20, 15 and 20 columns. The "ü" in the next case takes
    // two bytes in UTF-8 but counts as one column, so "jürgen" gets 14 blanks of padding.
    EXPECT_EQ(ui::rbac::bindingRow(binding("User", "alice", "admin")),
              "alice                | User            |                      | ClusterRole/admin");
    EXPECT_EQ(ui::rbac::bindingRow(binding("ServiceAccount", "jürgen", "edit", "dev")),
              "jürgen               | ServiceAccount  | dev                  | Role/edit");
    std::string longName(25, 'n');
    // A name of 25 characters exceeds its column and is printed whole, which shifts the rest of
    // the row.
    EXPECT_EQ(ui::rbac::bindingRow(binding("User", longName, "view")),
              longName + " | User            |                      | ClusterRole/view");
}

TEST(RBACText, Details) {
    kube::RBACBinding cluster{"User", "alice", "", "ClusterRole", "reader", "", {}};
    // List entries are joined with a blank, and the empty API group prints as nothing: {""} gives
    // "[]" and {"apps", ""} gives "[apps ]".
    cluster.Rules = {{{"get", "list"}, {}, {""}}, {{"*"}, {"deployments", "pods"}, {"apps", ""}}};
    EXPECT_EQ(ui::rbac::bindingDetails(cluster),
              "Subject: User alice\n"
              "Role: ClusterRole reader\n"
              "Rules (2):\n"
              "  verbs: [get list], resources: [], apiGroups: []\n"
              "  verbs: [*], resources: [deployments pods], apiGroups: [apps ]\n");
    // Both namespace lines appear here because both fields are set; the cluster binding above
    // prints neither. A role without rules still gets its "Rules (0):" line.
    kube::RBACBinding sa{"ServiceAccount", "builder", "ci", "Role", "gone", "ci", {}};
    EXPECT_EQ(ui::rbac::bindingDetails(sa),
              "Subject: ServiceAccount builder\n"
              "Subject Namespace: ci\n"
              "Role: Role gone\n"
              "Binding Namespace: ci\n"
              "Rules (0):\n");
}

}  // namespace
