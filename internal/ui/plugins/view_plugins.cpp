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

// Lists the registered plugins, shows the chosen plugin and action, and runs that action with
// typed arguments. load() caches each plugin's display texts in refs and fills the plugin list;
// picking a row there leads to showPlugin(), which fills the action list, and picking an action
// leads to showAction(). The read-only id fields carry the choice from one step to the next:
// showAction() and run() read them, not the list rows. Plugin objects are not kept between events
// but looked up again by id.
struct pluginRef {
    std::string ID;
    std::string Name;
    // The capabilities joined by ", ", ready for display.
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
    // The result is null both for an unknown id and for a plugin that offers no actions, because
    // the cast of a null pointer is null again. Callers need just one check.
    return std::dynamic_pointer_cast<::plugins::ActionPlugin>(findPlugin(app, id));
}

// The field has no parent yet; the form layout in buildPluginsView puts it under the page.
QLineEdit* readOnlyField(const char* name) {
    auto* f = new QLineEdit;
    f->setReadOnly(true);
    f->setObjectName(name);
    return f;
}

// PluginsView holds the widgets and the listed plugins that the view's handlers share.
struct PluginsView {
    uiState& ui;
    // These six fields are created together with the struct, while the widget pointers after them
    // start null and are set by the builder. load() uses both kinds, so it may run only once the
    // builder has set them.
    QLineEdit* pluginID = readOnlyField("plugins.pluginId");
    QLineEdit* pluginName = readOnlyField("plugins.pluginName");
    QLineEdit* capabilities = readOnlyField("plugins.capabilities");
    QLineEdit* actionID = readOnlyField("plugins.actionId");
    QLineEdit* actionName = readOnlyField("plugins.actionName");
    QLineEdit* actionScope = readOnlyField("plugins.actionScope");
    QPlainTextEdit* description = nullptr;
    QPlainTextEdit* arguments = nullptr;
    QListWidget* pluginList = nullptr;
    QListWidget* actionList = nullptr;
    QPlainTextEdit* output = nullptr;
    // Keyed by plugin id and rebuilt by each load(). It holds texts only, so an entry can outlast
    // the plugin's registration.
    std::map<std::string, pluginRef> refs;

    explicit PluginsView(uiState& state) : ui(state) {}

    void load() {
        // The map is emptied before the list, so a showPlugin() call during the rebuild finds no
        // entry and returns.
        refs.clear();
        pluginList->clear();
        actionList->clear();
        // With the id fields empty, run() refuses until a plugin and an action are picked again.
        // The arguments and the last output are kept.
        for (auto* f : {pluginID, pluginName, capabilities, actionID, actionName, actionScope})
            f->clear();
        description->clear();
        auto list = ui.app->ListPlugins();
        std::sort(list.begin(), list.end(),
                  [](const auto& a, const auto& b) { return a->ID() < b->ID(); });
        for (const auto& p : list) {
            // The entry is stored before its row is added, so every row in the list has its texts
            // in refs.
            refs[p->ID()] = pluginRef{p->ID(), p->Name(), base::join(p->Capabilities(), ", ")};
            pluginList->addItem(QString::fromStdString(p->ID()));
        }
        ui.setStatus(fmt::format("Loaded {} plugins", list.size()));
    }

    void showPlugin(const QString& text) {
        auto it = refs.find(trimmed(text));
        // An empty text, as sent when no row is current, has no entry here and leaves the shown
        // plugin as it is.
        if (it == refs.end()) return;
        // A copy and not a reference into refs, so a rebuild of the map cannot invalidate it.
        const pluginRef ref = it->second;
        pluginID->setText(QString::fromStdString(ref.ID));
        pluginName->setText(QString::fromStdString(ref.Name));
        capabilities->setText(QString::fromStdString(ref.Caps));
        actionList->clear();
        // The plugin may have left the registry since the last load(). The cached texts are then
        // still shown, but the action list stays empty.
        const auto p = findPlugin(*ui.app, ref.ID);
        if (!p) return;
        if (auto ap = std::dynamic_pointer_cast<::plugins::ActionPlugin>(p)) {
            // The sort works on a local copy and leaves the plugin's own order alone.
            auto actions = ap->Actions();
            std::sort(actions.begin(), actions.end(),
                      [](const auto& a, const auto& b) { return a.ID < b.ID; });
            for (const auto& a : actions) actionList->addItem(QString::fromStdString(a.ID));
            return;
        }
        // A plugin without actions leaves no action of another plugin shown.
        for (auto* f : {actionID, actionName, actionScope}) f->clear();
        description->clear();
    }

    void showAction(const QString& text) {
        const std::string id = trimmed(text);
        // The owning plugin is taken from the field that showPlugin() filled, since the action row
        // holds only the action's id.
        const std::string plugin = trimmed(pluginID->text());
        if (id.empty() || plugin.empty()) return;
        auto ap = findActionPlugin(*ui.app, plugin);
        if (!ap) return;
        for (const auto& a : ap->Actions()) {
            // The first action with the id wins; if none matches, the fields keep what they
            // showed.
            if (a.ID != id) continue;
            actionID->setText(QString::fromStdString(a.ID));
            actionName->setText(QString::fromStdString(a.Name));
            actionScope->setText(a.RequiresActiveCluster ? "active-cluster" : "global");
            description->setPlainText(QString::fromStdString(a.Description));
            return;
        }
    }

