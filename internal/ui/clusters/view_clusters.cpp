// The Clusters view: profiles, the active cluster, the health dashboard and configuration transfer.
#include <QAction>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <QCoreApplication>
#include <QEvent>

#include <algorithm>
#include <functional>
#include <map>
#include <vector>

#include "base/fileutil.h"
#include "base/regular_file.h"
#include "base/textfmt.h"
#include "core/app.h"
#include "core/config.h"
#include "ui/clusters/cluster_card.h"
#include "ui/clusters/view_clusters.h"
#include "ui/common/helpers.h"
#include "ui/common/widget_rows.h"
#include "ui/state/ui_state.h"

namespace ui::clusters {

namespace {

constexpr const char* kNoClustersRow = "No clusters configured — add one below";

// PaintHook runs its function once the event loop is free after a paint of the watched widget,
// so a call that blocks the window runs only after the window shows what came before it.
class PaintHook final : public QObject {
  public:
    PaintHook(QWidget* watched, std::function<void()> afterPaint)
        : QObject(watched), m_afterPaint(std::move(afterPaint)) {
        watched->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !m_queued) {
            m_queued = true;
            QTimer::singleShot(0, this, [this] {
                m_queued = false;
                m_afterPaint();
            });
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    std::function<void()> m_afterPaint;
    bool m_queued = false;
};

// profileIDOf is the profile id a row carries, "" for the placeholder or no row.
std::string profileIDOf(const QListWidgetItem* item) {
    return item ? item->data(Qt::UserRole).toString().toStdString() : std::string();
}

// ClustersView holds the view's widgets and its loaded profiles; the handlers share it.
struct ClustersView {
    uiState* ui = nullptr;
    QListWidget* list = nullptr;
    QLineEdit *id = nullptr, *name = nullptr, *type = nullptr, *kubeConfig = nullptr,
              *talosConfig = nullptr, *talosContext = nullptr, *apiEndpoint = nullptr;
    QGridLayout* grid = nullptr;
    QPushButton* healthButton = nullptr;
    QWidget* dashboard = nullptr;
    std::vector<core::ClusterProfile> profiles;
    // health is each profile's last probe answer; a card without one shows "checking…".
    std::map<std::string, base::Result<kube::ClusterHealthSummary>> health;
    // unprobed are the profiles probed after the dashboard's next paint.
    std::vector<std::string> unprobed;

    void showActive() const {
        if (ui->onActiveClusterChanged) ui->onActiveClusterChanged(ui->activeCluster());
    }

    void activate(const std::string& clusterID) const {
        ui->app->SetActiveCluster(clusterID);
        if (ui->onActiveClusterChanged) ui->onActiveClusterChanged(clusterID);
    }

    void reloadProfiles() {
        auto loaded = ui->app->ListClusters(ui->ctx);
        if (!loaded) {
            ui->setStatusErr("Load clusters failed", loaded.error());
            profiles.clear();
            return;
        }
        list->clear();
        for (const auto& p : *loaded) {
            // The id travels in the item's data: a row's text may hold " | " inside a name.
            auto* item = new QListWidgetItem(QString::fromStdString(profileRowText(p)));
            item->setData(Qt::UserRole, QString::fromStdString(p.ID));
            list->addItem(item);
        }
        // The placeholder carries no id: it is not a profile.
        if (list->count() == 0) list->addItem(kNoClustersRow);
        showActive();
        ui->setStatus("Loaded " + std::to_string(loaded->size()) + " clusters");
        profiles = std::move(*loaded);
    }

    void fillForm(const std::string& rowID) {
        if (rowID.empty()) return;
        for (const auto& p : profiles) {
            if (p.ID != rowID) continue;
            id->setText(QString::fromStdString(p.ID));
            name->setText(QString::fromStdString(p.Name));
            type->setText(QString::fromStdString(p.Type));
            kubeConfig->setText(QString::fromStdString(p.KubeConfig));
            talosConfig->setText(QString::fromStdString(p.TalosConfig));
            talosContext->setText(QString::fromStdString(p.TalosContext));
            apiEndpoint->setText(QString::fromStdString(p.APIEndpoint));
            return;
        }
    }

