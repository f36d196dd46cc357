// The shared resource list frame of the Workloads and Security views: its widgets, the item
// loader and the details loader.
#include "ui/common/resource_list_pane.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QVBoxLayout>
#include <QWidget>

#include <fmt/format.h>

#include "core/app.h"
#include "ui/common/button_flow.h"
#include "ui/common/helpers.h"
#include "ui/common/list_filter.h"
#include "ui/common/one_line_rows.h"
#include "ui/common/widget_rows.h"
#include "ui/state/ui_state.h"

namespace ui {

// Shows resource types, the objects of the chosen type and the details of the current object side
// by side. Picking a type runs load, which lists the objects, fills the item list and then calls
// loadDetails. Two members tie the parts together: m_currentType, from which addresses are built,
// and m_origin, by which loadDetails and mayAct tell whether the rows still belong to the active
// target. The spec's member pointers choose the session fields to use, and its hooks adapt
// listing, row text and details. start comes after build, because it relies on the connected
// signals to trigger the first load.
ResourceListPane::ResourceListPane(uiState& ui, ResourcePaneSpec spec)
    : ui(ui), spec(std::move(spec)) {}

ResourceListPane::~ResourceListPane() = default;

// The widgets get their saved texts and types before any signal is connected, so filling them
// neither writes to the session nor starts a load. ownedBy has to follow buildWidgets, which
// creates the page.
ResourceListPane* ResourceListPane::build(uiState& ui, ResourcePaneSpec spec) {
    auto* p = new ResourceListPane(ui, std::move(spec));
    p->buildWidgets();
    p->connectSignals();
    ownedBy(p->page, p);
    // Views do not reload on a cluster change, but the details must not go on showing an object
    // of the cluster that is no longer active.
    QPointer<QWidget> alive = p->page;
    // Each pane wraps the handler that was there before and calls it first, so several panes can
    // listen through one hook. The hook can outlive the page; alive turns null when the page is
    // destroyed, which keeps p, gone with the page, from being used.
    ui.onActiveClusterChanged = [prev = std::move(ui.onActiveClusterChanged), alive,
                                 p](const std::string& id) {
        if (prev) prev(id);
        if (alive) p->loadDetails();
    };
    return p;
}

void ResourceListPane::buildWidgets() {
    const std::string& a = spec.area;
    page = new QWidget;
    page->setObjectName(qs(a + ".resources"));
    auto* layout = new QVBoxLayout(page);
    layout->setSpacing(12);

    auto* toolbar = new QHBoxLayout;
    toolbar->addWidget(new QLabel("Namespace"));
    nsField = new QLineEdit("default");
    nsField->setObjectName(qs(a + ".namespace"));
    if (!spec.nsPlaceholder.empty()) nsField->setPlaceholderText(qs(spec.nsPlaceholder));
    // The member pointer picks this view's own session field. When nothing was saved, the field
    // keeps "default".
    if (!(ui.session.*spec.namespaceKey).empty())
        nsField->setText(qs(ui.session.*spec.namespaceKey));
    m_filterField = new QLineEdit(qs(ui.session.*spec.filterKey));
    m_filterField->setObjectName(qs(a + ".filter"));
    m_filterField->setPlaceholderText("Filter...");
    fitPlaceholder(m_filterField);
    m_labelsField = new QLineEdit(qs(ui.session.*spec.labelsKey));
    m_labelsField->setObjectName(qs(a + ".labels"));
    m_labelsField->setPlaceholderText("labels: app=nginx");
    fitPlaceholder(m_labelsField);
    auto* refresh = pushButton("Refresh", a + ".refresh");
    m_watchButton = pushButton("\u23f5 Watch", a + ".watch", "Auto-refresh every 5 seconds");
    m_watchButton->setCheckable(true);
    toolbar->addWidget(nsField);
    toolbar->addWidget(m_filterField);
    toolbar->addWidget(new QLabel("Labels"));
    toolbar->addWidget(m_labelsField);
    toolbar->addWidget(refresh);
    toolbar->addWidget(m_watchButton);
    toolbar->addStretch(1);
    layout->addLayout(toolbar);
    QObject::connect(refresh, &QPushButton::clicked, [this] { load(); });

    splitter = new QSplitter(Qt::Horizontal);
    splitter->setObjectName(qs(a + ".splitter"));
    m_typeList = new QListWidget;
    m_typeList->setObjectName(qs(a + ".types"));
    m_typeList->setSelectionMode(QAbstractItemView::SingleSelection);
    for (const auto& t : spec.types) m_typeList->addItem(qs(t));
    itemList = new QListWidget;
    itemList->setObjectName(qs(a + ".items"));
    itemList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    itemList->setContextMenuPolicy(Qt::CustomContextMenu);
    // One size for all rows lets the list lay out tens of thousands of rows without measuring each.
    setOneLineRows(itemList);

    auto* detailsPane = new QWidget;
    auto* dl = new QVBoxLayout(detailsPane);
    dl->setSpacing(12);
    m_title = new QLabel("No selection");
    m_title->setObjectName(qs(a + ".title"));
    m_title->setStyleSheet("font-weight: bold; font-size: 14px;");
    details = new QPlainTextEdit;
    details->setObjectName(qs(a + ".details"));
    details->setReadOnly(true);
    details->setMaximumHeight(120);
    // Both rows start empty; addButton fills them after build.
    m_actionRow = newButtonFlow(6);
    m_batchRow = newButtonFlow(6);
    dl->addWidget(m_title);
    dl->addWidget(details);
    // The button rows wrap instead of widening the pane, so the item list keeps its room.
    dl->addLayout(m_actionRow);
    dl->addLayout(m_batchRow);
    // The details box stops at 120 pixels, so this stretch takes the spare height and keeps the
    // title, text and buttons together at the top.
    dl->addStretch(1);

    splitter->addWidget(m_typeList);
    splitter->addWidget(itemList);
    splitter->addWidget(detailsPane);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 2);
    splitter->setStretchFactor(2, 2);
    std::string saved = decodeBytes(ui.session.*spec.splitterKey);
    // restoreState returns false for data it cannot use, so a missing and an unusable saved state
    // both end in the default widths.
    if (saved.empty() || !splitter->restoreState(QByteArray::fromStdString(saved))) {
        // The type list as wide as its longest type; most of the rest for the items, whose
        // rows carry the pod suffixes.
        const int typeWidth = m_typeList->sizeHintForColumn(0) + 2 * m_typeList->frameWidth() +
                              m_typeList->verticalScrollBar()->sizeHint().width();
        splitter->setSizes({typeWidth, 400, 300});
    }
    layout->addWidget(splitter);
}

