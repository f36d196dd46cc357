// The Clusters view: profiles, the active cluster, the health dashboard and configuration transfer.
#include <QAction>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <QEvent>
#include <QFontMetrics>

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <vector>

#include "base/fileutil.h"
#include "base/regular_file.h"
#include "base/textfmt.h"
#include "core/app.h"
#include "core/config.h"
#include "ui/clusters/cluster_card.h"
#include "ui/clusters/health_probes.h"
#include "ui/clusters/view_clusters.h"
#include "ui/common/colour_marks.h"
#include "ui/common/helpers.h"
#include "ui/common/widget_rows.h"
#include "ui/state/ui_state.h"

namespace ui::clusters {

namespace {

constexpr const char* kNoClustersRow = "No clusters configured — add one below";

// PaintHook runs its function once the event loop is free after a paint of the watched widget.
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

// ResizeHook runs its function after each resize of the watched widget.
class ResizeHook final : public QObject {
  public:
    ResizeHook(QWidget* watched, std::function<void()> afterResize)
        : QObject(watched), m_afterResize(std::move(afterResize)) {
        watched->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize) m_afterResize();
        return QObject::eventFilter(watched, event);
    }

  private:
    std::function<void()> m_afterResize;
};

// profileIDOf is the profile id a row carries, "" for the placeholder or no row.
std::string profileIDOf(const QListWidgetItem* item) {
    return item ? item->data(Qt::UserRole).toString().toStdString() : std::string();
}

// cardLabel is one text of a card: wrapped within the card's column, never widening it, with
// the whole text as its tooltip where a long word is cut.
QLabel* cardLabel(const std::string& text, const char* styleSheet) {
    auto* label = new MarkLabel(QString::fromStdString(text));
    if (*styleSheet) label->setStyleSheet(styleSheet);
    label->setWordWrap(true);
    QSizePolicy policy = label->sizePolicy();
    policy.setHorizontalPolicy(QSizePolicy::Ignored);
    label->setSizePolicy(policy);
    label->setToolTip(label->text());
    return label;
}

// Card is one profile's health card: its box, the part its probe's answer fills, and what its
// title is made of.
struct Card {
    std::string id;
    QGroupBox* box = nullptr;
    QWidget* health = nullptr;
    std::string name;
    bool active = false;

    // fitTitle shows the name, elided to the card's width, and " ★" on the active card: a long
    // name neither widens its column nor hides the star.
    void fitTitle() const {
        const QString star = active ? QStringLiteral(" ★") : QString();
        const QString full = QString::fromStdString(name);
        QString shown = full;
        if (box->testAttribute(Qt::WA_Resized)) {
            const QFontMetrics fm(box->font());
            const int room = box->width() - 24 - fm.horizontalAdvance(star);
            shown = fm.elidedText(full, Qt::ElideRight, std::max(room, 0));
        }
        if (box->title() != shown + star) box->setTitle(shown + star);
        box->setToolTip(full + star);
    }
};

// ClustersView holds the view's widgets, its loaded profiles and the dashboard's probes; the
// handlers share it.
struct ClustersView {
    uiState& ui;
    QListWidget* list = nullptr;
    QLineEdit *id = nullptr, *name = nullptr, *type = nullptr, *kubeConfig = nullptr,
              *talosConfig = nullptr, *talosContext = nullptr, *apiEndpoint = nullptr;
    QGridLayout* grid = nullptr;
    QPushButton* healthButton = nullptr;
    std::vector<core::ClusterProfile> profiles;
    // cards are the drawn cards by profile id.
    std::map<std::string, Card> cards;
    // health is each profile's last probe answer; a card without one shows "checking…".
    std::map<std::string, base::Result<kube::ClusterHealthSummary>> health;
    // tickets name each profile's probe in flight: an answer counts only while its ticket
    // does, so a profile deleted or saved again since gets nothing drawn from it.
    std::map<std::string, std::uint64_t> tickets;
    std::uint64_t lastTicket = 0;
    // unprobed are the profiles probed after the dashboard's first paint.
    std::vector<std::string> unprobed;
    // unfilled are the cards whose answers came and are not drawn yet: one is drawn per turn
    // of the event loop, so that many answers coming together do not freeze the window.
    std::deque<std::string> unfilled;
    QTimer* fillTimer = nullptr;
    HealthProbes probes;