    void save() {
        core::ClusterProfile p{trimmedText(id),          trimmedText(name),
                               trimmedText(type),        trimmedText(kubeConfig),
                               trimmedText(talosConfig), trimmedText(talosContext),
                               trimmedText(apiEndpoint)};
        if (p.ID.empty() || p.Name.empty() || p.Type.empty()) {
            ui->setStatus("Cluster ID, Name, and Type are required");
            return;
        }
        if (auto st = ui->app->UpsertCluster(ui->ctx, p); !st) {
            ui->setStatusErr("Save failed", st.error());
            return;
        }
        reloadProfiles();
        // Only the saved profile can have changed its server.
        health.erase(p.ID);
        drawCards();
        probeAfterPaint({p.ID});
        ui->setStatus("Cluster saved");
    }

    // remove deletes the profile named in the id field; quiet is the context menu's form,
    // which says nothing for an empty field or a declined question.
    void remove(bool quiet) {
        const std::string clusterID = trimmedText(id);
        if (clusterID.empty()) {
            if (!quiet) ui->setStatus("Set Cluster ID before delete");
            return;
        }
        if (!ui->confirmDanger("Delete cluster profile " + clusterID + "?")) {
            if (!quiet) ui->setStatus("Cluster delete cancelled");
            return;
        }
        if (auto st = ui->app->DeleteCluster(ui->ctx, clusterID); !st) {
            ui->setStatusErr("Delete failed", st.error());
            return;
        }
        // A deleted profile cannot stay active: the toolbar would name a cluster that is gone.
        if (ui->activeCluster() == clusterID) activate("");
        reloadProfiles();
        health.erase(clusterID);
        drawCards();
        ui->setStatus("Cluster deleted");
    }

    // probe asks the health of the profiles with the ids together, within the probe limit, and
    // redraws the cards.
    void probe(const std::vector<std::string>& ids) {
        if (!ids.empty()) {
            auto summaries = ui->app->KubeClusterHealthSummariesFor(ui->ctx, ids);
            for (std::size_t i = 0; i < ids.size(); ++i)
                health.insert_or_assign(ids[i], std::move(summaries[i]));
        }
        drawCards();
    }

    std::vector<std::string> profileIDs() const {
        std::vector<std::string> ids;
        ids.reserve(profiles.size());
        for (const auto& p : profiles) ids.push_back(p.ID);
        return ids;
    }

    // rebuildDashboard probes every loaded profile.
    void rebuildDashboard() {
        unprobed.clear();
        probe(profileIDs());
    }

    // probeAfterPaint probes the profiles once the window has shown their cards.
    void probeAfterPaint(const std::vector<std::string>& ids) {
        unprobed.insert(unprobed.end(), ids.begin(), ids.end());
        dashboard->update();
    }

    // probeUnprobed probes the waiting profiles that are still loaded.
    void probeUnprobed() {
        std::vector<std::string> ids;
        for (const auto& p : profiles)
            if (std::find(unprobed.begin(), unprobed.end(), p.ID) != unprobed.end())
                ids.push_back(p.ID);
        unprobed.clear();
        if (ids.empty()) return;
        // The paint that called may have come before the layouts of the lists and cards:
        // the whole window is painted as it stands and handed to the window system first.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        dashboard->window()->repaint();
        QGuiApplication::sync();
        probe(ids);
    }

