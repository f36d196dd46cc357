// Tests of the Operators view's row records, scope marks, filter, rows and details.
#include "ui/operators/operators_text.h"

#include <gtest/gtest.h>

namespace {

// Checks the text functions behind the Operators list without building a widget. crdRowOf turns a
// kube::CRDInfo into a CRDRow, and crdRow, crdShown and crdDetails derive the list line, the
// filter decision and the details text from that record. The row and filter tests are tables whose
// trace names the failing case.
TEST(OperatorsText, RowsAndMarks) {
    const struct {
        const char* name;
        kube::CRDInfo crd;
        std::string row;
    } cases[] = {
        {"cluster scope, versions in order",
         {"clusterissuers.cert-manager.io", "cert-manager.io", {"v1alpha1", "v1"}, "Cluster", 2},
         "clusterissuers.cert-manager.io           🌍 | v1alpha1, v1 | instances: 2"},
        {"namespaced",
         {"certificates.cert-manager.io", "cert-manager.io", {"v1"}, "Namespaced", 0},
         "certificates.cert-manager.io             📁 | v1 | instances: 0"},
        {"no versions, empty scope",
         {"widgets.example.com", "example.com", {}, "", 7},
         "widgets.example.com                      📁 |  | instances: 7"},
        {"scope in another case",
         {"a.b", "b", {"v1"}, "cluster", 1},
         "a.b                                      📁 | v1 | instances: 1"},
        {"long name is not cut",
         {std::string(45, 'x'), "g", {"v1"}, "Cluster", 1},
         std::string(45, 'x') + " 🌍 | v1 | instances: 1"},
    };
    // The name is padded to 40 columns and followed by one blank: the 30 characters of
    // clusterissuers.cert-manager.io get 11 blanks, while a 45-character name gets just the one.
    // Only the exact scope "Cluster" earns the globe; "cluster" and an empty scope get the folder.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ui::operators::crdRow(ui::operators::crdRowOf(c.crd)), c.row);
    }
}

TEST(OperatorsText, Filter) {
    ui::operators::CRDRow certs = ui::operators::crdRowOf(
        {"certificates.cert-manager.io", "cert-manager.io", {"v1"}, "Namespaced", 0});
    ui::operators::CRDRow apps = ui::operators::crdRowOf(
        {"applications.argoproj.io", "argoproj.io", {"v1alpha1"}, "Namespaced", 0});
    const struct {
        const char* filter;
        bool certs, apps;
    } cases[] = {
        {"", true, true},
        {"  ", true, true},
        {"cert-manager.io", true, false},
        {"CERTIFICATES", true, false},
        {"io argoproj", false, true},  // the searched text joins name and group with a blank
        {"manager.io cert", true, false},
        {"v1alpha1", false, false},    // versions are not searched
        {"namespaced", false, false},  // nor the scope
    };
    // The filter is trimmed and compared without regard to case, so two blanks show everything.
    // "io argoproj" matches across the join in "applications.argoproj.io argoproj.io".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        EXPECT_EQ(ui::operators::crdShown(certs, c.filter), c.certs);
        EXPECT_EQ(ui::operators::crdShown(apps, c.filter), c.apps);
    }
}

TEST(OperatorsText, Details) {
    // Versions keep the order of the record, and the text ends without a line break.
    EXPECT_EQ(ui::operators::crdDetails(ui::operators::crdRowOf(
                  {"volumes.longhorn.io", "longhorn.io", {"v1beta1", "v1beta2"}, "Namespaced", 3})),
              "Name: volumes.longhorn.io\nGroup: longhorn.io\nVersions: v1beta1, v1beta2\nScope: "
              "Namespaced\nInstances: 3");
}

}  // namespace