    explicit ClustersView(uiState& state)
        : ui(state),
          probes(
              state.app, state.appCtx,
              [this](const std::string& clusterID, std::uint64_t ticket,
                     const HealthProbes::Summary& answer) { receive(clusterID, ticket, answer); }) {
    }

    void showActive() const {
        if (ui.onActiveClusterChanged) ui.onActiveClusterChanged(ui.activeCluster());
    }

    void activate(const std::string& clusterID) {
        ui.app->SetActiveCluster(clusterID);
        if (ui.onActiveClusterChanged) ui.onActiveClusterChanged(clusterID);
    }

    // markActive moves the star to the active profile's card, however it became active.
    void markActive(const std::string& clusterID) {
        for (auto& [cardID, card] : cards) {
            card.active = cardID == clusterID;
            card.fitTitle();
        }
    }

    void reloadProfiles() {
        auto loaded = ui.app->ListClusters(ui.ctx);
        if (!loaded) {
            ui.setStatusErr("Load clusters failed", loaded.error());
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
        ui.setStatus("Loaded " + std::to_string(loaded->size()) + " clusters");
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
            ui.setStatus("Cluster ID, Name, and Type are required");
            return;
        }
        if (auto st = ui.app->UpsertCluster(ui.ctx, p); !st) {
            ui.setStatusErr("Save failed", st.error());
            return;
        }
        reloadProfiles();
        // Only the saved profile can have changed its server; an answer about its old one
        // is no longer wanted.
        forget(p.ID);
        drawCards();
        probe({p.ID});
        ui.setStatus("Cluster saved");
    }

    // remove deletes the profile named in the id field; quiet is the context menu's form,
    // which says nothing for an empty field or a declined question.
    void remove(bool quiet) {
        const std::string clusterID = trimmedText(id);
        if (clusterID.empty()) {
            if (!quiet) ui.setStatus("Set Cluster ID before delete");
            return;
        }
        if (!ui.confirmDanger("Delete cluster profile " + clusterID + "?")) {
            if (!quiet) ui.setStatus("Cluster delete cancelled");
            return;
        }
        if (auto st = ui.app->DeleteCluster(ui.ctx, clusterID); !st) {
            ui.setStatusErr("Delete failed", st.error());
            return;
        }
        // A deleted profile cannot stay active: the toolbar would name a cluster that is gone.
        if (ui.activeCluster() == clusterID) activate("");
        reloadProfiles();
        forget(clusterID);
        drawCards();
        ui.setStatus("Cluster deleted");
    }

    // forget drops the profile's answer and its probe in flight.
    void forget(const std::string& clusterID) {
        health.erase(clusterID);
        tickets.erase(clusterID);
    }

    // probe starts the probes of the profiles with the ids and returns at once: their cards
    // say "checking…" until each one's own answer arrives.
    void probe(const std::vector<std::string>& ids) {
        std::vector<HealthProbes::Probe> batch;
        for (const auto& clusterID : ids) {
            // A card without an answer says "checking…" already; drawing it again would cost
            // each card new labels, all shown at once right after the first paint.
            const bool answered = health.erase(clusterID) > 0;
            tickets[clusterID] = ++lastTicket;
            batch.push_back({clusterID, lastTicket});
            if (auto c = cards.find(clusterID); answered && c != cards.end()) fillHealth(c->second);
        }
        probes.start(std::move(batch));
    }

    // receive draws an answer into its card, unless its profile was deleted, saved or probed
    // again since the probe started.
    void receive(const std::string& clusterID, std::uint64_t ticket,
                 const HealthProbes::Summary& answer) {
        auto t = tickets.find(clusterID);
        if (t == tickets.end() || t->second != ticket) return;
        tickets.erase(t);
        health.insert_or_assign(clusterID, answer);
        if (std::find(unfilled.begin(), unfilled.end(), clusterID) == unfilled.end())
            unfilled.push_back(clusterID);
        if (!fillTimer->isActive()) fillTimer->start();
    }

