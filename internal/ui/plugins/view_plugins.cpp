// The Plugins view: the registered plugins, their actions, and running one with arguments.
#include <algorithm>
#include <map>
#include <memory>

#include <fmt/format.h>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include "base/textfmt.h"
#include "core/app.h"
#include "plugins/registry.h"
#include "ui/common/helpers.h"
#include "ui/plugins/plugin_args.h"
#include "ui/plugins/view_plugins.h"
#include "ui/state/ui_state.h"

namespace ui::plugins {
namespace {

struct pluginRef {
    std::string ID;
    std::string Name;
    std::string Caps;
};

// findPlugin is the first registered plugin with the id, or null.
std::shared_ptr<::plugins::Plugin> findPlugin(const core::App& app, const std::string& id) {
    for (const auto& p : app.ListPlugins())
        if (p && p->ID() == id) return p;
    return nullptr;
}

std::shared_ptr<::plugins::ActionPlugin> findActionPlugin(const core::App& app,
                                                          const std::string& id) {
    return std::dynamic_pointer_cast<::plugins::ActionPlugin>(findPlugin(app, id));
}

QLineEdit* readOnlyField(const char* name) {
    auto* f = new QLineEdit;
    f->setReadOnly(true);
    f->setObjectName(name);
    return f;
}

}  // namespace

QWidget* buildPluginsView(uiState& ui) {
    auto* page = new QWidget;

    auto* refreshBtn = new QPushButton("Refresh");
    refreshBtn->setToolTip("Reload plugin list");
    auto* runBtn = new QPushButton("Run Action");
    runBtn->setToolTip("Run the selected plugin action");

    auto* pluginID = readOnlyField("plugins.pluginId");
    auto* pluginName = readOnlyField("plugins.pluginName");
    auto* capabilities = readOnlyField("plugins.capabilities");
    auto* actionID = readOnlyField("plugins.actionId");
    auto* actionName = readOnlyField("plugins.actionName");
    auto* actionScope = readOnlyField("plugins.actionScope");
    auto* description = new QPlainTextEdit;
    description->setReadOnly(true);
    description->setObjectName("plugins.description");
    auto* arguments = new QPlainTextEdit;
    arguments->setObjectName("plugins.arguments");
    arguments->setPlaceholderText("key=value\nnamespace=default\npod=my-pod");
    arguments->setMaximumHeight(60);

    auto* pluginList = new QListWidget;
    pluginList->setObjectName("plugins.list");
    pluginList->setToolTip("Available plugins");
    pluginList->setSelectionMode(QAbstractItemView::SingleSelection);
    auto* actionList = new QListWidget;
    actionList->setObjectName("plugins.actions");
    actionList->setToolTip("Actions for the selected plugin");
    actionList->setSelectionMode(QAbstractItemView::SingleSelection);

    auto* output = new QPlainTextEdit;
    output->setReadOnly(true);
    output->setObjectName("plugins.output");
    auto* copyBtn = new QPushButton("Copy");
    copyBtn->setToolTip("Copy output to clipboard");
    copyBtn->setMaximumWidth(60);

    auto refs = std::make_shared<std::map<std::string, pluginRef>>();

    auto load = [&ui, refs, pluginList, actionList, pluginID, pluginName, capabilities, actionID,
                 actionName, actionScope, description] {
        refs->clear();
        pluginList->clear();
        actionList->clear();
        for (auto* f : {pluginID, pluginName, capabilities, actionID, actionName, actionScope})
            f->clear();
        description->clear();
        auto list = ui.app->ListPlugins();
        std::sort(list.begin(), list.end(),
                  [](const auto& a, const auto& b) { return a->ID() < b->ID(); });
        for (const auto& p : list) {
            (*refs)[p->ID()] = pluginRef{p->ID(), p->Name(), base::join(p->Capabilities(), ", ")};
            pluginList->addItem(QString::fromStdString(p->ID()));
        }
        ui.setStatus(fmt::format("Loaded {} plugins", list.size()));
    };

    QObject::connect(pluginList, &QListWidget::currentTextChanged, page,
                     [&ui, refs, actionList, pluginID, pluginName, capabilities, actionID,
                      actionName, actionScope, description](const QString& text) {
                         auto it = refs->find(trimmed(text));
                         if (it == refs->end()) return;
                         const pluginRef ref = it->second;
                         pluginID->setText(QString::fromStdString(ref.ID));
                         pluginName->setText(QString::fromStdString(ref.Name));
                         capabilities->setText(QString::fromStdString(ref.Caps));
                         actionList->clear();
                         const auto p = findPlugin(*ui.app, ref.ID);
                         if (!p) return;
                         if (auto ap = std::dynamic_pointer_cast<::plugins::ActionPlugin>(p)) {
                             auto actions = ap->Actions();
                             std::sort(actions.begin(), actions.end(),
                                       [](const auto& a, const auto& b) { return a.ID < b.ID; });
                             for (const auto& a : actions)
                                 actionList->addItem(QString::fromStdString(a.ID));
                             return;
                         }
                         // A plugin without actions leaves no action of another plugin shown.
                         for (auto* f : {actionID, actionName, actionScope}) f->clear();
                         description->clear();
                     });

    QObject::connect(
        actionList, &QListWidget::currentTextChanged, page,
        [&ui, pluginID, actionID, actionName, actionScope, description](const QString& text) {
            const std::string id = trimmed(text);
            const std::string plugin = trimmed(pluginID->text());
            if (id.empty() || plugin.empty()) return;
            auto ap = findActionPlugin(*ui.app, plugin);
            if (!ap) return;
            for (const auto& a : ap->Actions()) {
                if (a.ID != id) continue;
                actionID->setText(QString::fromStdString(a.ID));
                actionName->setText(QString::fromStdString(a.Name));
                actionScope->setText(a.RequiresActiveCluster ? "active-cluster" : "global");
                description->setPlainText(QString::fromStdString(a.Description));
                return;
            }
        });

    QObject::connect(
        runBtn, &QPushButton::clicked, page, [&ui, pluginID, actionID, arguments, output] {
            const std::string plugin = trimmed(pluginID->text());
            const std::string action = trimmed(actionID->text());
            if (plugin.empty() || action.empty()) return ui.setStatus("Select plugin and action");
            const auto args = parsePluginArgs(arguments->toPlainText().toStdString());
            auto out = ui.app->RunPluginAction(ui.ctx, plugin, action, args);
            ui.recordAudit("ui.plugin.run", plugin + "/" + action, base::statusOf(out));
            if (!out) return ui.setStatusErr("Plugin action failed", out.error());
            output->setPlainText(QString::fromStdString(*out));
            ui.setStatus("Plugin action completed");
        });

    QObject::connect(refreshBtn, &QPushButton::clicked, page, load);
    QObject::connect(copyBtn, &QPushButton::clicked, page, [&ui, output] {
        copyToClipboard(output->toPlainText().toStdString());
        ui.setStatus("Output copied to clipboard");
    });

    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    auto* top = new QHBoxLayout;
    top->addWidget(refreshBtn);
    top->addWidget(runBtn);
    top->addStretch(1);
    layout->addLayout(top);
    auto* form = new QFormLayout;
    form->addRow("Plugin ID", pluginID);
    form->addRow("Plugin Name", pluginName);
    form->addRow("Capabilities", capabilities);
    form->addRow("Action ID", actionID);
    form->addRow("Action Name", actionName);
    form->addRow("Action Scope", actionScope);
    form->addRow("Description", description);
    form->addRow("Arguments", arguments);
    layout->addLayout(form);
    auto* lists = new QHBoxLayout;
    lists->addWidget(pluginList);
    lists->addWidget(actionList);
    layout->addLayout(lists);
    auto* outRow = new QHBoxLayout;
    outRow->addWidget(output);
    outRow->addWidget(copyBtn);
    layout->addLayout(outRow);

    ui.pluginsRefresh = load;
    load();
    return page;
}

}  // namespace ui::plugins
