// The list actions the Cluster view's node and namespace lists share, with each list's texts.
#include "ui/cluster/cluster_list_actions.h"

#include <fmt/format.h>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

#include "base/textfmt.h"
#include "core/app.h"
#include "ui/common/helpers.h"
#include "ui/common/list_helpers.h"
#include "ui/state/ui_state.h"

namespace ui::cluster {

const ClusterListTexts kNodeListTexts = {
    "nodes",
    "Select a node",
    "No nodes selected",
    "ui.cluster.node-yaml",
    "Fetch node YAML failed",
    "Node YAML loaded into editor",
    "ui.cluster.node-describe",
    "Describe node failed",
    "Node described",
    "Copied {} node names",
    "Described {} nodes",
    "Exported nodes JSON",
    "Exported nodes CSV",
};

const ClusterListTexts kNamespaceListTexts = {
    "namespaces",
    "Select a namespace",
    "No namespaces selected",
    "ui.cluster.ns-yaml",
    "Fetch namespace YAML failed",
    "Namespace YAML loaded into editor",
    "ui.cluster.ns-describe",
    "Describe namespace failed",
    "Namespace described",
    "Copied {} namespace names",
    "Described {} namespaces",
    "Exported namespaces JSON",
    "Exported namespaces CSV",
};

std::string currentItemName(const QListWidget* list) {
    const QListWidgetItem* item = list->currentItem();
    return item ? rawItemName(item) : std::string();
}

void fetchYamlInto(uiState& ui, const ClusterListTexts& t, const std::string& name) {
    auto yaml = ui.app->KubeGetResourceYAML(ui.ctx, t.resource, name);
    ui.recordAudit(t.yamlAction, name, base::statusOf(yaml));
    if (!yaml) return ui.setStatusErr(t.yamlFailed, yaml.error());
    ui.manifestEditor->setPlainText(QString::fromStdString(*yaml));
    showOperationsSubView(ui, 3);
    ui.setStatus(t.yamlLoaded);
}

void describeInto(uiState& ui, const ClusterListTexts& t, const std::string& name) {
    auto text = ui.app->KubeDescribeResource(ui.ctx, t.resource, name);
    ui.recordAudit(t.describeAction, name, base::statusOf(text));
    if (!text) {
        ui.setStatusErr(t.describeFailed, text.error());
        setOpsText(ui, "Describe failed: " + text.error().text());
        return;
    }
    setOpsText(ui, *text);
    showOperationsSubView(ui, 0);
    ui.setStatus(t.described);
}

void copyName(uiState& ui, const std::string& name) {
    copyToClipboard(name);
    ui.setStatus("Name copied to clipboard");
}

ClusterListFrame makeClusterListFrame(uiState& ui, QWidget* owner, const std::string& prefix,
                                      const char* placeholder, std::string Session::*filterKey) {
    ClusterListFrame f;
    f.filter = new QLineEdit;
    f.filter->setObjectName(QString::fromStdString(prefix + "Filter"));
    f.filter->setPlaceholderText(placeholder);
    f.list = new QListWidget;
    f.list->setObjectName(QString::fromStdString(prefix + "s"));
    f.list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    f.details = new QPlainTextEdit;
    f.details->setObjectName(QString::fromStdString(prefix + "Details"));
    f.details->setReadOnly(true);
    f.details->setMaximumHeight(180);
    // The saved text goes in before the handler, so restoring it writes nothing back.
    if (!(ui.session.*filterKey).empty())
        f.filter->setText(QString::fromStdString(ui.session.*filterKey));
    uiState* self = &ui;
    QListWidget* list = f.list;
    QObject::connect(f.filter, &QLineEdit::textChanged, owner,
                     [self, list, filterKey](const QString& text) {
                         self->session.*filterKey = text.toStdString();
                         applyListFilter(list, text.toStdString());
                     });
    return f;
}

void connectListActions(uiState& ui, const ClusterListTexts& t, QListWidget* list,
                        const ListActionButtons& b) {
    uiState* self = &ui;
    const ClusterListTexts* texts = &t;
    auto onCurrent = [self, texts,
                      list](void (*act)(uiState&, const ClusterListTexts&, const std::string&)) {
        const std::string name = currentItemName(list);
        if (name.empty()) return self->setStatus(texts->noCurrent);
        act(*self, *texts, name);
    };
    if (b.fetchYaml)
        QObject::connect(b.fetchYaml, &QPushButton::clicked, list,
                         [onCurrent] { onCurrent(fetchYamlInto); });
    if (b.describe)
        QObject::connect(b.describe, &QPushButton::clicked, list,
                         [onCurrent] { onCurrent(describeInto); });
    if (b.copySelected)
        QObject::connect(b.copySelected, &QPushButton::clicked, list, [self, texts, list] {
            const auto names = selectedItemNames(list);
            if (names.empty()) return self->setStatus(texts->noSelected);
            copyToClipboard(base::join(names, "\n"));
            self->setStatus(fmt::format(fmt::runtime(texts->copied), names.size()));
        });
    if (b.describeSelected)
        QObject::connect(b.describeSelected, &QPushButton::clicked, list, [self, texts, list] {
            const auto names = selectedItemNames(list);
            if (names.empty()) return self->setStatus(texts->noSelected);
            std::string out;
            for (size_t i = 0; i < names.size(); ++i) {
                auto text = self->app->KubeDescribeResource(self->ctx, texts->resource, names[i]);
                if (i > 0) out += "\n\n";
                out += fmt::format("--- {}/{} ---\n", texts->resource, names[i]);
                out += text ? *text : "Describe failed: " + text.error().text();
            }
            setOpsText(*self, out);
            showOperationsSubView(*self, 0);
            self->setStatus(fmt::format(fmt::runtime(texts->describedMany), names.size()));
        });
    if (b.exportJson)
        QObject::connect(b.exportJson, &QPushButton::clicked, list, [self, texts, list] {
            exportListAs(*self, list, texts->resource, false, texts->jsonExported);
        });
    if (b.exportCsv)
        QObject::connect(b.exportCsv, &QPushButton::clicked, list, [self, texts, list] {
            exportListAs(*self, list, texts->resource, true, texts->csvExported);
        });
}

}  // namespace ui::cluster