    // fillNext draws the next answered card and leaves the others for the next turns.
    void fillNext() {
        if (unfilled.empty()) return;
        const std::string clusterID = std::move(unfilled.front());
        unfilled.pop_front();
        if (auto c = cards.find(clusterID); c != cards.end()) fillHealth(c->second);
        if (!unfilled.empty()) fillTimer->start();
    }

    std::vector<std::string> profileIDs() const {
        std::vector<std::string> ids;
        ids.reserve(profiles.size());
        for (const auto& p : profiles) ids.push_back(p.ID);
        return ids;
    }

    // rebuildDashboard draws a card per loaded profile and probes them all; the probes still
    // running are not wanted any more.
    void rebuildDashboard() {
        unprobed.clear();
        probes.cancelAll();
        tickets.clear();
        health.clear();
        drawCards();
        probe(profileIDs());
    }

    // probeUnprobed probes the profiles that waited for the first paint and are still loaded.
    void probeUnprobed() {
        std::vector<std::string> ids;
        for (const auto& p : profiles)
            if (std::find(unprobed.begin(), unprobed.end(), p.ID) != unprobed.end())
                ids.push_back(p.ID);
        unprobed.clear();
        if (!ids.empty()) probe(ids);
    }

    // drawCards draws the cards from the answers at hand, without asking a server.
    void drawCards() {
        unfilled.clear();
        while (QLayoutItem* item = grid->takeAt(0)) {
            // Later: a card whose button is being handled must survive that handler.
            if (QWidget* w = item->widget()) w->deleteLater();
            delete item;
        }
        cards.clear();
        if (profiles.empty()) {
            auto* none = new QLabel("No clusters configured");
            none->setAlignment(Qt::AlignCenter);
            grid->addWidget(none, 0, 0, Qt::AlignCenter);
            return;
        }
        const std::string active = ui.activeCluster();
        // Tab goes through the cards' buttons where they are drawn: after "Refresh Health",
        // row by row, before the profile list below.
        QWidget* previous = healthButton;
        for (std::size_t i = 0; i < profiles.size(); ++i) {
            Card& card = cards[profiles[i].ID];
            buildCard(card, profiles[i], active);
            grid->addWidget(card.box, int(i / 2), int(i % 2));
            QWidget* setActive = card.box->findChild<QPushButton*>("clusters.cardSetActive");
            QWidget::setTabOrder(previous, setActive);
            previous = setActive;
        }
        QWidget::setTabOrder(previous, list);
    }

    // buildCard builds the profile's card with the answer at hand; none yet: "checking…".
    void buildCard(Card& card, const core::ClusterProfile& p, const std::string& active) {
        card.box = new QGroupBox;
        card.box->setObjectName(QString::fromStdString("clusters.card." + p.ID));
        // The two columns share the width evenly, whatever the cards say.
        card.box->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        card.id = p.ID;
        card.name = p.Name;
        card.active = p.ID == active;
        card.fitTitle();
        auto* layout = new QVBoxLayout(card.box);
        layout->setSpacing(6);
        layout->addWidget(
            cardLabel("Type: " + p.Type + " | ID: " + p.ID, "font-size: 11px; color: #888;"));
        card.health = new QWidget;
        auto* healthLayout = new QVBoxLayout(card.health);
        healthLayout->setContentsMargins(0, 0, 0, 0);
        healthLayout->setSpacing(6);
        layout->addWidget(card.health);
        fillHealth(card);
        auto* setActive = new QPushButton("Set Active");
        setActive->setObjectName("clusters.cardSetActive");
        setActive->setMaximumWidth(100);
        layout->addWidget(setActive);
        const std::string cardID = p.ID;
        QObject::connect(setActive, &QPushButton::clicked, card.box,
                         [this, cardID] { activateCard(cardID); });
        QGroupBox* box = card.box;
        new ResizeHook(box, [this, cardID, box] {
            if (auto c = cards.find(cardID); c != cards.end() && c->second.box == box)
                c->second.fitTitle();
        });
    }