    // drawCards redraws the cards from the answers at hand, without asking a server.
    void drawCards() {
        while (QLayoutItem* item = grid->takeAt(0)) {
            // Later: a card whose button is being handled must survive that handler.
            if (QWidget* w = item->widget()) w->deleteLater();
            delete item;
        }
        if (profiles.empty()) {
            auto* none = new QLabel("No clusters configured");
            none->setAlignment(Qt::AlignCenter);
            grid->addWidget(none, 0, 0, Qt::AlignCenter);
            return;
        }
        const std::string active = ui->activeCluster();
        // Tab goes through the cards' buttons where they are drawn: after "Refresh Health",
        // row by row, before the profile list below.
        QWidget* previous = healthButton;
        for (std::size_t i = 0; i < profiles.size(); ++i) {
            auto known = health.find(profiles[i].ID);
            QWidget* card =
                buildCard(profiles[i], active, known == health.end() ? nullptr : &known->second);
            grid->addWidget(card, int(i / 2), int(i % 2));
            QWidget* setActive = card->findChild<QPushButton*>("clusters.cardSetActive");
            QWidget::setTabOrder(previous, setActive);
            previous = setActive;
        }
        QWidget::setTabOrder(previous, list);
    }

    // buildCard builds the profile's card from its probe's answer; none yet: "checking…".
    QWidget* buildCard(const core::ClusterProfile& p, const std::string& active,
                       const base::Result<kube::ClusterHealthSummary>* summary) {
        auto* card = new QGroupBox(QString::fromStdString(p.ID == active ? p.Name + " ★" : p.Name));
        card->setObjectName(QString::fromStdString("clusters.card." + p.ID));
        auto* layout = new QVBoxLayout(card);
        layout->setSpacing(6);
        auto* typeLine = new QLabel(QString::fromStdString("Type: " + p.Type + " | ID: " + p.ID));
        typeLine->setStyleSheet("font-size: 11px; color: #888;");
        layout->addWidget(typeLine);
        if (summary == nullptr) {
            auto* checking = new QLabel("Health: checking…");
            checking->setStyleSheet("color: #888;");
            layout->addWidget(checking);
        } else if (!*summary) {
            auto* failed = new QLabel(
                QString::fromStdString("Health: unavailable — " + summary->error().text()));
            failed->setStyleSheet("color: #c00000;");
            layout->addWidget(failed);
        } else {
            auto* line = new QLabel(QString::fromStdString(healthLine(**summary)));
            line->setStyleSheet(QString::fromStdString("color: " + healthColour(**summary) +
                                                       "; font-weight: bold;"));
            layout->addWidget(line);
            for (const auto& w : healthWarnings(**summary))
                layout->addWidget(new QLabel(QString::fromStdString(w)));
        }
        auto* setActive = new QPushButton("Set Active");
        setActive->setObjectName("clusters.cardSetActive");
        setActive->setMaximumWidth(100);
        layout->addWidget(setActive);
        const std::string cardID = p.ID;
        QObject::connect(setActive, &QPushButton::clicked, card, [this, cardID] {
            activate(cardID);
            ui->setStatus("Active cluster: " + cardID);
            drawCards();
        });
        return card;
    }

    // setActiveFromForm activates the id field's profile; the button says so and rebuilds
    // the dashboard, the menu's form only names the id.
    void setActiveFromForm(bool fromMenu) {
        const std::string clusterID = trimmedText(id);
        if (clusterID.empty()) {
            if (!fromMenu) ui->setStatus("Set Cluster ID before activation");
            return;
        }
        // An id of no profile made every view answer "unknown cluster: <id>".
        if (std::none_of(profiles.begin(), profiles.end(),
                         [&](const core::ClusterProfile& p) { return p.ID == clusterID; })) {
            ui->setStatus("no saved cluster profile has the id " + base::quote(clusterID) +
                          ": save it first");
            return;
        }
        activate(clusterID);
        if (fromMenu) {
            ui->setStatus("Active cluster: " + clusterID);
            return;
        }
        ui->setStatus("Active cluster changed");
        drawCards();
    }

    void activateRow(const QListWidgetItem* item) {
        const std::string clusterID = profileIDOf(item);
        if (clusterID.empty()) return;
        activate(clusterID);
        ui->setStatus("Active cluster: " + clusterID);
    }