    void run() {
        const std::string plugin = trimmed(pluginID->text());
        const std::string action = trimmed(actionID->text());
        // Both ids come from the read-only fields, so what runs is what the form shows, even if a
        // list has lost its current row.
        if (plugin.empty() || action.empty()) return ui.setStatus("Select plugin and action");
        // A line "namespace=default" becomes the argument namespace with the value default; an
        // empty box gives no arguments.
        const auto args = parsePluginArgs(arguments->toPlainText().toStdString());
        auto out = ui.app->RunPluginAction(ui.ctx, plugin, action, args);
        // Recorded before the result is checked, so failed runs are audited as well, under a
        // target such as "my-plugin/restart".
        ui.recordAudit("ui.plugin.run", plugin + "/" + action, base::statusOf(out));
        // A failure goes to the status only, and the output box keeps the text of the last
        // successful run.
        if (!out) return ui.setStatusErr("Plugin action failed", out.error());
        output->setPlainText(QString::fromStdString(*out));
        ui.setStatus("Plugin action completed");
    }

    void copy() {
        copyToClipboard(output->toPlainText().toStdString());
        ui.setStatus("Output copied to clipboard");
    }
};

}  // namespace

// The order matters: the widgets are created first, then connected and laid out, and the first
// load() comes last.
QWidget* buildPluginsView(uiState& ui) {
    auto* page = new QWidget;
    // The handlers share this state; it lives as long as the page.
    auto* v = ownedBy(page, new PluginsView(ui));

    auto* refreshBtn = new QPushButton("Refresh");
    refreshBtn->setToolTip("Reload plugin list");
    auto* runBtn = new QPushButton("Run Action");
    runBtn->setToolTip("Run the selected plugin action");
    v->description = new QPlainTextEdit;
    v->description->setReadOnly(true);
    v->description->setObjectName("plugins.description");
    v->arguments = new QPlainTextEdit;
    v->arguments->setObjectName("plugins.arguments");
    // Placeholder text is no content: toPlainText() stays empty until the user types, so these
    // sample lines are never passed to a plugin.
    v->arguments->setPlaceholderText("key=value\nnamespace=default\npod=my-pod");
    v->arguments->setMaximumHeight(60);
    v->pluginList = new QListWidget;
    v->pluginList->setObjectName("plugins.list");
    v->pluginList->setToolTip("Available plugins");
    v->pluginList->setSelectionMode(QAbstractItemView::SingleSelection);
    v->actionList = new QListWidget;
    v->actionList->setObjectName("plugins.actions");
    v->actionList->setToolTip("Actions for the selected plugin");
    v->actionList->setSelectionMode(QAbstractItemView::SingleSelection);
    v->output = new QPlainTextEdit;
    v->output->setReadOnly(true);
    v->output->setObjectName("plugins.output");
    auto* copyBtn = new QPushButton("Copy");
    copyBtn->setToolTip("Copy output to clipboard");
    copyBtn->setMaximumWidth(60);

    // The signal follows the current row, so moving by keyboard updates the form just as a click
    // does.
    QObject::connect(v->pluginList, &QListWidget::currentTextChanged, page,
                     [v](const QString& text) { v->showPlugin(text); });
    QObject::connect(v->actionList, &QListWidget::currentTextChanged, page,
                     [v](const QString& text) { v->showAction(text); });
    QObject::connect(runBtn, &QPushButton::clicked, page, [v] { v->run(); });
    QObject::connect(refreshBtn, &QPushButton::clicked, page, [v] { v->load(); });
    QObject::connect(copyBtn, &QPushButton::clicked, page, [v] { v->copy(); });

    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    auto* top = new QHBoxLayout;
    top->addWidget(refreshBtn);
    top->addWidget(runBtn);
    top->addStretch(1);
    layout->addLayout(top);
    auto* form = new QFormLayout;
    form->addRow("Plugin ID", v->pluginID);
    form->addRow("Plugin Name", v->pluginName);
    form->addRow("Capabilities", v->capabilities);
    form->addRow("Action ID", v->actionID);
    form->addRow("Action Name", v->actionName);
    form->addRow("Action Scope", v->actionScope);
    form->addRow("Description", v->description);
    form->addRow("Arguments", v->arguments);
    layout->addLayout(form);
    auto* lists = new QHBoxLayout;
    lists->addWidget(v->pluginList);
    lists->addWidget(v->actionList);
    layout->addLayout(lists);
    auto* outRow = new QHBoxLayout;
    outRow->addWidget(v->output);
    outRow->addWidget(copyBtn);
    layout->addLayout(outRow);

    // The callback holds a bare pointer to the page's state, so it must not be called once the
    // page is gone.
    ui.pluginsRefresh = [v] { v->load(); };
    // Fills the list at once, without waiting for Refresh. It has to follow the widget setup,
    // because load() clears both lists and the description.
    v->load();
    return page;
}

}  // namespace ui::plugins