void ResourceListPane::connectSignals() {
    QObject::connect(m_typeList, &QListWidget::currentTextChanged, [this](const QString& text) {
        itemList->clear();
        m_currentType = trimmed(text);
        // Saved before the load, so the choice is remembered even when the listing fails.
        ui.session.*spec.typeKey = m_currentType;
        load();
    });
    QObject::connect(itemList, &QListWidget::currentTextChanged, [this](const QString& text) {
        // Without a hook, each change goes straight to loadDetails.
        if (spec.onCurrentItem && !spec.onCurrentItem(trimmed(text))) return;
        loadDetails();
    });
    // Typing filters the rows already loaded and makes no cluster call.
    QObject::connect(m_filterField, &QLineEdit::textChanged, [this](const QString& text) {
        ui.session.*spec.filterKey = text.toStdString();
        applyListFilter(itemList, text.toStdString());
    });
    // The selector is only stored here. It is applied by the cluster listing, so it takes effect
    // at the next load: Enter, Refresh, a Watch tick or a change of type.
    QObject::connect(m_labelsField, &QLineEdit::textChanged, [this](const QString& text) {
        ui.session.*spec.labelsKey = text.toStdString();
    });
    QObject::connect(m_filterField, &QLineEdit::returnPressed, [this] { load(); });
    QObject::connect(m_labelsField, &QLineEdit::returnPressed, [this] { load(); });
    installWatch(
        ui, page, m_watchButton, spec.area + ".watch",
        {"\u23f5 Watch", "", "Watch stopped", 5000, [this] { return "Watching " + m_currentType; }},
        [this] {
            // Without a type, load would only write "Select a resource type" over the status bar
            // on each tick.
            if (!m_currentType.empty()) load();
        });
}

QPushButton* ResourceListPane::addButton(Row row, const std::string& text,
                                         const std::string& tooltip,
                                         std::function<void()> onClick) {
    auto* b = pushButton(text, "", tooltip);
    (row == Row::Actions ? m_actionRow : m_batchRow)->addWidget(b);
    // The wrapping lambda drops the checked flag that clicked carries, so callers can pass a
    // function without parameters.
    QObject::connect(b, &QPushButton::clicked, [fn = std::move(onClick)] { fn(); });
    return b;
}

// Selecting a row fires currentTextChanged, whose handler does the load. With nothing saved, row
// is 0 and the loop is skipped. With "roles" saved, the loop stops at the row of that name. A
// saved type that is no longer listed leaves row at -1, and load then asks the user to select a
// type.
void ResourceListPane::start() {
    const std::string& saved = ui.session.*spec.typeKey;
    int row = saved.empty() ? 0 : -1;
    for (int i = 0; row < 0 && i < m_typeList->count(); ++i)
        if (trimmed(m_typeList->item(i)->text()) == saved) row = i;
    if (row >= 0)
        m_typeList->setCurrentRow(row);
    else
        load();
}

// This is empty while a cluster-scoped type is shown, since load clears the field then; address
// and scope ignore the namespace for such types.
std::string ResourceListPane::fieldNamespace() const {
    return trimmed(nsField->text());
}

bool ResourceListPane::isClusterScoped(const std::string& type) const {
    return std::find(spec.clusterScoped.begin(), spec.clusterScoped.end(), type) !=
           spec.clusterScoped.end();
}