    void refreshAll() {
        reloadProfiles();
        rebuildDashboard();
    }

    void refreshHealth() {
        rebuildDashboard();
        ui->setStatus("Dashboard refreshed");
    }

    void exportConfig() {
        auto members = ui->app->ExportConfig();
        if (!members) {
            ui->setStatusErr("Export failed", members.error());
            return;
        }
        if (members->empty()) {
            ui->setStatus("Nothing to export");
            return;
        }
        if (saveTextToFile(*ui, ui->win, core::encodeConfigBundle(*members),
                           "tavelund-export.json"))
            ui->setStatus("Config exported");
    }

    void importConfig() {
        const std::string path = ui->chooseOpenFile(ui->win, "Import Tavelund Config");
        if (path.empty()) return;
        auto text = base::readRegularFile(path, base::kConfigFileLimit);
        if (!text) {
            ui->setStatusErr("Import read failed", text.error());
            return;
        }
        auto members = core::decodeConfigBundle(*text);
        if (!members) {
            ui->setStatusErr("Import parse failed", members.error());
            return;
        }
        if (auto st = ui->app->ImportConfig(*members); !st) {
            ui->setStatusErr("Import failed", st.error());
            return;
        }
        // The imported session is this file too: quitting must not write the old one over it.
        if (members->count("session.json")) ui->sessionWriteSuppressed = true;
        ui->setStatus("Config imported — restart recommended");
        reloadProfiles();
        rebuildDashboard();
    }
};

}  // namespace

QWidget* buildClustersView(uiState& ui) {
    auto* page = new QWidget;
    // The view's state lives as long as its page.
    auto* v = ownedBy(page, new ClustersView);
    v->ui = &ui;

    // Dashboard.
    auto* dashboard = new QGroupBox("Multi-Cluster Dashboard");
    dashboard->setObjectName("clusters.dashboard");
    v->dashboard = dashboard;
    auto* dashLayout = new QVBoxLayout(dashboard);
    auto* dashRow = new QHBoxLayout;
    auto* refreshHealth = v->healthButton = new QPushButton("Refresh Health");
    refreshHealth->setObjectName("clusters.refreshHealth");
    refreshHealth->setToolTip("Fetch health summaries for all clusters");
    dashRow->addWidget(refreshHealth);
    dashRow->addStretch(1);
    dashLayout->addLayout(dashRow);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    auto* cards = new QWidget;
    cards->setObjectName("clusters.cards");
    v->grid = new QGridLayout(cards);
    v->grid->setSpacing(12);
    // Cards keep their own height at the top; a lone card is not stretched over the room.
    v->grid->setAlignment(Qt::AlignTop);
    scroll->setWidget(cards);
    dashLayout->addWidget(scroll);

    // Profile list with its own two actions as its context menu.
    v->list = new QListWidget;
    v->list->setObjectName("clusters.list");
    v->list->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* menuSetActive = new QAction("Set Active", v->list);
    menuSetActive->setObjectName("clusters.menuSetActive");
    auto* menuDelete = new QAction("Delete", v->list);
    menuDelete->setObjectName("clusters.menuDelete");
    v->list->addAction(menuSetActive);
    v->list->addAction(menuDelete);

    // Form.
    auto* form = new QFormLayout;
    v->id = lineEdit("clusters.id", "", "e.g. prod-cluster");
    v->name = lineEdit("clusters.name", "", "e.g. Production");
    v->type = lineEdit("clusters.type", "hybrid", "hybrid, kube-only, talos-only");
    v->kubeConfig = lineEdit("clusters.kubeconfig", "", "/path/to/kubeconfig");
    v->talosConfig = lineEdit("clusters.talosconfig", "", "/path/to/talosconfig");
    v->talosContext = lineEdit("clusters.talosContext", "", "optional context name");
    v->apiEndpoint = lineEdit("clusters.apiEndpoint", "", "https://api.example.com:6443");
    form->addRow("Cluster ID", v->id);
    form->addRow("Name", v->name);
    form->addRow("Type", v->type);
    form->addRow("Kubeconfig Path", v->kubeConfig);
    form->addRow("Talosconfig Path", v->talosConfig);
    form->addRow("Talos Context", v->talosContext);
    form->addRow("API Endpoint", v->apiEndpoint);

    // Buttons.
    auto* buttons = new QHBoxLayout;
    auto* save = new QPushButton("Save Cluster");
    save->setObjectName("clusters.save");
    auto* del = new QPushButton("Delete Cluster");
    del->setObjectName("clusters.delete");
    markDestructive(del);
    del->setToolTip("Permanently delete this cluster profile");
    auto* setActive = new QPushButton("Set Active");
    setActive->setObjectName("clusters.setActive");
    setActive->setToolTip("Make this the active cluster for operations");
    auto* refresh = new QPushButton("Refresh");
    refresh->setObjectName("clusters.refresh");
    for (auto* b : {save, del, setActive, refresh}) buttons->addWidget(b);
    buttons->addStretch(1);

    auto* transfer = new QHBoxLayout;
    auto* exportButton = new QPushButton("Export Config");
    exportButton->setObjectName("clusters.export");
    exportButton->setToolTip("Export cluster profiles, audit log, and session to a file");
    auto* importButton = new QPushButton("Import Config");
    importButton->setObjectName("clusters.import");
    importButton->setToolTip("Import cluster profiles, audit log, and session from a file");
    transfer->addWidget(exportButton);
    transfer->addWidget(importButton);
    transfer->addStretch(1);

    // Handlers.
    QObject::connect(v->list, &QListWidget::currentItemChanged, page,
                     [v](QListWidgetItem* item) { v->fillForm(profileIDOf(item)); });
    QObject::connect(save, &QPushButton::clicked, page, [v] { v->save(); });
    QObject::connect(del, &QPushButton::clicked, page, [v] { v->remove(false); });
    QObject::connect(menuDelete, &QAction::triggered, page, [v] { v->remove(true); });
    QObject::connect(setActive, &QPushButton::clicked, page, [v] { v->setActiveFromForm(false); });
    QObject::connect(menuSetActive, &QAction::triggered, page, [v] { v->setActiveFromForm(true); });
    QObject::connect(v->list, &QListWidget::itemDoubleClicked, page,
                     [v](QListWidgetItem* item) { v->activateRow(item); });
    QObject::connect(refresh, &QPushButton::clicked, page, [v] { v->refreshAll(); });
    QObject::connect(refreshHealth, &QPushButton::clicked, page, [v] { v->refreshHealth(); });
    QObject::connect(exportButton, &QPushButton::clicked, page, [v] { v->exportConfig(); });
    QObject::connect(importButton, &QPushButton::clicked, page, [v] { v->importConfig(); });

    // Layout: the dashboard takes the height, so two rows of cards show at the default size;
    // the profile list stands beside its form.
    auto* formColumn = new QVBoxLayout;
    formColumn->addLayout(form);
    formColumn->addLayout(buttons);
    formColumn->addLayout(transfer);
    auto* profilesRow = new QHBoxLayout;
    profilesRow->setSpacing(12);
    profilesRow->addWidget(v->list, 2);
    profilesRow->addLayout(formColumn, 3);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    layout->addWidget(dashboard, 1);
    layout->addLayout(profilesRow);

    v->reloadProfiles();
    ui.clustersRefresh = [v] { v->refreshAll(); };
    // The cards show "checking…" until the probes, which wait for the window's first paint.
    new PaintHook(dashboard, [v] { v->probeUnprobed(); });
    v->drawCards();
    v->probeAfterPaint(v->profileIDs());
    return page;
}

}  // namespace ui::clusters
