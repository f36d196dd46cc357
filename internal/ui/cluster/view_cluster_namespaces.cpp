// The Cluster view's "Namespaces" group: the namespace list, its details, deletion and events.
#include <algorithm>
#include <memory>

#include <fmt/format.h>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "base/textfmt.h"
#include "core/app.h"
#include "ui/cluster/cluster_list_actions.h"
#include "ui/cluster/cluster_text.h"
#include "ui/cluster/view_cluster_parts.h"
#include "ui/common/helpers.h"
#include "ui/common/list_helpers.h"
#include "ui/common/widget_rows.h"
#include "ui/state/ui_state.h"

namespace ui::cluster {

ClusterGroup buildClusterNamespacesGroup(uiState& ui) {
    auto* box = new QGroupBox("Namespaces");
    auto* refreshBtn = pushButton("Refresh Namespaces", "", "List all namespaces");
    auto* yamlBtn =
        pushButton("Fetch Namespace YAML", "", "Load selected namespace YAML into editor");
    auto* describeBtn = pushButton("Describe Namespace", "", "Show namespace describe output");
    auto* deleteBtn =
        pushButton("Delete Namespace", "",
                   "Delete namespace and all resources within it (requires confirmation)");
    deleteBtn->setStyleSheet("color: #c00000;");
    auto* copySelBtn = pushButton("Copy Selected", "");
    auto* describeSelBtn = pushButton("Describe Selected", "");
    auto* deleteSelBtn = pushButton("Delete Selected", "");
    deleteSelBtn->setStyleSheet("color: #c00000;");
    auto* jsonBtn = pushButton("Export JSON", "");
    auto* csvBtn = pushButton("Export CSV", "");
    const ClusterListFrame frame = makeClusterListFrame(
        ui, box, "cluster.namespace", "Filter namespaces...", &Session::ClusterNSFilter);
    QLineEdit* filter = frame.filter;
    QListWidget* list = frame.list;
    QPlainTextEdit* details = frame.details;

    uiState* self = &ui;
    // The cluster the shown namespaces were listed from; shared by the handlers.
    auto origin = std::make_shared<ListOrigin>();
    auto refresh = [self, list, filter, details, origin] {
        auto names = self->app->KubeList(self->ctx, "namespaces");
        if (!names) return self->setStatusErr("Namespace list failed", names.error());
        origin->cluster = self->activeCluster();
        std::sort(names->begin(), names->end());
        std::vector<ListRow> rows;
        rows.reserve(names->size());
        for (const auto& n : *names) rows.push_back({n, ""});
        fillList(list, rows);
        details->clear();
        applyListFilter(list, filter->text().toStdString());
        self->setStatus(fmt::format("Loaded {} namespaces", names->size()));
    };

    auto deleteOne = [self, refresh, origin](const std::string& name) {
        if (!listIsCurrent(*self, *origin)) return;
        if (!self->confirmDanger("Delete namespace " + name + " and ALL resources within it?"))
            return self->setStatus("Namespace delete cancelled");
        auto st = self->app->KubeDelete(self->ctx, "namespaces", name);
        self->recordAudit("ui.cluster.ns-delete", name, st);
        if (!st) return self->setStatusErr("Namespace delete failed", st.error());
        refresh();
    };

    auto events = [self](const std::string& name) {
        auto lines = self->app->KubeResourceEvents(self->ctx, "namespaces", name);
        self->recordAudit("ui.cluster.ns-events", name, base::statusOf(lines));
        if (!lines) {
            self->setStatusErr("Events fetch failed", lines.error());
            setOpsText(*self, "Events failed: " + lines.error().text());
            return;
        }
        setOpsText(*self, base::join(*lines, "\n"));
        showOperationsSubView(*self, 0);
        self->setStatus(fmt::format("Loaded {} events", lines->size()));
    };

    QObject::connect(list, &QListWidget::currentTextChanged, box, [self, list, details, origin] {
        const std::string name = currentItemName(list);
        if (name.empty()) return details->clear();
        if (auto stale = staleListText(*origin, self->activeCluster(), ""); !stale.empty())
            return details->setPlainText(QString::fromStdString(stale));
        auto d = self->app->KubeGetResourceDetails(self->ctx, "namespaces", name);
        auto ev = self->app->KubeResourceEvents(self->ctx, "namespaces", name);
        details->setPlainText(QString::fromStdString(namespaceDetailsText(
            name, d ? *d : kube::StringMap{}, ev ? *ev : std::vector<std::string>{})));
    });
    QObject::connect(refreshBtn, &QPushButton::clicked, box, refresh);
    QObject::connect(deleteBtn, &QPushButton::clicked, box, [self, list, deleteOne] {
        const std::string name = currentItemName(list);
        if (name.empty()) return self->setStatus("Select a namespace");
        deleteOne(name);
    });
    QObject::connect(deleteSelBtn, &QPushButton::clicked, box, [self, list, refresh, origin] {
        const auto names = selectedItemNames(list);
        if (names.empty()) return self->setStatus("No namespaces selected");
        if (!listIsCurrent(*self, *origin)) return;
        if (!self->confirmDanger(
                fmt::format("Delete {} namespaces and ALL resources within them?", names.size())))
            return self->setStatus("Batch namespace delete cancelled");
        const BatchOutcome out = runBatch(
            *self, names, "ui.cluster.batch-ns-delete", [](const std::string& n) { return n; },
            [self](const std::string& n) {
                return self->app->KubeDelete(self->ctx, "namespaces", n);
            });
        if (out.failed == 0) {
            self->setStatus(fmt::format("Deleted {} namespaces", out.total));
            return refresh();
        }
        refresh();
        // A partial failure stays on display: the reload's text would hide it.
        self->setStatus(fmt::format("Deleted {}/{} namespaces ({} failed)", out.total - out.failed,
                                    out.total, out.failed));
    });
    connectListActions(ui, kNamespaceListTexts, list,
                       {yamlBtn, describeBtn, copySelBtn, describeSelBtn, jsonBtn, csvBtn});
    installItemMenu(ui, list, [self, deleteOne, events](const std::string& name) {
        return std::vector<MenuEntry>{
            {"Fetch YAML", [self, name] { fetchYamlInto(*self, kNamespaceListTexts, name); }},
            {"Describe", [self, name] { describeInto(*self, kNamespaceListTexts, name); }},
            {"Events", [events, name] { events(name); }},
            {"Copy Name", [self, name] { copyName(*self, name); }},
            {"", nullptr},
            {"Delete", [deleteOne, name] { deleteOne(name); }, "color: #c00000;"},
        };
    });

    auto* layout = new QVBoxLayout(box);
    layout->addLayout(buttonRow({filter, refreshBtn, yamlBtn, describeBtn, deleteBtn}));
    layout->addLayout(buttonRow({copySelBtn, describeSelBtn, deleteSelBtn, jsonBtn, csvBtn}));
    layout->addWidget(list);
    layout->addWidget(details);
    return {box, refresh, nullptr};
}

}  // namespace ui::cluster