// Reads m_currentType at the time of the call, so a caller that waits for an answer must keep the
// string. Type roles with ns dev gives "roles:dev"; clusterroles gives just "clusterroles".
std::string ResourceListPane::address(const std::string& ns) const {
    return isClusterScoped(m_currentType) ? m_currentType : m_currentType + ":" + ns;
}

std::string ResourceListPane::currentName() const {
    const auto* item = itemList->currentItem();
    return item != nullptr ? rawItemName(item) : std::string();
}

bool ResourceListPane::load() {
    std::string ns = fieldNamespace();
    // Going from a cluster-scoped type back to a namespaced one arrives here with the field
    // emptied by the earlier load, and lists default.
    if (ns.empty()) {
        nsField->setText("default");
        ns = "default";
    }
    itemList->clear();
    m_currentType.clear();
    auto* row = m_typeList->currentItem();
    if (row == nullptr) {
        ui.setStatus("Select a resource type");
        return false;
    }
    // Has to be set before address and scope are called, as both read it.
    m_currentType = trimmed(row->text());
    const std::string addr = address(ns);
    const bool clusterScoped = isClusterScoped(m_currentType);
    if (clusterScoped) nsField->setText("");
    nsField->setEnabled(!clusterScoped);
    std::string selector = trimmed(m_labelsField->text());
    // The spec's own lister wins and receives the selector even when it is empty; otherwise the
    // label variant is used only for a non-empty selector.
    auto listed = spec.list          ? spec.list(m_currentType, ns, addr, selector)
                  : selector.empty() ? ui.app->KubeListWithStatus(ui.ctx, addr)
                                     : ui.app->KubeListWithStatusAndLabels(ui.ctx, addr, selector);
    if (!listed) {
        ui.setStatusErr(spec.loadFailedPrefix, listed.error());
        return false;
    }
    std::vector<ListRow> rows;
    // Name and status are paired before sorting so they stay together. With 3 names and 2
    // statuses, the third row gets an empty status.
    rows.reserve(listed->names.size());
    for (size_t i = 0; i < listed->names.size(); ++i)
        rows.push_back({listed->names[i], i < listed->statuses.size() ? listed->statuses[i] : ""});
    // Plain string order, so web-10 comes before web-2. Sorting precedes decorate, which keeps the
    // suffixes from affecting the order.
    std::sort(rows.begin(), rows.end(),
              [](const ListRow& x, const ListRow& y) { return x.text < y.text; });
    if (spec.decorate) spec.decorate(m_currentType, ns, rows);
    // Set before the rows go in, so that a details load triggered during filling is checked
    // against the new origin and not the previous one.
    m_origin = activeOrigin(ui, scope(ns));
    fillList(itemList, rows);
    // The new rows have not been through the filter yet, while its text survives a reload. The
    // count shown below is of all loaded rows, hidden ones included.
    applyListFilter(itemList, m_filterField->text().toStdString());
    ui.setStatus(fmt::format("Loaded {} {}", rows.size(), m_currentType));
    loadDetails();
    return true;
}

void ResourceListPane::loadDetails() {
    std::string name = currentName();
    if (m_currentType.empty() || name.empty()) {
        m_title->setText("No selection");
        details->setPlainText("Select a resource type and item to view details.");
        return;
    }
    // Passing the origin's own namespace makes both sides agree on it, so only a change of cluster
    // or profile counts as stale here. The check precedes the calls below, which would go to the
    // newly active cluster.
    if (auto stale = staleListText(m_origin, activeOrigin(ui, m_origin.ns)); !stale.empty()) {
        m_title->setText("No selection");
        details->setPlainText(qs(stale));
        return;
    }
    std::string ns = fieldNamespace();
    // Called without a check, so a spec must set detailsHead; list, decorate and onCurrentItem may
    // stay unset.
    std::string text = spec.detailsHead(m_currentType, name, ns, isClusterScoped(m_currentType));
    std::string addr = address(ns);
    // A failed or empty answer just leaves its section out, so the head is shown even when neither
    // call returns anything.
    if (auto d = ui.app->KubeGetResourceDetails(ui.ctx, addr, name); d && !d->empty()) {
        text += "\n\nDetails:";
        for (const auto& [k, v] : *d) text += "\n  " + k + ": " + v;
    }
    if (auto ev = ui.app->KubeResourceEvents(ui.ctx, addr, name); ev && !ev->empty()) {
        text += "\n\nRecent Events:";
        // Shows at most the first five lines in the order received: of 8 events, the last 3 are
        // dropped.
        for (size_t i = 0; i < ev->size() && i < 5; ++i) text += "\n  " + (*ev)[i];
    }
    m_title->setText(qs(m_currentType + " / " + name));
    details->setPlainText(qs(text));
}

std::string ResourceListPane::scope(const std::string& ns) const {
    return isClusterScoped(m_currentType) ? "" : ns;
}

// Unlike loadDetails, this compares the namespace as well: with rows loaded from dev and ns now
// prod, the action is refused until a reload. For a cluster-scoped type scope yields "", so ns has
// no effect.
bool ResourceListPane::mayAct(const std::string& ns) const {
    return listIsCurrent(ui, m_origin, scope(ns));
}

}  // namespace ui