    // fillHealth replaces the card's health part with its profile's answer.
    void fillHealth(const Card& card) {
        for (QWidget* old : card.health->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            delete old;
        QLayout* layout = card.health->layout();
        auto known = health.find(card.id);
        if (known == health.end()) {
            layout->addWidget(cardLabel("Health: checking…", "color: #888;"));
        } else if (!known->second) {
            layout->addWidget(cardLabel("Health: unavailable — " + known->second.error().text(),
                                        "color: #c00000;"));
        } else {
            const kube::ClusterHealthSummary& s = *known->second;
            const std::string style = "color: " + healthColour(s) + "; font-weight: bold;";
            layout->addWidget(cardLabel(healthLine(s), style.c_str()));
            for (const auto& w : healthWarnings(s)) layout->addWidget(cardLabel(w, ""));
        }
    }

    void activateCard(const std::string& cardID) {
        activate(cardID);
        ui.setStatus("Active cluster: " + cardID);
    }

    // setActiveFromForm activates the id field's profile; the button says so, the menu's form
    // only names the id.
    void setActiveFromForm(bool fromMenu) {
        const std::string clusterID = trimmedText(id);
        if (clusterID.empty()) {
            if (!fromMenu) ui.setStatus("Set Cluster ID before activation");
            return;
        }
        // An id of no profile made every view answer "unknown cluster: <id>".
        if (std::none_of(profiles.begin(), profiles.end(),
                         [&](const core::ClusterProfile& p) { return p.ID == clusterID; })) {
            ui.setStatus("no saved cluster profile has the id " + base::quote(clusterID) +
                         ": save it first");
            return;
        }
        activate(clusterID);
        ui.setStatus(fromMenu ? "Active cluster: " + clusterID : "Active cluster changed");
    }

    void activateRow(const QListWidgetItem* item) {
        const std::string clusterID = profileIDOf(item);
        if (clusterID.empty()) return;
        activate(clusterID);
        ui.setStatus("Active cluster: " + clusterID);
    }

    void refreshAll() {
        reloadProfiles();
        rebuildDashboard();
    }

    void refreshHealth() {
        rebuildDashboard();
        ui.setStatus("Dashboard refreshed");
    }

    void exportConfig() {
        auto members = ui.app->ExportConfig();
        if (!members) {
            ui.setStatusErr("Export failed", members.error());
            return;
        }
        if (members->empty()) {
            ui.setStatus("Nothing to export");
            return;
        }
        if (saveTextToFile(ui, ui.win, core::encodeConfigBundle(*members), "tavelund-export.json"))
            ui.setStatus("Config exported");
    }

    void importConfig() {
        const std::string path = ui.chooseOpenFile(ui.win, "Import Tavelund Config");
        if (path.empty()) return;
        auto text = base::readRegularFile(path, base::kConfigFileLimit);
        if (!text) {
            ui.setStatusErr("Import read failed", text.error());
            return;
        }
        auto members = core::decodeConfigBundle(*text);
        if (!members) {
            ui.setStatusErr("Import parse failed", members.error());
            return;
        }
        if (auto st = ui.app->ImportConfig(*members); !st) {
            ui.setStatusErr("Import failed", st.error());
            return;
        }
        // The imported session is this file too: quitting must not write the old one over it.
        if (members->count("session.json")) ui.sessionWriteSuppressed = true;
        ui.setStatus("Config imported — restart recommended");
        reloadProfiles();
        rebuildDashboard();
    }
};

}  // namespace

QWidget* buildClustersView(uiState& ui) {
    auto* page = new QWidget;
    // The view's state lives as long as its page.
    auto* v = ownedBy(page, new ClustersView(ui));

    auto* dashboard = new QGroupBox("Multi-Cluster Dashboard");
    dashboard->setObjectName("clusters.dashboard");
    v->healthButton = pushButton("Refresh Health", "clusters.refreshHealth",
                                 "Fetch health summaries for all clusters");
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    auto* cards = new QWidget;
    cards->setObjectName("clusters.cards");
    v->grid = new QGridLayout(cards);
    v->grid->setSpacing(12);
    // Cards keep their own height at the top; a lone card is not stretched over the room.
    v->grid->setAlignment(Qt::AlignTop);
    v->grid->setColumnStretch(0, 1);
    v->grid->setColumnStretch(1, 1);
    v->list = new QListWidget;
    v->list->setObjectName("clusters.list");
    // The list shows its own two actions as its context menu.
    v->list->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* menuSetActive = new QAction("Set Active", v->list);
    menuSetActive->setObjectName("clusters.menuSetActive");
    auto* menuDelete = new QAction("Delete", v->list);
    menuDelete->setObjectName("clusters.menuDelete");
    v->list->addAction(menuSetActive);
    v->list->addAction(menuDelete);
    v->id = lineEdit("clusters.id", "", "e.g. prod-cluster");
    v->name = lineEdit("clusters.name", "", "e.g. Production");
    v->type = lineEdit("clusters.type", "hybrid", "hybrid, kube-only, talos-only");
    v->kubeConfig = lineEdit("clusters.kubeconfig", "", "/path/to/kubeconfig");
    v->talosConfig = lineEdit("clusters.talosconfig", "", "/path/to/talosconfig");
    v->talosContext = lineEdit("clusters.talosContext", "", "optional context name");
    v->apiEndpoint = lineEdit("clusters.apiEndpoint", "", "https://api.example.com:6443");
    auto* save = pushButton("Save Cluster", "clusters.save");
    auto* del =
        pushButton("Delete Cluster", "clusters.delete", "Permanently delete this cluster profile");
    markDestructive(del);
    auto* setActive = pushButton("Set Active", "clusters.setActive",
                                 "Make this the active cluster for operations");
    auto* refresh = pushButton("Refresh", "clusters.refresh");
    auto* exportButton = pushButton("Export Config", "clusters.export",
                                    "Export cluster profiles, audit log, and session to a file");
    auto* importButton = pushButton("Import Config", "clusters.import",
                                    "Import cluster profiles, audit log, and session from a file");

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
    QObject::connect(v->healthButton, &QPushButton::clicked, page, [v] { v->refreshHealth(); });
    QObject::connect(exportButton, &QPushButton::clicked, page, [v] { v->exportConfig(); });
    QObject::connect(importButton, &QPushButton::clicked, page, [v] { v->importConfig(); });
    // The star follows the active cluster however it was set.
    QPointer<QWidget> alive = page;
    ui.onActiveClusterChanged = [prev = std::move(ui.onActiveClusterChanged), alive,
                                 v](const std::string& clusterID) {
        if (prev) prev(clusterID);
        if (alive) v->markActive(clusterID);
    };

    // Layout: the dashboard takes the height, so two rows of cards show at the default size;
    // the profile list stands beside its form.
    auto* dashLayout = new QVBoxLayout(dashboard);
    dashLayout->addLayout(buttonRow({v->healthButton}));
    scroll->setWidget(cards);
    dashLayout->addWidget(scroll);
    auto* form = new QFormLayout;
    form->addRow("Cluster ID", v->id);
    form->addRow("Name", v->name);
    form->addRow("Type", v->type);
    form->addRow("Kubeconfig Path", v->kubeConfig);
    form->addRow("Talosconfig Path", v->talosConfig);
    form->addRow("Talos Context", v->talosContext);
    form->addRow("API Endpoint", v->apiEndpoint);
    auto* formColumn = new QVBoxLayout;
    formColumn->addLayout(form);
    formColumn->addLayout(buttonRow({save, del, setActive, refresh}));
    formColumn->addLayout(buttonRow({exportButton, importButton}));
    auto* profilesRow = new QHBoxLayout;
    profilesRow->setSpacing(12);
    profilesRow->addWidget(v->list, 2);
    profilesRow->addLayout(formColumn, 3);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    layout->addWidget(dashboard, 1);
    layout->addLayout(profilesRow);

    v->fillTimer = new QTimer(page);
    v->fillTimer->setSingleShot(true);
    v->fillTimer->setInterval(0);
    QObject::connect(v->fillTimer, &QTimer::timeout, page, [v] { v->fillNext(); });

    v->reloadProfiles();
    ui.clustersRefresh = [v] { v->refreshAll(); };
    v->drawCards();
    // The cards say "checking…" until their answers; the probes start once the window is on
    // screen, so the start's first paint does not share the machine with them.
    v->unprobed = v->profileIDs();
    new PaintHook(dashboard, [v] { v->probeUnprobed(); });
    return page;
}

}  // namespace ui::clusters
